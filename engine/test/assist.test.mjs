import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { cookieFetch } from '../../tests/fake/service.mjs';
import { createApiClient } from '../src/api.js';
import { checkPatientCheck, checkStepAction, installAssistBridge } from '../src/assist.js';
import { recordingChannel, replyFor, useFakeService } from './helpers.mjs';

let service;
useFakeService({
  started: (s) => (service = s),
  reset: () => {
    for (const r of ['me', 'assistStep', 'assistFlows', 'assistRecipe', 'assistRecipes', 'assistPatientCheck']) service.heal(r);
  },
});

let nextId = 1;
function bridge() {
  const win = {};
  const channel = recordingChannel();
  const api = createApiClient({ apiBase: service.url, fetch: cookieFetch(service.signIn()) });
  installAssistBridge(win, { api, channel });
  return {
    async ask(type, body) {
      const id = nextId++;
      win.__mivoAssist.command({ type, id, body });
      return replyFor(channel, 'assist_event', id);
    },
  };
}

describe('assist failure texts', () => {
  const cases = [
    [401, 'Sign in to MIVO first'],
    [403, 'Learn mode is not on for this account'],
    [404, 'MIVO does not have EMR Assist yet'],
    [413, 'The EMR window is too large to send; make it smaller and try again'],
    [429, 'Too many requests; wait a moment'],
    [503, 'EMR Assist is not available right now'],
    [500, 'MIVO API 500'],
    [409, 'MIVO API 409'],
  ];
  for (const [status, text] of cases) {
    test(`${status}`, async () => {
      service.fail('assistStep', status);
      const reply = await bridge().ask('step', { screenshot: 'x' });
      assert.deepEqual(reply, { id: reply.id, ok: false, error: text });
    });
  }
  test('a dropped connection replies with the error message', async () => {
    service.drop('assistFlows');
    const reply = await bridge().ask('flows', { emr: 'oscar' });
    assert.equal(reply.ok, false);
    assert.ok(reply.error.length > 0 && !reply.error.startsWith('MIVO API'));
  });
});

describe('step actions', () => {
  const ok = [
    { name: 'click keeps x, y and a text why', in: { action: 'click', x: 3, y: 4, why: 'w', extra: 1 }, out: { action: 'click', x: 3, y: 4, why: 'w' } },
    { name: 'click drops a why that is not text', in: { action: 'click', x: 3, y: 4, why: 5 }, out: { action: 'click', x: 3, y: 4 } },
    { name: 'type', in: { action: 'type', placeholder: 'patient.name_1-x', why: 'fill' }, out: { action: 'type', placeholder: 'patient.name_1-x', why: 'fill' } },
    { name: 'select', in: { action: 'select', placeholder: 'reason' }, out: { action: 'select', placeholder: 'reason' } },
    { name: 'key keeps only the name', in: { action: 'key', name: 'Tab', why: 'next' }, out: { action: 'key', name: 'Tab' } },
    { name: 'scroll', in: { action: 'scroll', dy: -120, why: 'x' }, out: { action: 'scroll', dy: -120 } },
    { name: 'done', in: { action: 'done', why: 'finished' }, out: { action: 'done', why: 'finished' } },
    { name: 'fail', in: { action: 'fail', why: 'cannot see' }, out: { action: 'fail', why: 'cannot see' } },
  ];
  for (const row of ok) test(row.name, () => assert.deepEqual(checkStepAction(row.in), row.out));

  const bad = [
    { name: 'no action object', in: null, error: 'MIVO answered without an action' },
    { name: 'action not text', in: { action: 3 }, error: 'MIVO answered without an action' },
    { name: 'click without y', in: { action: 'click', x: 1 }, error: 'MIVO action click without y' },
    { name: 'click with a fractional x', in: { action: 'click', x: 1.5, y: 2 }, error: 'MIVO action click without x' },
    { name: 'click with a text x', in: { action: 'click', x: '1', y: 2 }, error: 'MIVO action click without x' },
    { name: 'scroll without dy', in: { action: 'scroll' }, error: 'MIVO action scroll without dy' },
    { name: 'type without placeholder', in: { action: 'type' }, error: 'MIVO action without placeholder' },
    { name: 'odd placeholder', in: { action: 'select', placeholder: 'a b' }, error: 'MIVO named an odd placeholder' },
    { name: 'placeholder with a slash', in: { action: 'type', placeholder: '../x' }, error: 'MIVO named an odd placeholder' },
    { name: 'key F5', in: { action: 'key', name: 'F5' }, error: 'MIVO asked for key F5' },
    { name: 'key without name', in: { action: 'key' }, error: 'MIVO action without name' },
    { name: 'fail without why', in: { action: 'fail' }, error: 'MIVO action without why' },
    { name: 'unknown action', in: { action: 'drag' }, error: 'MIVO asked for drag' },
  ];
  for (const row of bad) test(row.name, () => assert.throws(() => checkStepAction(row.in), { message: row.error }));

  test('a step reply carries the checked action and modelMs', async () => {
    service.data.step = { action: { action: 'key', name: 'F5' }, modelMs: 10 };
    const b = bridge();
    let reply = await b.ask('step', {});
    assert.deepEqual(reply, { id: reply.id, ok: false, error: 'MIVO asked for key F5' });
    service.data.step = { action: { action: 'done' }, modelMs: 'slow' };
    reply = await b.ask('step', { n: 1 });
    assert.deepEqual(reply.result, { action: { action: 'done' }, modelMs: 0 });
    assert.deepEqual(service.requests.at(-1).body, { n: 1 });
  });
});

describe('patient check', () => {
  const rows = [
    {
      name: 'keeps the patient stops and the text fields',
      in: { decision: 'confirm', stops: ['PATIENT_MISMATCH', 'NO_NOTE_FIELD', 'PATIENT_UNREADABLE'], patient: { name: 'A', dateOfBirth: 5, healthCard: 'HC', confidence: 0.4 } },
      out: { decision: 'confirm', stops: ['PATIENT_MISMATCH', 'PATIENT_UNREADABLE'], patient: { name: 'A', dateOfBirth: null, healthCard: 'HC', confidence: 0.4 } },
    },
    {
      name: 'no stops list and no patient',
      in: { decision: 'stop' },
      out: { decision: 'stop', stops: [], patient: { name: null, dateOfBirth: null, healthCard: null, confidence: 0 } },
    },
  ];
  for (const row of rows) test(row.name, () => assert.deepEqual(checkPatientCheck(row.in), row.out));
  for (const answer of [null, {}, { decision: 'maybe' }]) {
    test(`without a decision: ${JSON.stringify(answer)}`, () =>
      assert.throws(() => checkPatientCheck(answer), { message: 'MIVO answered the patient check without a decision' }));
  }
});

describe('assist requests', () => {
  test('status tells whether learn mode is on', async () => {
    const b = bridge();
    assert.deepEqual((await b.ask('status')).result, { learn: false });
    service.data.me.earlyAccess.push('emr-assist-learn');
    assert.deepEqual((await b.ask('status')).result, { learn: true });
  });

  test('flows pass on the list with the emr in the query; no list fails', async () => {
    const b = bridge();
    const reply = await b.ask('flows', { emr: 'ps suite&x' });
    assert.deepEqual(reply.result, service.data.flows);
    assert.equal(service.requests.at(-1).path, '/api/v2/emr-assist/flows?emr=ps%20suite%26x');
    service.data.flows = { items: [] };
    assert.deepEqual(await b.ask('flows', { emr: 'oscar' }), { id: nextId - 1, ok: false, error: 'MIVO answered without flows' });
  });

  test('recipeGet: 204 gives null, 404 the EMR Assist text, a recipe itself', async () => {
    const b = bridge();
    assert.deepEqual((await b.ask('recipeGet', { emr: 'oscar', flow: 'referral' })).result, null);
    service.data.recipes['oscar/a b'] = { steps: [1] };
    assert.deepEqual((await b.ask('recipeGet', { emr: 'oscar', flow: 'a b' })).result, { steps: [1] });
    assert.equal(service.requests.at(-1).path, '/api/v2/emr-assist/recipes/oscar/a%20b');
    service.fail('assistRecipe', 404);
    assert.equal((await b.ask('recipeGet', { emr: 'oscar', flow: 'referral' })).error, 'MIVO does not have EMR Assist yet');
  });

  test('recipePut puts the body', async () => {
    const reply = await bridge().ask('recipePut', { emr: 'oscar', flow: 'referral', steps: [] });
    assert.deepEqual(reply.result, { saved: true });
    assert.equal(service.requests.at(-1).method, 'PUT');
  });

  test('patientCheck posts and reshapes', async () => {
    service.data.patientCheck = { decision: 'proceed', stops: ['NO_NOTE_FIELD'], patient: { name: 'B', confidence: 1 } };
    const reply = await bridge().ask('patientCheck', { expected: { name: 'B' } });
    assert.deepEqual(reply.result, { decision: 'proceed', stops: [], patient: { name: 'B', dateOfBirth: null, healthCard: null, confidence: 1 } });
  });

  test('an unknown request type fails instead of writing a recipe', async () => {
    const reply = await bridge().ask('recipePost', { emr: 'oscar', flow: 'referral' });
    assert.deepEqual(reply, { id: reply.id, ok: false, error: 'request failed' });
    assert.equal(service.requests.length, 0);
  });
});
