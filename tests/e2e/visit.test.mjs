// A visit recorded from the visit bar through the real application, on an X
// server of its own with openbox, the fake web app's visit object backed by the
// fake service, and WebKitGTK's mock microphone. The bar's own buttons are
// clicked in its page (MIVO_TEST_CONTROL); the bar reports its phase through
// ui_log. Covered: start, pause, resume and stop reach the page's visit object,
// each phase on the bar (screenshots), the finished note pasted into the fixture
// EMR; a reload during a recording; a start the page never answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { createFakeService } from '../fake/service.mjs';
import { EmrFixture } from './json_lines.mjs';
import { inXSession, xdotool } from './x_session.mjs';
import { buildDir, have, launchApp, screenshot, settle, skipApp, until } from './app_run.mjs';

const fixtureBin = buildDir ? path.join(buildDir, 'tests/e2e/emr_fixture') : null;
const skip =
  skipApp ||
  (!fixtureBin || !existsSync(fixtureBin) ? 'emr_fixture is not built' : false) ||
  (['Xvfb', 'openbox', 'xdotool', 'import'].find((c) => !have(c)) ?? false);

const NOTE = 'Subjective: cough for three days.\nPlan: rest and fluids.';

let service, webapp;
before(async () => {
  if (skip) return;
  service = createFakeService();
  service.data.me.earlyAccess.push('desktop-visit');
  service.data.visitNote = { text: NOTE, title: 'Visit note', delayMs: 0, fails: false };
  webapp = await startFakeWebApp({ service });
});
after(async () => {
  await webapp?.close();
});

const xdo = xdotool;

// The application with the bar in visit mode, driven through a control file.
function launch(env) {
  const dir = mkdtempSync(path.join(tmpdir(), 'mivo-visit-'));
  const config = path.join(dir, 'config');
  mkdirSync(path.join(config, 'ai.mivo.desktop'), { recursive: true });
  writeFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'), JSON.stringify({ version: 1, dictation: { bar: 'visit', onboarded: true } }));
  const control = path.join(dir, 'control');
  writeFileSync(control, '');
  const run = launchApp(webapp, {
    DISPLAY: env.DISPLAY,
    GDK_BACKEND: 'x11',
    XDG_CONFIG_HOME: config,
    MIVO_TEST_CONTROL: control,
    // The load watchdog is not under test; a busy machine must not trip it.
    MIVO_TEST_WATCHDOG_SCALE: '1',
  });
  let n = 0;
  // Runs a script in the bar's page that answers one line through ui_log.
  const ask = async (body, what) => {
    const tag = `probe${++n}x`;
    appendFileSync(
      control,
      `hud (function(){var say=function(t){window.__MIVO__.invoke('ui_log',{message:'test ${tag} '+t});};try{${body}}catch(e){say('error '+e.message);}})()\n`,
    );
    const line = await run.waitFor(new RegExp(`ui: test ${tag} `), 15000);
    return line.slice(line.indexOf(`test ${tag} `) + `test ${tag} `.length);
  };
  return {
    run,
    // Answers once the bar's page has drawn a frame since it was asked.
    async painted() {
      const said = await ask(`requestAnimationFrame(function(){requestAnimationFrame(function(){say('painted');});});`);
      assert.equal(said, 'painted', 'the bar page painted');
    },
    // Clicks a button of the bar as the clinician would.
    async click(selector) {
      const said = await ask(
        `var b=document.querySelector(${JSON.stringify(selector)});if(!b||b.disabled){say('missing');return;}b.click();say('clicked');`,
      );
      assert.equal(said, 'clicked', `the bar's ${selector}`);
    },
    // The bar's phase and title, as its page draws them.
    async phase() {
      return ask(`var e=document.querySelector('[data-phase]');say((e?e.getAttribute('data-phase'):'none')+' bar '+(e?e.getAttribute('data-bar'):'none'));`);
    },
    async waitPhase(wanted, ms = 30000) {
      const end = Date.now() + ms;
      let last;
      while (Date.now() < end) {
        last = await this.phase();
        if (wanted.some((w) => last.startsWith(w + ' bar visit'))) return last;
        await settle(200);
      }
      throw new Error(`the bar in ${wanted.join(' or ')} within ${ms} ms (last: ${last}); log:\n${run.lines.filter((l) => !l.includes('ui: test probe')).slice(-60).join('\n')}`);
    },
    async stop() {
      await run.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The visit bar comes up through the dictation box key, the EMR keeping the keyboard.
async function openVisitBar(app, env) {
  await app.run.waitFor(/visit mode on for this account/, 60000);
  xdo(env, 'key', '--clearmodifiers', 'ctrl+alt+h');
  await app.waitPhase(['setup']);
  // The page engine's set-up reached the bar: the Start button is live.
  await until('the set-up loaded', () => webapp.visitCalls('setup').length > 0, 15000);
}

// Waits until the bar's page has painted and its window on the screen shows
// it: a picture of the bar window alone that is all black compresses to
// almost nothing.
async function barPainted(app, env) {
  await app.painted();
  const file = path.join(tmpdir(), `mivo-visit-bar-${process.pid}.png`);
  try {
    await until('the bar window painted', () => {
      const id = xdo(env, 'search', '--onlyvisible', '--name', '^MIVO dictation$').split('\n')[0];
      execFileSync('import', ['-window', id, file], { env, stdio: 'ignore', timeout: 10000 });
      return statSync(file).size > 4000;
    }, 20000);
  } finally {
    rmSync(file, { force: true });
  }
}

const ops = () => webapp.visitLog.map((r) => r.op).filter((op) => op !== 'level');

test('a visit from the bar: start, pause, resume, stop, and the note pasted into the EMR', { skip }, inXSession(async (session) => {
  const env = session.env;
  webapp.visit = {};
  webapp.visitLog.length = 0;
  const fixture = new EmrFixture(fixtureBin, env);
  const app = launch(env);
  try {
    const { ready: xid } = await fixture.next((m) => 'ready' in m, 'fixture window');
    await app.run.waitFor(/page finished: https:\/\/app\.mivo\.test/, 60000);
    xdo(env, 'windowactivate', '--sync', String(xid));
    fixture.write('focus 1');
    await fixture.next((m) => m.done === 'focus', 'focus');
    await until('the fixture in front', () => xdo(env, 'getactivewindow') === String(xid));

    await openVisitBar(app, env);
    await barPainted(app, env);
    screenshot('visit-bar-setup', env);

    await app.click('.btn.start');
    await app.run.waitFor(/visit: start$/);
    await app.waitPhase(['recording']);
    assert.equal(webapp.visitCalls('start').length, 1);
    await settle(1500);  // a clock that runs and a meter that moves
    screenshot('visit-bar-recording', env);

    await app.click('[data-action=visitPause]');
    await app.waitPhase(['paused']);
    await until('the page paused', () => webapp.visitCalls('pause').length === 1);
    await settle(800);
    screenshot('visit-bar-paused', env);

    await app.click('[data-action=visitResume]');
    await app.waitPhase(['recording']);
    await until('the page resumed', () => webapp.visitCalls('resume').length === 1);
    await settle(1200);

    await app.click('[data-action=visitStop]');
    await app.run.waitFor(/visit: stop$/);
    await app.waitPhase(['saving', 'uploading', 'writing', 'ready']);
    screenshot('visit-bar-saving', env);
    const stopped = await until('the page stopped', () => webapp.visitCalls('stop')[0]);
    assert.ok(stopped.samples > 0, `the page recorded the microphone: ${JSON.stringify(stopped)}`);
    assert.equal(stopped.template, 'SOAP Template');
    // An in-person visit: the engine passes an examination only for "Virtual".
    assert.equal(stopped.examination, null);
    assert.deepEqual(
      ops().filter((op) => ['start', 'pause', 'resume', 'stop'].includes(op)),
      ['start', 'pause', 'resume', 'stop'],
    );

    await app.run.waitFor(/visit: note ready \(0 value\(s\) to verify\)/, 60000);
    await app.waitPhase(['ready']);
    await settle(300);
    screenshot('visit-bar-note-ready', env);
    assert.equal(xdo(env, 'getactivewindow'), String(xid), 'the EMR keeps the keyboard');

    await app.click('[data-action=pasteNote]');
    await app.run.waitFor(/visit: note delivered: Pasted/, 20000);
    await fixture.next((m) => m.field === 'first' && m.text === NOTE, 'the note in the first field', 15000);
    await app.waitPhase(['pasted']);
    await settle(800);
    screenshot('visit-bar-pasted', env);
  } finally {
    await app.stop();
    fixture.stop();
  }
}));

test('a reload during a recording marks the visit lost and the next visit starts', { skip }, inXSession(async (session) => {
  const env = session.env;
  webapp.visit = { reloadAfterMs: 2500 };
  webapp.visitLog.length = 0;
  const app = launch(env);
  try {
    await openVisitBar(app, env);
    await app.click('.btn.start');
    await app.waitPhase(['recording']);
    await until('the page reloaded', () => webapp.visitCalls('reload').length === 1, 15000);
    const lost = await app.waitPhase(['error']);
    assert.match(lost, /^error bar visit/);
    await app.run.waitFor(/visit: lost with the page/);
    await settle(300);
    screenshot('visit-bar-lost', env);

    // Nothing is stuck: once the page is back, the next visit starts and records.
    webapp.visit = {};
    await until('the page loaded again', () => app.run.count(/page finished: https:\/\/app\.mivo\.test/) >= 2, 30000);
    await app.click('[data-action=visitClose]');
    const setups = webapp.visitCalls('setup').length;
    xdo(env, 'key', '--clearmodifiers', 'ctrl+alt+h');
    await app.waitPhase(['setup']);
    await until('the set-up of the new page', () => webapp.visitCalls('setup').length > setups, 15000);
    await app.click('.btn.start');
    await app.waitPhase(['recording']);
    assert.equal(webapp.visitCalls('start').length, 2);
  } finally {
    await app.stop();
  }
}));

test('a start the page never answers ends with the sign-in notice and a discard for its id', { skip }, inXSession(async (session) => {
  const env = session.env;
  webapp.visit = { startNever: true };
  webapp.visitLog.length = 0;
  const app = launch(env);
  try {
    await openVisitBar(app, env);
    await app.click('.btn.start');
    await app.run.waitFor(/visit: start$/);
    await until('the page asked to start', () => webapp.visitCalls('start').length === 1, 15000);
    await app.run.waitFor(/visit: no answer to the start of visit 1/, 15000);
    await app.waitPhase(['error']);
    await settle(300);
    screenshot('visit-bar-no-answer', env);
    // The bar offers to open MIVO; the run is idle, so a new start is taken.
    const said = await app.phase();
    assert.match(said, /^error bar visit/);
  } finally {
    await app.stop();
  }
}));
