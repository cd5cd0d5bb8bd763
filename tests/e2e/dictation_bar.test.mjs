// The dictation bar window through the real application on an X server of its
// own with openbox: the status menu's row and the dictation box key show and
// hide it; it appears on the pointer's screen at the default place without
// taking the keyboard from the EMR's focused field; a user move is saved and the
// next start shows the bar there; real clicks on the bar's page reach the program
// and change what the bar draws next. The test build runs the bar actions named in
// MIVO_TEST_HUD_ACTIONS as the bar's page would send them ("pause" waits a second),
// and reports what the page draws through MIVO_TEST_PROBE.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { inXSession, pause, xdotool } from './x_session.mjs';
import { EmrFixture } from './json_lines.mjs';
import { buildDir, have, launchApp, screenshot, skipApp, until, useFakeWebApp } from './app_run.mjs';

const fixtureBin = buildDir ? path.join(buildDir, 'tests/e2e/emr_fixture') : null;
const skip =
  skipApp ||
  (!fixtureBin || !existsSync(fixtureBin) ? 'emr_fixture is not built' : false) ||
  (['Xvfb', 'openbox', 'xdotool', 'import'].find((c) => !have(c)) ?? false);


const fake = useFakeWebApp(skip, { dictation: true });  // the engine reports dictation on

const inSession = (body) => inXSession((session) => body(session.env));

const xdo = xdotool;


// The shown bar's window and its frame ({id, x, y, width, height}), or null.
function bar(env) {
  let ids;
  try {
    ids = xdo(env, 'search', '--onlyvisible', '--name', '^MIVO dictation$').split('\n').filter(Boolean);
  } catch {
    return null;  // xdotool answers 1 when nothing matches
  }
  if (ids.length === 0) return null;
  const shell = xdo(env, 'getwindowgeometry', '--shell', ids[0]);
  const g = Object.fromEntries(shell.split('\n').map((l) => l.split('=')));
  return { id: ids[0], x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
}

const near = (a, b) => Math.abs(a - b) <= 2;

// The screen is 1280 x 800 with no panel: the default place is 10 points from
// the right edge, its bottom 52 points plus the pill below the top.
const DEFAULT = { x: 1280 - 784 - 10, y: 52, width: 784, height: 76 };

// A settings folder whose dictation set-up is done, so the guide stays closed.
function onboardedConfig() {
  const config = mkdtempSync(path.join(tmpdir(), 'mivo-bar-'));
  mkdirSync(path.join(config, 'ai.mivo.desktop'), { recursive: true });
  writeFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'), JSON.stringify({ version: 1, dictation: { onboarded: true } }));
  return config;
}

function launch(env, extra = {}) {
  const config = extra.XDG_CONFIG_HOME ?? onboardedConfig();
  return launchApp(fake.webapp, { DISPLAY: env.DISPLAY, GDK_BACKEND: 'x11', MIVO_TEST_PTT: '1', XDG_CONFIG_HOME: config, ...extra });
}

test('the bar shows at the default place and leaves the keyboard with the EMR', { skip }, inSession(async (env) => {
  const fixture = new EmrFixture(fixtureBin, env);
  const { ready } = await fixture.next((m) => 'ready' in m, 'fixture window');
  const fixtureWindow = String(ready);
  xdo(env, 'mousemove', '600', '400');
  const run = launch(env, { MIVO_TEST_HUD_ACTIONS: 'pause,pause,pause,pause,showBar' });
  try {
    // The main window opens at start; then the clinician clicks into the EMR.
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test/);
    await until('the fixture in front', () => {
      xdo(env, 'windowactivate', '--sync', fixtureWindow);
      return xdo(env, 'getactivewindow') === fixtureWindow;
    });
    fixture.write('focus 1');
    await fixture.next((m) => m.done === 'focus', 'focus');
    assert.equal(run.count(/hud action showBar/), 0, 'the bar came before the EMR had the keyboard');
    await run.waitFor(/\[mivo-test\] hud action showBar/);
    const shown = await until('the bar on screen', () => bar(env), 15000);
    assert.ok(near(shown.x, DEFAULT.x) && near(shown.y, DEFAULT.y), `bar at ${JSON.stringify(shown)}`);
    assert.ok(near(shown.width, DEFAULT.width) && near(shown.height, DEFAULT.height), JSON.stringify(shown));
    await pause(500);
    assert.equal(xdo(env, 'getactivewindow'), fixtureWindow, 'the EMR keeps the keyboard');
    screenshot('dictation-bar-ready', env);

    // The dictation box key hides the shown bar, and shows it again with its picker.
    xdo(env, 'key', '--clearmodifiers', 'ctrl+alt+h');
    await until('the bar hidden', () => bar(env) === null);
    xdo(env, 'key', '--clearmodifiers', 'ctrl+alt+h');
    const again = await until('the bar shown again', () => bar(env));
    assert.ok(near(again.x, DEFAULT.x) && near(again.y, DEFAULT.y), JSON.stringify(again));
  } finally {
    await run.stop();
    fixture.stop();
  }
}));

test('the menu row shows the bar and the key hides it', { skip }, inSession(async (env) => {
  xdo(env, 'mousemove', '100', '100');
  const run = launch(env, { MIVO_TEST_MENU_CLICK: 'ptt-box' });
  try {
    await run.waitFor(/\[mivo-test\] menu click: ptt-box/);
    const shown = await until('the bar on screen', () => bar(env), 15000);
    assert.ok(near(shown.x, DEFAULT.x) && near(shown.y, DEFAULT.y), JSON.stringify(shown));
    xdo(env, 'key', '--clearmodifiers', 'ctrl+alt+h');
    await until('the bar hidden', () => bar(env) === null);
  } finally {
    await run.stop();
  }
}));

// A user's drag reaches the program as a run of moves over time; the program's
// own re-placements in between (the page reporting its size) must not hide it.
async function dragBar(env, id, steps) {
  for (const [x, y] of steps) {
    xdo(env, 'windowmove', id, String(x), String(y));
    await pause(300);
  }
}

test('a moved bar comes back where it was left after a restart', { skip }, inSession(async (env) => {
  const config = onboardedConfig();
  xdo(env, 'mousemove', '600', '400');
  try {
    const first = launch(env, { XDG_CONFIG_HOME: config, MIVO_TEST_HUD_ACTIONS: 'showBar,drag' });
    try {
      await first.waitFor(/\[mivo-test\] hud action drag/);
      const shown = await until('the bar on screen', () => bar(env), 15000);
      // Ends with a small wiggle at the spot, as a hand does before letting go.
      await dragBar(env, shown.id, [[400, 150], [300, 230], [200, 300], [201, 300], [200, 300]]);
      await first.waitFor(/dictation box moved; position saved for this screen/);
      await pause(800);  // a later save, if the wiggle made one
      screenshot('dictation-bar-moved', env);
    } finally {
      await first.stop();
    }
    const saved = JSON.parse(readFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'), 'utf8'));
    assert.equal(saved.dictation.hudPositions.length, 1, JSON.stringify(saved.dictation));

    const second = launch(env, { XDG_CONFIG_HOME: config, MIVO_TEST_HUD_ACTIONS: 'showBar' });
    try {
      await second.waitFor(/\[mivo-test\] hud action showBar/);
      const back = await until('the bar on screen', () => bar(env), 15000);
      assert.ok(near(back.x, 200) && near(back.y, 300), `bar at ${JSON.stringify(back)}`);
    } finally {
      await second.stop();
    }
  } finally {
    rmSync(config, { recursive: true, force: true });
  }
}));

// What the bar page draws, as the test build's probe reports it: selector ->
// {box: [x, y, width, height] in page pixels or null, text}.
function probed(run) {
  const lines = run.lines.filter((l) => l.startsWith('[mivo-test] probe ptt-hud: '));
  if (lines.length === 0) return null;
  const rows = JSON.parse(lines[lines.length - 1].slice('[mivo-test] probe ptt-hud: '.length));
  return Object.fromEntries(rows.map(([sel, box, text]) => [sel, { box, text }]));
}

// A real pointer click in the middle of a drawn element of the bar.
async function clickInBar(env, run, selector) {
  // The window takes the size and place the page asked for: click once the
  // element and the window have both stayed put for a moment.
  let last = '', since = 0;
  const { box, frame } = await until(`${selector} drawn and settled`, () => {
    const now = { box: probed(run)?.[selector]?.box, frame: bar(env) };
    const text = JSON.stringify(now);
    if (text !== last) [last, since] = [text, Date.now()];
    return now.box && now.frame && Date.now() - since >= 300 ? now : null;
  }, 10000);
  const x = frame.x + box[0] + Math.floor(box[2] / 2);
  const y = frame.y + box[1] + Math.floor(box[3] / 2);
  xdo(env, 'mousemove', String(x), String(y));
  xdo(env, 'click', '1');
}

test('bar clicks reach the program and change what the bar draws next', { skip }, inSession(async (env) => {
  const config = onboardedConfig();
  xdo(env, 'mousemove', '600', '400');
  const run = launch(env, {
    XDG_CONFIG_HOME: config,
    MIVO_TEST_HUD_ACTIONS: 'pause,pause,pause,showBar',
    MIVO_TEST_PROBE: 'ptt-hud|#chip-label,#min,#puck-mode,#menu-items .menu-row:nth-child(2)',
  });
  try {
    // The idle bar steps aside while the MIVO window is in front.
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test/);
    xdo(env, 'search', '--name', '^MIVO$', 'windowminimize');
    await run.waitFor(/\[mivo-test\] hud action showBar/);
    await until('the bar on screen', () => bar(env), 15000);
    await until('the template chip', () => probed(run)?.['#chip-label']?.text === 'Pick template', 10000);

    // The template chip opens the picker (the account's templates, as the page
    // engine reported them); its second row chooses that template.
    await clickInBar(env, run, '#chip-label');
    const row = await until('the second row', () => probed(run)?.['#menu-items .menu-row:nth-child(2)']?.text, 10000);
    await clickInBar(env, run, '#menu-items .menu-row:nth-child(2)');
    await until('the chosen template on the chip', () => probed(run)?.['#chip-label']?.text === row, 10000);
    screenshot('dictation-bar-template-chosen', env);
    const settings = await until('the choice saved', () => {
      try {
        const s = JSON.parse(readFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'), 'utf8'));
        return s.dictation?.lastTemplateId ? s : null;
      } catch {
        return null;
      }
    });
    assert.equal(settings.dictation.lastTemplateId, 'tpl_mri_knee_left', `${row} chosen`);

    // Minimize folds the bar into its pill; the pill's button opens it again.
    await clickInBar(env, run, '#min');
    await until('the pill', () => probed(run)?.['#puck-mode']?.box && !probed(run)['#chip-label'].box, 10000);
    screenshot('dictation-bar-pill', env);
    await clickInBar(env, run, '#puck-mode');
    await until('the bar again', () => probed(run)?.['#chip-label']?.text === row && !probed(run)['#puck-mode'].box, 10000);
  } finally {
    await run.stop();
    rmSync(config, { recursive: true, force: true });
  }
}));
