// The real application injects the built page engine into the fake web app, and
// an EMR bridge request of type "visit" comes back with the fake service's note,
// read by the engine from the page with the page's own sign-in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { createFakeService } from '../fake/service.mjs';
import { launchApp, screenshot, settle, skipApp as skip } from './app_run.mjs';

let webapp;
let service;
before(async () => {
  if (skip) return;
  service = createFakeService();
  webapp = await startFakeWebApp({ service });
  webapp.home = '/emr';
  webapp.fakeEmr = false;
});
after(async () => {
  if (webapp) await webapp.close();
});

const VISIT_ID = 'visit_e2e_1';

// Runs the application until the test hook prints the reply of one "visit"
// request with the given body; returns the reply (or the error text) and the log.
async function visitRequest(body) {
  const run = launchApp(webapp, {
    MIVO_TEST_EMR_REQUEST: 'visit',
    MIVO_TEST_EMR_BODY: JSON.stringify(body),
    // The load watchdog is not under test here; a slow machine must not trip it.
    MIVO_TEST_WATCHDOG_SCALE: '1',
  });
  try {
    const line = await run.waitFor(/\[mivo-test\] emr (reply|error):/);
    const at = line.indexOf('emr reply: ');
    return { run, reply: at >= 0 ? JSON.parse(line.slice(at + 'emr reply: '.length)) : null, line };
  } catch (e) {
    await run.stop();
    throw e;
  }
}

test('a visit request through the injected engine returns the service note', { skip }, async () => {
  service.requests.length = 0;
  service.data.visitDetails[VISIT_ID] = { status: 'Ready', result: 'Assessment: stable [verify]\nPlan: rest and fluids.' };
  const { run, reply, line } = await visitRequest({ visitId: VISIT_ID });
  try {
    assert.deepEqual(reply, { visitId: VISIT_ID, note: 'Assessment: stable\nPlan: rest and fluids.', verifyCount: 1 }, line);
    // The engine asked from the web app page, with the session the page was given.
    const asked = service.requests.find((r) => r.route === 'visit');
    assert.equal(asked.path, `/api/v2/visits/${VISIT_ID}`);
    assert.equal(asked.origin, 'https://app.mivo.test');
    assert.match(asked.cookie || '', /mivo_session=/);
    // Time for the web view to paint the page before the picture.
    await settle(1000);
    screenshot('page-engine-emr');
  } finally {
    await run.stop();
  }
});

// The service's own time form: a space for "T", microseconds, no zone (UTC).
const serviceTime = (msAgo) => new Date(Date.now() - msAgo).toISOString().replace('T', ' ').replace('Z', '123');

test('without a visit id the engine sends the newest ready visit of the list', { skip }, async () => {
  const newest = serviceTime(20 * 60 * 1000);
  service.data.visits = [
    { public_id: 'visit_old_1', status: 'Ready', createdAt: serviceTime(60 * 60 * 1000), title: 'Earlier' },
    { public_id: 'visit_busy_1', status: 'Processing', createdAt: serviceTime(60 * 1000), title: 'Running' },
    { public_id: 'visit_new_1', status: 'Ready', createdAt: newest, title: 'Follow-up' },
  ];
  service.data.visitDetails.visit_new_1 = { status: 'Ready', result: 'Plan: review in two weeks.' };
  const { run, reply, line } = await visitRequest({});
  try {
    assert.deepEqual(
      reply,
      { visitId: 'visit_new_1', note: 'Plan: review in two weeks.', verifyCount: 0, latest: { title: 'Follow-up', createdAt: newest } },
      line,
    );
  } finally {
    await run.stop();
  }
});

test('without a session the engine answers that the clinician must sign in', { skip }, async () => {
  webapp.signIn = false;
  service.signOutAll();
  try {
    const { run, line } = await visitRequest({ visitId: VISIT_ID });
    await run.stop();
    assert.match(line, /\[mivo-test\] emr error: Sign in to MIVO first$/);
  } finally {
    webapp.signIn = true;
  }
});
