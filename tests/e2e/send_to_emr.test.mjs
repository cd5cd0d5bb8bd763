// Send to EMR through the real application on an X server of its own: the
// stand-in EMR in front, the Send to EMR hotkey pressed through XTest. The run
// reads the visit's note from the fake service through the injected page
// engine, asks "Is this your EMR?" on the real review card, stores the approval
// once the button is clicked and, on the next send, goes straight to its place
// step (a test stand-in that reports what the run reached). The window check
// start mode prints the stand-in EMR's line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { createFakeService } from '../fake/service.mjs';
import { EmrFixture } from './json_lines.mjs';
import { have, pause, startXSession, until, xdotool } from './x_session.mjs';
import { binary, buildDir, launchApp, screenshot, skipApp } from './app_run.mjs';

const fixtureBin = buildDir ? path.join(buildDir, 'tests/e2e/emr_fixture') : null;
const skip =
  skipApp ||
  (!fixtureBin || !existsSync(fixtureBin) ? 'emr_fixture is not built' : false) ||
  (['Xvfb', 'openbox', 'xdotool', 'import'].find((c) => !have(c)) ?? false);

const VISIT = 'visit_e2e_send1';
const NOTE = 'Subjective: feels well\nObjective: afebrile\nPlan: rest and fluids';

let session, service, webapp, env;
const x = (...args) => xdotool(env, ...args);

before(async () => {
  if (skip) return;
  session = await startXSession();
  env = session.env;
  service = createFakeService();
  webapp = await startFakeWebApp({ service });
  // The web app shows the visit: the engine takes its id from the page.
  webapp.home = `/visits/${VISIT}`;
  service.data.visitDetails[VISIT] = { status: 'Ready', result: NOTE };
  service.data.me.public_id = 'acct-e2e';  // the account the page engine reports, as the stand-in names it
});

after(async () => {
  await webapp?.close();
  session?.stop();
});

function launch(config) {
  return launchApp(webapp, {
    DISPLAY: env.DISPLAY,
    GDK_BACKEND: 'x11',
    XDG_CONFIG_HOME: config,
    MIVO_TEST_WATCHDOG_SCALE: '1',
    MIVO_TEST_ACCOUNT: 'acct-e2e',
    MIVO_TEST_EMR_PLACE: '1',
  });
}

// The clinician clicks into the chart.
async function emrInFront(fixture, xid) {
  x('windowactivate', '--sync', String(xid));
  fixture.write('focus 1');
  await fixture.next((m) => m.done === 'focus', 'focus');
  await until('the fixture in front', () => x('getactivewindow') === String(xid));
}

// The review card's window on the screen: {x, y, width, height}.
function cardGeometry() {
  const id = x('search', '--onlyvisible', '--name', '^MIVO Send to EMR$').split('\n')[0];
  const shell = x('getwindowgeometry', '--shell', id);
  const get = (k) => Number(new RegExp(`^${k}=(\\d+)`, 'm').exec(shell)[1]);
  return { x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
}

test('the hotkey reads the visit note through the engine, asks once on the review card, then goes straight on', { skip }, async () => {
  const config = mkdtempSync(path.join(tmpdir(), 'mivo-send-config-'));
  mkdirSync(path.join(config, 'ai.mivo.desktop'), { recursive: true });
  writeFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'), JSON.stringify({ version: 1, emr: { enabled: true }, dictation: { onboarded: true } }));
  const fixture = new EmrFixture(fixtureBin, env);
  const { ready: xid } = await fixture.next((m) => 'ready' in m, 'fixture window');
  const run = launch(config);
  try {
    await run.waitFor(/hotkeys registered \(0 taken by another app\)/, 40000);
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test\//, 40000);
    await run.waitFor(/startup: Send to EMR window built/, 40000);

    await emrInFront(fixture, xid);
    x('key', '--clearmodifiers', 'ctrl+alt+e');
    await run.waitFor(/emr: identity app emr fixture \(browser false, site not read\); window at .*; gate NoApproval/);
    await run.waitFor(/emr: asking to approve emr fixture \(site read: false\)/);
    await until('the review card on the screen', () => {
      try {
        return cardGeometry().height > 100;
      } catch {
        return false;
      }
    });
    await pause(800);  // the card's page draws and reports its height
    const shot = screenshot('send-to-emr-approve', env);
    assert.ok(shot);
    assert.equal(service.count('visit'), 0, 'nothing is read before the approval');

    // "Use this EMR", the primary button in the card's bottom-right corner.
    const card = cardGeometry();
    x('mousemove', '--sync', String(card.x + card.width - 72), String(card.y + card.height - 42));
    x('click', '1');
    await run.waitFor(/emr: approved emr fixture$/, 10000);
    await run.waitFor(new RegExp(`\\[mivo-test\\] emr place: 3 sections, source none, visit ${VISIT}, ask patient false`));
    await run.waitFor(/emr: send started \(3 sections, expected patient: false\)/);
    const asked = service.requests.filter((r) => r.route === 'visit');
    assert.equal(asked.length, 1);
    assert.equal(asked[0].path, `/api/v2/visits/${VISIT}`);
    assert.equal(asked[0].origin, 'https://app.mivo.test');
    const saved = JSON.parse(readFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'), 'utf8'));
    assert.deepEqual(saved.emr.approved, [{ account: 'acct-e2e', app: 'emr fixture', name: 'EMR Fixture', host: null, browser: false }]);
    await pause(500);
    screenshot('send-to-emr-working', env);

    // The next send: no question, straight to the place step.
    await emrInFront(fixture, xid);
    x('key', '--clearmodifiers', 'ctrl+alt+e');
    await until('the second run at its place step', () => run.count(/\[mivo-test\] emr place: 3 sections/) === 2, 20000);
    await run.waitFor(/emr: identity app emr fixture .*; gate Allowed/);
    assert.equal(run.count(/emr: asking to approve/), 1, run.lines.join('\n'));
    assert.equal(run.count(/emr: error/), 0, run.lines.join('\n'));
  } finally {
    await run.stop();
    fixture.stop();
    rmSync(config, { recursive: true, force: true });
  }
});

// The start mode ends by itself; its one line is the whole answer.
function windowCheck({ display = true } = {}) {
  const childEnv = { ...env };
  if (!display) delete childEnv.DISPLAY;
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--emr-window-check'], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    let stdout = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (d) => (stderr += d));
    child.stdout.on('data', (d) => (stdout += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the window check did not end: ${stderr}`));
    }, 15000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, stderr, stdout });
    });
  });
}

test('--emr-window-check prints the line about the EMR in front, and "none" without a display', { skip }, async () => {
  const fixture = new EmrFixture(fixtureBin, env);
  const { ready: xid } = await fixture.next((m) => 'ready' in m, 'fixture window');
  try {
    await emrInFront(fixture, xid);
    const { code, stderr, stdout } = await windowCheck();
    assert.equal(code, 0);
    assert.equal(stdout, '');
    assert.equal(
      stderr,
      '[mivo-desktop] emr window check: in front EMR Fixture; chosen: EMR Fixture; windows: EMR Fixture [ok] <- chosen; ' +
        'identity: app emr fixture · site not read\n',
    );
  } finally {
    fixture.stop();
  }
  const none = await windowCheck({ display: false });
  assert.equal(none.code, 0);
  assert.equal(none.stderr, '[mivo-desktop] emr window check: in front none; chosen: none; windows: ; identity: none\n');
});
