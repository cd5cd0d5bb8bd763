// The dictation road through the real application on an X server of its own
// with openbox and a session bus: the fake web app and service (the realtime
// transcript and the report fill answered from fixtures), WebKitGTK's mock
// microphone, and the stand-in EMR with its multi-line field focused. Right Alt
// is held through XTest; the finished report, a spoken macro and a voice edit
// land in the EMR's field, the bar tells what happened, and the clinician's own
// clipboard text is back afterwards. Bar buttons are pressed through the test
// build's action pipe (MIVO_TEST_HUD_ACTION_PIPE).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createWriteStream, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { createFakeService } from '../fake/service.mjs';
import { reportTemplates } from '../fake/report_fixtures.mjs';
import { EmrFixture } from './json_lines.mjs';
import { pause, startXSession, until, xdotool } from './x_session.mjs';
import { buildDir, have, launchApp, screenshot, shotsDir, skipApp } from './app_run.mjs';

const fixtureBin = buildDir ? path.join(buildDir, 'tests/e2e/emr_fixture') : null;
const skip =
  skipApp ||
  (!fixtureBin || !existsSync(fixtureBin) ? 'emr_fixture is not built' : false) ||
  (['Xvfb', 'openbox', 'xdotool', 'import', 'mkfifo'].find((c) => !have(c)) ?? false) ||
  (!process.env.DBUS_SESSION_BUS_ADDRESS && 'no session bus (run under dbus-run-session)');

let session, service, webapp, env;
const x = (...args) => xdotool(env, ...args);

before(async () => {
  if (skip) return;
  session = await startXSession();
  env = session.env;
  service = createFakeService();
  service.data.templates = reportTemplates();
  service.data.macros = [{ public_id: 'm1', name: 'Normal chest', section: 'findings', details: ['Lungs are clear. No effusion.'] }];
  webapp = await startFakeWebApp({ service });
});

after(async () => {
  await webapp?.close();
  session?.stop();
});

const EARLIER = "Clinician's own clipboard";

// The application with its settings (radiology, the CT head template) and the
// bar's action pipe; resolves once the engine in the main window said "ready".
async function launch(dir) {
  const config = path.join(dir, 'config');
  mkdirSync(path.join(config, 'ai.mivo.desktop'), { recursive: true });
  writeFileSync(
    path.join(config, 'ai.mivo.desktop', 'settings.json'),
    JSON.stringify({ dictation: { kind: 'radiology', lastTemplateId: 'tpl_ct_head', onboarded: true } }),
  );
  const pipe = path.join(dir, 'hud-actions');
  execFileSync('mkfifo', [pipe]);
  const run = launchApp(webapp, {
    DISPLAY: env.DISPLAY,
    GDK_BACKEND: 'x11',
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    XDG_CONFIG_HOME: config,
    MIVO_TEST_PTT: '1',
    MIVO_TEST_WATCHDOG_SCALE: '1',
    MIVO_TEST_HUD_ACTION_PIPE: pipe,
  });
  // Opening the writing end waits for the application's reader.
  const actions = createWriteStream(pipe);
  run.press = (action) => actions.write(`${action}\n`);
  run.closeActions = () => actions.end();
  await run.waitFor(/push-to-talk key watch started/, 40000);
  await run.waitFor(/page finished: https:\/\/app\.mivo\.test\//, 60000);
  await pause(1500);  // the engine reads the account
  return run;
}

async function focusField(fixture, xid) {
  x('windowactivate', '--sync', String(xid));
  fixture.write('focus 2');
  await fixture.next((m) => m.done === 'focus', 'focus');
  await until('the fixture in front', () => x('getactivewindow') === String(xid));
}

// Holds right Alt while the mock microphone records, then lets go.
async function dictate(run, ms = 1500) {
  const starts = run.count(/\[mivo-test\] ptt step 1 /);
  x('keydown', 'Alt_R');
  await until('the dictation started', () => run.count(/\[mivo-test\] ptt step 1 /) > starts, 10000);
  await pause(ms);
  x('keyup', 'Alt_R');
}

// A log line that comes once more than it had come before.
async function another(run, pattern, before, ms = 60000) {
  await until(`another ${pattern}`, () => run.count(pattern) > before, ms);
}

// The bar paints a moment after its state arrives.
async function shot(name) {
  await pause(800);
  screenshot(name, env);
}

const fieldText = (fixture) => fixture.lines.filter((m) => m.field === 'second').at(-1)?.text ?? '';

test('the dictation road: report, spoken macro, voice edit, word for word and the value check', { skip, timeout: 300000 }, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'mivo-road-'));
  const fixture = new EmrFixture(fixtureBin, env);
  const { ready: xid } = await fixture.next((m) => 'ready' in m, 'fixture window');
  fixture.write(`copy ${EARLIER}`);
  await fixture.next((m) => m.done === 'copy', 'copy');
  const run = await launch(dir);
  try {
    await focusField(fixture, xid);

    // 1. A held key, a report filled by the service, pasted into the field.
    service.realtime.segments = ['use the CT head template.', 'No acute findings.'];
    await dictate(run);
    const report = await fixture.next((m) => m.field === 'second' && m.text.includes('No acute findings'), 'the report in the field', 60000);
    assert.equal(report.text, 'report: No acute findings.');
    await run.waitFor(/report delivered: Pasted \{ replaceable: true \}/, 20000);
    assert.equal(await fixture.clipboard(), EARLIER, 'the clinician\'s clipboard is back');
    await run.waitFor(/status: Report pasted$/);
    await shot('dictation-road-1-report');

    // 2. A spoken macro is inserted at the caret; undo takes exactly it out.
    service.realtime.segments = ['insert the normal chest please'];
    await dictate(run);
    await fixture.next((m) => m.field === 'second' && m.text === 'report: No acute findings.Lungs are clear. No effusion.', 'the macro in the field', 60000);
    await run.waitFor(/spoken macro delivered: Pasted \{ replaceable: true \}/, 20000);
    await shot('dictation-road-2-macro');
    run.press('undoMacro');
    await run.waitFor(/spoken macro undo: Done/, 20000);
    await until('the macro removed', () => fieldText(fixture) === 'report: No acute findings.', 10000);
    assert.equal(await fixture.clipboard(), EARLIER);
    await shot('dictation-road-2-undo');

    // 3. A word selected: the instruction rewrites it through the service.
    fixture.write('select 2 8 10'); // "No"
    await fixture.next((m) => m.done === 'select', 'select');
    service.realtime.segments = ['say none'];
    const edits = service.count('selectionEdits');
    await dictate(run);
    await run.waitFor(/selection edit: changed true, blocked false/, 60000);
    assert.equal(service.count('selectionEdits'), edits + 1);
    assert.deepEqual(service.bodies('selectionEdits').at(-1).text, 'No');
    await shot('dictation-road-3-review');
    run.press('editReplace');
    await run.waitFor(/selection edit: replace Pasted/, 20000);
    await until('the word rewritten', () => fieldText(fixture) === 'report: No (say none) acute findings.', 10000);
    assert.equal(await fixture.clipboard(), EARLIER);
    await shot('dictation-road-3-replaced');

    // 4. The service marks values for checking: the bar asks for them.
    fixture.write('clear 2');
    await fixture.next((m) => m.done === 'clear', 'clear');
    service.data.fillAnswer = () => ({ report: 'FINDINGS: 12 mm nodule [verify]\nIMPRESSION: follow up' });
    service.realtime.segments = ['Use the CT head template.', 'A 12 mm nodule.'];
    const checks = run.count(/status: Last report: check values in MIVO$/);
    await dictate(run);
    await another(run, /status: Last report: check values in MIVO$/, checks);
    assert.equal(run.count(/report delivered: Pasted \{ replaceable: true \}/), 2);
    await until('the checked report in the field', () => fieldText(fixture).startsWith('FINDINGS: 12 mm nodule'), 10000);
    assert.ok(!fieldText(fixture).includes('[verify]'), 'the marks stay out of the EMR');
    await shot('dictation-road-4-check');
  } finally {
    // The application's log beside the pictures, to read after a failure.
    mkdirSync(shotsDir, { recursive: true });
    writeFileSync(path.join(shotsDir, 'dictation-road.log'), run.lines.join('\n'));
    service.data.fillAnswer = null;
    run.closeActions();
    await run.stop();
    fixture.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
