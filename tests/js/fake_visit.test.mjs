// The fake web app's visit object, driven by the page engine's visit runner and
// backed by the fake service: the knobs that end-to-end tests set change what
// the runner reports, and the page's records say what it was given.
import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeService, defaultData, cookieFetch } from '../fake/service.mjs';
import { defaultVisitKnobs } from '../fake/webapp.mjs';
import { installFakeVisit } from '../fake/visit_page.mjs';
import { createVisitRunner } from '../../engine/src/visit/runner.js';
import { fakeMediaDevices, memoryStorage, waitFor } from '../../engine/test/helpers.mjs';
import { fakeAudioContexts } from '../../engine/test/visit_fakes.mjs';

let service;
before(async () => {
  service = await startFakeService();
});
after(() => service.close());
beforeEach(() => {
  service.data = defaultData();
  service.requests.length = 0;
  service.heal('visitUpload');
});

// Timers that do not keep the test process alive: a start that never answers
// or a recording left running must not hold the file open.
const later = (fn, ms) => setTimeout(fn, ms).unref();
const every = (fn, ms) => setInterval(fn, ms).unref();

// A page window with the visit object, and the runner that drives it. The
// runner's polls run fifty times faster than their real pace.
function visitPage(knobs = {}) {
  const settings = { ...defaultVisitKnobs(), ...knobs };
  const log = [];
  const signedIn = cookieFetch(service.signIn());
  const audio = fakeAudioContexts();
  const devices = fakeMediaDevices({ devices: [{ kind: 'audioinput', deviceId: 'mic-a', label: 'Desk microphone' }] });
  const reloads = [];
  const win = {
    fetch: async (url, init = {}) => {
      if (url === '/fake-visit/knobs') return new Response(JSON.stringify(settings));
      if (url === '/fake-visit/record') {
        log.push(JSON.parse(init.body));
        return new Response(null, { status: 204 });
      }
      return signedIn(url, init);
    },
    setTimeout: later,
    clearTimeout,
    setInterval: every,
    clearInterval,
    navigator: { mediaDevices: devices },
    AudioContext: audio.AudioContext,
    location: { reload: () => reloads.push(Date.now()) },
  };
  installFakeVisit(win, { apiBase: service.url, knobsPath: '/fake-visit/knobs', recordPath: '/fake-visit/record' });
  const events = [];
  const runner = createVisitRunner({
    send: (e) => events.push(e),
    visitObject: () => win.__mivoDesktopVisit,
    mediaDevices: devices,
    storage: memoryStorage(),
    audio: { AudioContext: audio.AudioContext, setInterval: every, clearInterval },
    setTimeout: (fn, ms) => later(fn, ms / 50),
    now: () => Date.now(),
    interfaceLanguage: () => 'en',
  });
  const send = (command) => runner.command(command).catch(() => {});
  const trail = () => events.filter((e) => e.type !== 'level').map((e) => (e.type === 'visitState' ? e.phase : e.type === 'visitError' ? `error:${e.code}` : e.type));
  const until = (what) => waitFor(() => trail().includes(what), what);
  const ops = (op) => log.filter((r) => r.op === op);
  // The recorded audio: one buffer of samples through the page's counter.
  const sound = (samples) => {
    for (const c of audio.contexts) c.process(samples);
  };
  return { win, settings, log, ops, events, trail, until, send, devices, reloads, sound };
}

const start = (id, extra = {}) => ({ type: 'visitStart', id, microphone: null, audio: 'inPerson', system: false, ...extra });
const stop = (id) => ({ type: 'visitStop', id, template: 'Follow-up Template', consent: true, examination: 'Physical' });

describe('the fake visit object with the visit runner', () => {
  test('set-up, a recording with the page microphone, upload and note', async () => {
    service.data.visitNote.text = 'Assessment: stable [verify]\nPlan: rest.';
    const p = visitPage();
    await p.send({ type: 'visitSetup' });
    const [setup] = p.events;
    assert.equal(setup.signedIn, true);
    assert.deepEqual(setup.templates.map((t) => t.value), ['SOAP Template', 'Follow-up Template']);
    assert.deepEqual(setup.microphones, [{ id: 'mic-a', label: 'Desk microphone' }]);
    assert.equal(setup.noteLanguage, 1);
    assert.equal(setup.consent, true);
    assert.equal(setup.locale, 'en');

    await p.send({ type: 'visitMicrophone', microphone: 'mic-a' });
    p.send(start(1));
    await p.until('recording');
    assert.deepEqual(p.devices.requests.at(-1).audio, { deviceId: { exact: 'mic-a' } }, 'the page opened the chosen microphone');
    assert.equal(p.ops('microphone')[0].state, 'open');
    p.sound(new Array(4096).fill(0.5));
    await p.send({ type: 'visitPause', id: 1 });
    p.sound(new Array(4096).fill(0.5));
    await p.send({ type: 'visitResume', id: 1 });
    p.sound(new Array(4096).fill(0));
    p.send(stop(1));
    await p.until('visitNote');
    assert.deepEqual(p.trail(), ['visitSetup', 'starting', 'recording', 'paused', 'recording', 'saving', 'uploading', 'writing', 'visitNote']);
    const note = p.events.find((e) => e.type === 'visitNote');
    assert.deepEqual(note, { type: 'visitNote', id: 1, visitId: 'visit_1', verifyCount: 1, text: 'Assessment: stable\nPlan: rest.', title: 'Visit note' });

    const [stopped] = p.ops('stop');
    assert.equal(stopped.samples, 8192, 'the paused buffer is not recorded');
    assert.equal(stopped.level, Math.sqrt(0.5 * 0.5 * 0.5));
    assert.equal(stopped.template, 'Follow-up Template');
    assert.equal(stopped.examination, null);
    assert.equal(p.ops('microphone')[1].state, 'released');
    assert.deepEqual(service.bodies('visitCreate')[0], { template: 'Follow-up Template', consent: true, examination: null, noteLanguage: null });
    assert.equal(service.data.visitRecordings.visit_1.samples, 8192);
    // Send to EMR finds the same visit.
    assert.equal(service.data.visits[0].status, 'Ready');
  });

  test('the engine stream is recorded instead of the page microphone', async () => {
    const p = visitPage();
    p.send(start(2, { audio: 'virtual' }));
    await p.until('recording');
    assert.equal(p.ops('start')[0].stream, 'engine');
    assert.equal(p.ops('microphone').length, 0);
    assert.equal(p.devices.requests.length, 1, 'only the engine opened a microphone');
  });

  const knobRows = [
    { name: 'a start that never answers', knobs: { startNever: true }, until: 'starting', trail: ['starting'] },
    { name: 'a start that fails', knobs: { startError: 'storage' }, until: 'error:storage', trail: ['starting', 'error:storage'] },
    { name: 'a late start', knobs: { startDelayMs: 100 }, until: 'visitNote', stop: true, trail: ['starting', 'recording', 'saving', 'uploading', 'writing', 'visitNote'] },
    { name: 'an upload retried', knobs: { uploadRetries: 2, uploadRetryMs: 40 }, stop: true, until: 'visitNote', trail: ['starting', 'recording', 'saving', 'uploading', 'waiting', '…', 'writing', 'visitNote'] },
    { name: 'an upload given up', knobs: { uploadGiveUp: true }, stop: true, until: 'error:upload', trail: ['starting', 'recording', 'saving', 'uploading', 'error:upload'] },
    { name: 'a note that fails', note: { fails: true }, stop: true, until: 'error:note', trail: ['starting', 'recording', 'saving', 'uploading', 'writing', 'error:note'] },
    { name: 'a note ready late', note: { delayMs: 300 }, stop: true, until: 'visitNote', trail: ['starting', 'recording', 'saving', 'uploading', 'writing', 'visitNote'] },
  ];
  for (const row of knobRows) {
    test(`knob: ${row.name}`, async () => {
      Object.assign(service.data.visitNote, row.note || {});
      const p = visitPage(row.knobs);
      p.send(start(1));
      if (row.stop) {
        await p.until('recording');
        p.send(stop(1));
      }
      await p.until(row.until);
      await new Promise((resolve) => setTimeout(resolve, 150));
      // "…": phases in between that depend on when the polls fall.
      const gap = row.trail.indexOf('…');
      if (gap < 0) assert.deepEqual(p.trail(), row.trail);
      else {
        assert.deepEqual(p.trail().slice(0, gap), row.trail.slice(0, gap));
        assert.deepEqual(p.trail().slice(gap - row.trail.length + 1), row.trail.slice(gap + 1));
        assert.equal(service.count('visitCreate'), 1, 'one visit, however often its upload was tried');
      }
      if (row.until === 'error:note') assert.equal(p.events.at(-1).visitId, 'visit_1');
      if (row.note && row.note.delayMs) assert.ok(p.ops('note').length >= 2, 'the note was asked for again');
    });
  }

  test('knob: a start that never answers still ends with a discard', async () => {
    const p = visitPage({ startNever: true });
    p.send(start(1, { audio: 'phone' }));
    await p.until('starting');
    await waitFor(() => p.devices.requests.length, 'the engine microphone');
    await p.send({ type: 'visitDiscard', id: 1 });
    assert.deepEqual(p.trail(), ['starting', 'discarded']);
  });

  test('knob: the page reloads during the recording', async () => {
    const p = visitPage({ reloadAfterMs: 30 });
    p.send(start(1));
    await p.until('recording');
    await waitFor(() => p.reloads.length, 'reload');
    assert.equal(p.ops('reload').length, 1);
  });

  test('a note language the page does not offer is refused', async () => {
    const p = visitPage();
    await p.send({ type: 'visitNoteLanguage', noteLanguage: 2 });
    await p.send({ type: 'visitNoteLanguage', noteLanguage: 9 });
    assert.deepEqual(p.events.map((e) => e.ok), [true, false]);
  });
});
