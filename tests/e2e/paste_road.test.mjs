// The paste road through the real application on a real X server: an Xvfb of
// this test's own with openbox, the fake web app handing a note over, the
// stand-in EMR (emr_fixture) holding the clinician's own clipboard text. The
// paste hotkey pressed through XTest puts the note into the EMR's focused field
// and the clinician's text comes back to the clipboard afterwards.
//
// A second case switches the keyboard layout while the application runs; a
// third pastes into a rich-text box of a web EMR in Chromium. The front window,
// the window list and a hotkey held by another client are covered by
// x11_desktop.test.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { EmrFixture } from './json_lines.mjs';
import { have, pause, startXSession, until } from './x_session.mjs';
import { buildDir, launchApp, screenshot, skipApp } from './app_run.mjs';

const fixtureBin = buildDir ? path.join(buildDir, 'tests/e2e/emr_fixture') : null;
const skip =
  skipApp ||
  (!fixtureBin || !existsSync(fixtureBin) ? 'emr_fixture is not built' : false) ||
  (['Xvfb', 'openbox', 'xdotool', 'import'].find((c) => !have(c)) ?? false);

let session, webapp, env;
const x = (cmd, args) =>
  execFileSync(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'], timeout: 10000 }).toString().trim();

before(async () => {
  if (skip) return;
  session = await startXSession();
  env = session.env;
  webapp = await startFakeWebApp();
});

after(async () => {
  await webapp?.close();
  session?.stop();
});

// The application of this test on its own X server, with the real load watchdog:
// a slow start on a busy machine must not replace the web app by the status page.
const launch = () => launchApp(webapp, { DISPLAY: env.DISPLAY, GDK_BACKEND: 'x11', MIVO_TEST_WATCHDOG_SCALE: '1' });

// The clinician goes back to the EMR and clicks into one of its fields.
async function focusField(fixture, xid, n) {
  x('xdotool', ['windowactivate', '--sync', String(xid)]);
  fixture.write(`focus ${n}`);
  await fixture.next((m) => m.done === 'focus', 'focus');
  await until('the fixture in front', () => x('xdotool', ['getactivewindow']) === String(xid));
}

// The EMR, holding the clinician's own text copied before the note arrives.
async function emrHolding(earlier) {
  const fixture = new EmrFixture(fixtureBin, env);
  const { ready: xid } = await fixture.next((m) => 'ready' in m, 'fixture window');
  fixture.write(`copy ${earlier}`);
  await fixture.next((m) => m.done === 'copy', 'copy');
  return { fixture, xid };
}

// The web app hands the note over as soon as it has loaded.
function handOver(note, noteHtml = null) {
  webapp.mode = 'ok';
  webapp.home = '/send';
  webapp.note = note;
  webapp.noteHtml = noteHtml;
}

async function endRun(run, fixture) {
  webapp.home = null;
  webapp.noteHtml = null;
  await run.stop();
  fixture.stop();
}

test('the paste hotkey puts the note from the web app into the EMR field and gives the clipboard back', { skip }, async () => {
  const note = 'Assessment: stable ✓. Plan: rest and fluids.';
  const earlier = "Clinician's own text";
  const { fixture, xid } = await emrHolding(earlier);
  handOver(note, '<p><b>Assessment:</b> stable ✓. Plan: rest and fluids.</p>');
  const run = launch();
  try {
    await run.waitFor(/hotkeys registered \(0 taken by another app\)/, 40000);
    await run.waitFor(/status: Note ready · Ctrl\+Alt\+V$/, 40000);
    assert.equal(await fixture.clipboard(), earlier, 'handing the note over leaves the clipboard alone');

    // The paste hotkey of the default settings, pressed and let go at once.
    await focusField(fixture, xid, 1);
    x('xdotool', ['key', '--clearmodifiers', 'ctrl+alt+v']);
    await fixture.next((m) => m.field === 'first' && m.text === note, 'the note in the first field');
    await run.waitFor(/status: Pasted note$/);
    assert.equal(await fixture.clipboard(), earlier, 'the earlier clipboard text is back');
    assert.equal(x('xdotool', ['getactivewindow']), String(xid), 'the EMR stays in front');
    screenshot('paste-road-fixture', env);

    // Again into the multi-line field, the modifiers still held after the key:
    // the chord waits for them, or the EMR would see Control+Alt+V.
    await focusField(fixture, xid, 2);
    x('xdotool', ['keydown', 'ctrl+alt+v']);
    x('xdotool', ['keyup', 'v']);
    await pause(400);
    assert.equal(fixture.lines.filter((m) => m.field === 'second').length, 0, 'nothing pasted while the keys are held');
    x('xdotool', ['keyup', 'alt+ctrl']);
    await fixture.next((m) => m.field === 'second' && m.text === note, 'the note in the second field');
    await until('the second paste reported', () => run.count(/status: Pasted note$/) === 2);
    assert.equal(await fixture.clipboard(), earlier, 'the earlier clipboard text is back again');
    assert.equal(fixture.lines.filter((m) => m.field === 'first').length, 0, 'the first field kept its note');

    // The modifiers let go first and the key a little later: on X11 the held
    // key keeps the keyboard grabbed for the hotkey, so the chord must wait for it.
    fixture.write('clear 1');
    await fixture.next((m) => m.done === 'clear', 'clear');
    await fixture.next((m) => m.field === 'first' && m.text === '', 'the first field emptied');
    await focusField(fixture, xid, 1);
    x('xdotool', ['keydown', 'ctrl+alt+v']);
    x('xdotool', ['keyup', 'alt+ctrl']);
    await pause(300);
    x('xdotool', ['keyup', 'v']);
    await fixture.next((m) => m.field === 'first' && m.text === note, 'the note again in the first field');
    await until('the third paste reported', () => run.count(/status: Pasted note$/) === 3);
    assert.equal(await fixture.clipboard(), earlier);

    // The key held on and on: no paste is claimed, and the note waits on the
    // clipboard for the clinician's own paste.
    fixture.write('clear 2');
    await fixture.next((m) => m.done === 'clear', 'clear');
    await fixture.next((m) => m.field === 'second' && m.text === '', 'the second field emptied');
    await focusField(fixture, xid, 2);
    x('xdotool', ['keydown', 'ctrl+alt+v']);
    x('xdotool', ['keyup', 'alt+ctrl']);
    try {
      await run.waitFor(/status: Keyboard simulation unavailable: the key of a hotkey is still held down$/, 6000);
    } finally {
      x('xdotool', ['keyup', 'v']);
    }
    assert.equal(await fixture.clipboard(), note);
    assert.equal(fixture.lines.filter((m) => m.field).length, 0, 'nothing reached the EMR');
    assert.equal(run.count(/status: Pasted note$/), 3);
    assert.equal(run.count(/not available|Keys held too long|timed out/), 0, run.lines.join('\n'));
  } finally {
    await endRun(run, fixture);
  }
});

const skipLayout = skip || (!have('setxkbmap') && 'no setxkbmap');
test('after a switch to a layout with "v" elsewhere the hotkey and the paste chord follow the layout', { skip: skipLayout }, async () => {
  const note = 'Plan: review in two weeks.';
  const earlier = 'Dvorak clipboard';
  const { fixture, xid } = await emrHolding(earlier);
  handOver(note);
  const run = launch();
  try {
    await run.waitFor(/status: Note ready · Ctrl\+Alt\+V$/, 40000);
    // Dvorak puts "v" on the key where US has ".", and "k" where US has "v".
    x('setxkbmap', ['-layout', 'us', '-variant', 'dvorak']);
    await pause(300);
    await focusField(fixture, xid, 1);
    x('xdotool', ['key', '--clearmodifiers', 'ctrl+alt+v']);
    await fixture.next((m) => m.field === 'first' && m.text === note, 'the note in the first field');
    await run.waitFor(/status: Pasted note$/);
    assert.equal(await fixture.clipboard(), earlier);
  } finally {
    x('setxkbmap', ['-layout', 'us']);
    await endRun(run, fixture);
  }
});

// A web EMR: a rich-text box in Chromium that shows what it holds in its title.
const EMR_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>Web EMR</title></head><body>
<div id="f" contenteditable="true" style="width:600px;height:300px;border:1px solid #888"></div>
<script>var f = document.getElementById('f'); f.focus();
f.addEventListener('input', function () { document.title = 'F:' + f.innerHTML; });</script></body></html>`;

test('a web EMR in Chromium gets the note with its HTML', { skip: skip || (!have('chromium') && 'no chromium') }, async () => {
  const note = 'Assessment: stable ✓. Plan: rest and fluids.';
  const earlier = 'Browser clipboard';
  const dir = mkdtempSync(path.join(tmpdir(), 'mivo-web-emr-'));
  writeFileSync(path.join(dir, 'emr.html'), EMR_PAGE);
  // The fixture only holds the clinician's clipboard text and reads it back.
  const { fixture } = await emrHolding(earlier);
  const browser = spawn(
    'chromium',
    [
      // Chromium's sandbox refuses to run as root.
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      `--user-data-dir=${path.join(dir, 'profile')}`, '--no-first-run', '--disable-gpu', '--password-store=basic',
      // Only the page: nothing in the background takes the machine from the other tests.
      '--disable-extensions', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-default-apps', '--no-default-browser-check', '--mute-audio',
      `--app=file://${path.join(dir, 'emr.html')}`,
    ],
    { env, stdio: 'ignore' },
  );
  handOver(note, '<p><b>Assessment:</b> stable ✓. Plan: rest and fluids.</p>');
  const run = launch();
  try {
    await run.waitFor(/status: Note ready · Ctrl\+Alt\+V$/, 40000);
    const win = await until('the web EMR window', () => x('xdotool', ['search', '--name', '^Web EMR$']).split('\n')[0], 20000);
    x('xdotool', ['windowactivate', '--sync', win]);
    await until('the web EMR in front', () => x('xdotool', ['getactivewindow']) === win);
    x('xdotool', ['key', '--clearmodifiers', 'ctrl+alt+v']);
    const title = await until('the note in the web EMR', () => {
      const t = x('xdotool', ['getwindowname', win]);
      return t.startsWith('F:') && t;
    });
    assert.match(title, /<b>Assessment:<\/b> stable ✓\. Plan: rest and fluids\./, 'the HTML form, in UTF-8');
    await run.waitFor(/status: Pasted note$/);
    assert.equal(await fixture.clipboard(), earlier);
    screenshot('paste-road-web-emr', env);
  } finally {
    await endRun(run, fixture);
    if (browser.exitCode === null && browser.signalCode === null) {
      const ended = new Promise((r) => browser.once('exit', r));
      browser.kill('SIGTERM');
      await Promise.race([ended, pause(3000)]);
      browser.kill('SIGKILL');
    }
    try {
      rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch {
      /* a helper process of the browser may still write its profile: a temporary folder left behind */
    }
  }
});
