// The real application's main window against the fake web app: it starts on the
// status page, reaches the web app through the test proxy, the bridge script
// reports the load and hands over copied notes, the load watchdog and server
// errors send it back to the status page, and an EMR bridge request round-trips
// through a page's __mivoEmr.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, screenshot, settle, skipApp as skip, useFakeWebApp } from './app_run.mjs';

const fake = useFakeWebApp(skip);

const launch = (extraEnv) => launchApp(fake.webapp, extraEnv);

test('the main window passes the status page and the web app confirms its load', { skip }, async () => {
  fake.webapp.mode = 'ok';
  fake.webapp.home = null;
  const run = launch();
  try {
    await run.waitFor(/ui: status: loaded \(reason=none\)/);
    await run.waitFor(/ui: status: reachable/);
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test/);
    // The bridge's page_loaded shows the first-run hint once.
    await run.waitFor(/first run: menu bar \/ tray hint shown/);
    // Longer than the scaled finished watchdog (0.4 s): the confirmed load stays.
    await settle(1500);
    assert.equal(run.count(/mivo unreachable/), 0, run.lines.join('\n'));
    screenshot('main-window-web-app');
    assert.ok(
      fake.webapp.requests.some((r) => r.host === 'app.mivo.test' && r.search.startsWith('?mivo-desktop-check=')),
      'the status page probed the web app',
    );
    assert.deepEqual(fake.webapp.refusedConnects, []);
  } finally {
    await run.stop();
  }
});

test('a note copied in the web app reaches receive_note', { skip }, async () => {
  fake.webapp.mode = 'ok';
  fake.webapp.home = '/copy';
  fake.webapp.note = 'Assessment: stable. Plan: rest and fluids.';
  const run = launch();
  try {
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test/);
    await run.waitFor(/status: Note ready/);
  } finally {
    fake.webapp.home = null;
    await run.stop();
  }
});

test('a web app that hangs sends the window back to the status page', { skip }, async () => {
  fake.webapp.mode = 'hang';
  fake.webapp.home = null;
  const run = launch();
  try {
    await run.waitFor(/ui: status: reachable/);
    await run.waitFor(/page started: https:\/\/app\.mivo\.test/);
    await run.waitFor(/mivo unreachable \(load\): app\.mivo\.test/);
    await run.waitFor(/ui: status: loaded \(reason=load\)/);
    await settle(700);
    screenshot('status-page-offline-load');
  } finally {
    fake.webapp.mode = 'ok';
    fake.webapp.release();
    await run.stop();
  }
});

test('a server error reported by the page shows the status page with its code', { skip }, async () => {
  fake.webapp.mode = 'error500';
  const run = launch();
  try {
    await run.waitFor(/mivo unreachable \(server-500\): app\.mivo\.test/);
    await run.waitFor(/ui: status: loaded \(reason=server-500\)/);
    await settle(700);
    screenshot('status-page-offline-server-500');
  } finally {
    fake.webapp.mode = 'ok';
    await run.stop();
  }
});

test('an EMR bridge request round-trips through the page', { skip }, async () => {
  fake.webapp.mode = 'ok';
  fake.webapp.home = '/emr';
  const run = launch({ MIVO_TEST_EMR_REQUEST: 'visit' });
  try {
    const line = await run.waitFor(/\[mivo-test\] emr (reply|error):/);
    const reply = JSON.parse(line.slice(line.indexOf('emr reply: ') + 'emr reply: '.length));
    assert.deepEqual(reply, { echo: { type: 'visit', id: 0, body: { probe: true } } });
  } finally {
    fake.webapp.home = null;
    await run.stop();
  }
});
