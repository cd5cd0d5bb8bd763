import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { cookieFetch } from '../../tests/fake/service.mjs';
import { installEmrBridge, parseServiceTime, stripVisitMarkers } from '../src/emr.js';
import { recordingChannel, replyFor, useFakeService } from './helpers.mjs';

const NOW = Date.parse('2026-03-10T18:00:00Z');
const hoursAgo = (h) => new Date(NOW - h * 3600 * 1000).toISOString();

let service;
useFakeService({
  started: (s) => (service = s),
  reset: () => {
    for (const r of ['visit', 'visits', 'emrLocate', 'emrVerify']) service.heal(r);
  },
});

const IMAGE = 'QUJD'.repeat(8);
const locateBody = (extra = {}) => ({
  emr: 'oscar',
  expectedPatient: null,
  height: 600,
  image: IMAGE,
  mediaType: 'image/jpeg',
  sections: [{ key: 'plan', label: 'Plan', multiLine: true }],
  width: 800,
  ...extra,
});
const verifyBody = (extra = {}) => ({
  checks: [{ box: { x: 1, y: 2, width: 300, height: 80 }, key: 'plan', label: 'Plan', length: 12, snippet: 'Rest and fluids' }],
  height: 600,
  image: IMAGE,
  mediaType: 'image/jpeg',
  width: 800,
  ...extra,
});

let nextId = 1;
function bridge({ pathname = '/', signedIn = true } = {}) {
  const win = { location: { pathname } };
  const channel = recordingChannel();
  installEmrBridge(win, { apiBase: service.url, fetch: cookieFetch(signedIn ? service.signIn() : null), channel, now: () => NOW });
  return {
    win,
    channel,
    async ask(type, body) {
      const id = nextId++;
      win.__mivoEmr.command({ type, id, body });
      return replyFor(channel, 'emr_event', id);
    },
  };
}

describe('visit id resolution', () => {
  const visit = (id, extra = {}) => ({ status: 'Ready', result: `note of ${id}`, ...extra });
  const cases = [
    { name: 'body id', body: { visitId: 'visit_body1' }, path: '/visits/visit_path1', expect: 'visit_body1', listed: false },
    { name: 'id in the path with a further segment', body: {}, path: '/visits/visit_path1/note', expect: 'visit_path1', listed: false },
    { name: 'id at the end of the path', body: null, path: '/visits/visit_path1', expect: 'visit_path1', listed: false },
    { name: 'a null body id is none', body: { visitId: null }, path: '/visits/visit_path1', expect: 'visit_path1', listed: false },
    { name: 'short path id is not one', body: {}, path: '/visits/abc', expect: 'visit_new', listed: true },
    { name: 'newest Ready visit of the last 12 hours', body: {}, path: '/visits', expect: 'visit_new', listed: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      service.data.visits = [
        { public_id: 'visit_old', status: 'Ready', createdAt: hoursAgo(5), title: 'Older' },
        { public_id: 'visit_new', status: 'Ready', createdAt: hoursAgo(1), title: 'Newest' },
        { public_id: 'visit_busy', status: 'Processing', createdAt: hoursAgo(0.5), title: 'Busy' },
      ];
      for (const id of ['visit_body1', 'visit_path1', 'visit_new', 'visit_old']) service.data.visitDetails[id] = visit(id);
      const b = bridge({ pathname: c.path });
      const reply = await b.ask('visit', c.body);
      assert.equal(reply.ok, true, reply.error);
      assert.equal(reply.result.visitId, c.expect);
      assert.equal(reply.result.note, `note of ${c.expect}`);
      assert.equal(service.count('visits') > 0, c.listed);
      if (c.listed) assert.deepEqual(reply.result.latest, { title: 'Newest', createdAt: hoursAgo(1) });
      else assert.equal('latest' in reply.result, false);
    });
  }

  // An id that was asked for never turns into the page's visit or the newest one.
  for (const [name, visitId] of [['a blank inside', 'a b'], ['too short', 'abc12'], ['too long', 'v'.repeat(65)], ['a number', 123456]]) {
    test(`a body id of the wrong form fails (${name})`, async () => {
      service.data.visits = [{ public_id: 'visit_new', status: 'Ready', createdAt: hoursAgo(1), title: 'Newest' }];
      service.data.visitDetails.visit_new = visit('visit_new');
      service.data.visitDetails.visit_path1 = visit('visit_path1');
      const before = service.requests.length;
      const reply = await bridge({ pathname: '/visits/visit_path1' }).ask('visit', { visitId });
      assert.deepEqual(reply, { id: reply.id, ok: false, error: 'The visit id is not valid' });
      assert.equal(service.requests.length, before, 'nothing was asked of the service');
    });
  }

  test('a Ready visit 13 hours old answers null', async () => {
    service.data.visits = [{ public_id: 'visit_old', status: 'Ready', createdAt: hoursAgo(13), title: 'Old' }];
    service.data.visitDetails.visit_old = visit('visit_old');
    const reply = await bridge().ask('visit', {});
    assert.deepEqual(reply, { id: reply.id, ok: true, result: null });
    assert.equal(service.count('visit'), 0);
  });

  test('a time with a space and no zone counts as UTC; unreadable times are skipped', async () => {
    service.data.visits = [
      { public_id: 'visit_spaced', status: 'Ready', createdAt: ' 2026-03-10 11:00:00 ', title: 'Spaced' },
      { public_id: 'visit_junk', status: 'Ready', createdAt: 'yesterday', title: 'Junk' },
    ];
    service.data.visitDetails.visit_spaced = visit('visit_spaced');
    const reply = await bridge().ask('visit', {});
    assert.equal(reply.result.visitId, 'visit_spaced');
  });

  const times = [
    ['2026-03-10 11:00:00', Date.parse('2026-03-10T11:00:00Z')],
    ['2026-03-10T11:00:00+02:00', Date.parse('2026-03-10T09:00:00Z')],
    ['2026-03-10T11:00:00z', Date.parse('2026-03-10T11:00:00Z')],
  ];
  for (const [text, expect] of times) {
    test(`service time ${text}`, () => assert.equal(parseServiceTime(text), expect));
  }

  for (const status of ['Processing', 'Generating']) {
    test(`a visit still ${status} fails with the checks text`, async () => {
      service.data.visitDetails.visit_body1 = { status, result: 'x' };
      const reply = await bridge().ask('visit', { visitId: 'visit_body1' });
      assert.deepEqual(reply, { id: reply.id, ok: false, error: "The note's checks are still running. Send it when the note is ready." });
    });
  }

  test('the note loses its verify markers and counts them', async () => {
    service.data.visitDetails.visit_body1 = { status: 'Ready', result: 'Plan: rest [verify]\nDose 5 mg \\[verify\\]\nHx (pre-chart) [VERIFY]\nEnd' };
    const reply = await bridge().ask('visit', { visitId: 'visit_body1' });
    assert.equal(reply.result.note, 'Plan: rest\nDose 5 mg\nHx\nEnd');
    assert.equal(reply.result.verifyCount, 3);
  });

  test('a result that is not text gives an empty note', () => {
    assert.deepEqual(stripVisitMarkers(''), { note: '', verifyCount: 0 });
  });
});

describe('EMR failure texts', () => {
  const long = 'x'.repeat(400);
  const cases = [
    { status: 503, expect: 'Send to EMR is not available for this account yet' },
    { status: 401, expect: 'Sign in to MIVO first' },
    { status: 403, expect: 'Sign in to MIVO first' },
    { status: 404, body: { error: { message: 'Visit is gone' } }, expect: 'Visit is gone' },
    { status: 409, body: { error: { message: long } }, expect: 'x'.repeat(300) },
    { status: 404, body: { error: { code: 'X' } }, expect: 'MIVO API 404' },
    { status: 409, body: { message: 'top level' }, expect: 'MIVO API 409' },
    { status: 500, expect: 'MIVO API 500' },
    { status: 413, expect: 'MIVO API 413' },
  ];
  for (const c of cases) {
    test(`${c.status} ${c.body ? JSON.stringify(c.body).slice(0, 40) : ''}`, async () => {
      service.fail('emrLocate', c.status, c.body);
      const reply = await bridge().ask('locate', { screenshot: 'x' });
      assert.deepEqual(reply, { id: reply.id, ok: false, error: c.expect });
    });
  }

  test('a network failure replies with the thrown message', async () => {
    service.drop('emrVerify');
    const reply = await bridge().ask('verify', {});
    assert.equal(reply.ok, false);
    assert.equal(typeof reply.error, 'string');
    assert.notEqual(reply.error, '');
  });
});

describe('EMR requests', () => {
  test('locate posts the native body unchanged and answers the checked form', async () => {
    const body = locateBody({ visitId: 'visit_1' });
    const reply = await bridge().ask('locate', body);
    assert.equal(reply.ok, true, reply.error);
    assert.deepEqual(reply.result, service.data.locate);
    const sent = service.requests.find((r) => r.route === 'emrLocate');
    assert.equal(sent.method, 'POST');
    assert.deepEqual(sent.body, body);
  });

  test('a locate answer missing targets fails with the check message', async () => {
    delete service.data.locate.targets;
    const reply = await bridge().ask('locate', locateBody());
    assert.equal(reply.ok, false);
    assert.match(reply.error, /^targets: /);
  });

  test('a verify answer with a confidence above 1 fails the check', async () => {
    service.data.verify.results[0].confidence = 1.5;
    const reply = await bridge().ask('verify', verifyBody());
    assert.equal(reply.ok, false);
    assert.match(reply.error, /^results\.0\.confidence: /);
  });

  test('verify answers the checked form', async () => {
    const reply = await bridge().ask('verify', verifyBody());
    assert.deepEqual(reply.result, service.data.verify);
    assert.equal(service.count('emrVerify'), 1);
  });

  const refused = [
    ['a screenshot wider than 2048', 'locate', locateBody({ width: 2049 })],
    ['17 sections', 'locate', locateBody({ sections: Array.from({ length: 17 }, (_, i) => ({ key: `s${i}`, label: 'L' })) })],
    ['a key with a space', 'locate', locateBody({ sections: [{ key: 'a b', label: 'L' }] })],
    ['a date of birth in another form', 'locate', locateBody({ expectedPatient: { name: 'A', dateOfBirth: '10/12/1815', healthCard: null } })],
    ['an unknown EMR', 'locate', locateBody({ emr: 'epic' })],
    ['five middle snippets', 'verify', verifyBody({ checks: [{ ...verifyBody().checks[0], middle: ['a', 'b', 'c', 'd', 'e'] }] })],
    ['a snippet of 161 characters', 'verify', verifyBody({ checks: [{ ...verifyBody().checks[0], snippet: 'x'.repeat(161) }] })],
  ];
  for (const [name, type, body] of refused) {
    test(`the fake service refuses ${name} as the service would`, async () => {
      const reply = await bridge().ask(type, body);
      assert.deepEqual(reply, { id: reply.id, ok: false, error: 'MIVO API 400' });
    });
  }

  test('an unknown request type fails and writes nothing', async () => {
    const reply = await bridge().ask('veriify', { checks: [] });
    assert.deepEqual(reply, { id: reply.id, ok: false, error: 'request failed' });
    assert.equal(service.requests.length, 0);
  });

  test('the entry point is frozen and installed once', () => {
    const b = bridge();
    const first = b.win.__mivoEmr;
    assert.equal(first.version, 1);
    assert.equal(Object.isFrozen(first), true);
    installEmrBridge(b.win, { apiBase: service.url, fetch: fetch, channel: b.channel });
    assert.equal(b.win.__mivoEmr, first);
    assert.throws(() => {
      'use strict';
      b.win.__mivoEmr = {};
    });
  });
});
