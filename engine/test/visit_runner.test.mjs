import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { VISIT_PROCESSING, NOTE_WAIT_MS } from '../src/visit/runner.js';
import { fakeMediaDevices, memoryStorage } from './helpers.mjs';
import { fakeStream, fakeVisitObject, flush, runnerIn, visitWorld } from './visit_fakes.mjs';

function runner({ visit = fakeVisitObject(), devices = fakeMediaDevices(), storage = memoryStorage({ i18nextLng: 'fr-CA' }) } = {}) {
  const world = visitWorld();
  const page = { visit };
  const r = runnerIn(world, () => page.visit, devices, storage);
  // As the engine does, the command is not awaited: it may wait on the page
  // or on the clock.
  const run = async (command, handOver) => {
    r.command(command, handOver).catch((error) => world.events.push({ type: 'thrown', error }));
    await flush();
  };
  return { ...world, runner: r, visit, devices, page, run };
}

const start = (id, extra = {}) => ({ type: 'visitStart', id, microphone: null, audio: 'inPerson', system: false, echoCancellation: true, ...extra });
const stopped = (stream) => stream.getTracks().every((track) => track.stopped);
const stop = (id, extra = {}) => ({ type: 'visitStop', id, template: 'SOAP Template', consent: true, examination: 'Physical', ...extra });

describe('visit set-up and settings', () => {
  test('visitSetup passes the page fields with the interface language; a failed setup reads as signed out', async () => {
    const w = runner({ visit: fakeVisitObject({ setup: { signedIn: true, templates: [{ value: 'SOAP Template', name: 'SOAP' }], type: 'x', locale: 'zz' } }) });
    await w.run({ type: 'visitSetup' });
    assert.deepEqual(w.events, [
      { type: 'visitSetup', available: true, signedIn: true, templates: [{ value: 'SOAP Template', name: 'SOAP' }], locale: 'fr-CA' },
    ]);
    const failing = runner({ visit: fakeVisitObject({ fail: { setup: new Error('offline') } }) });
    await failing.run({ type: 'visitSetup' });
    assert.deepEqual(failing.events, [{ type: 'visitSetup', available: true, signedIn: false }]);
  });

  test('without the page visit object every visit command says so', async () => {
    const w = runner();
    w.page.visit = null;
    const handed = fakeStream('dictation');
    await w.run({ type: 'visitSetup' });
    await w.run(start(4), { stream: handed, carried: null });
    await w.run({ type: 'visitPause' });
    assert.deepEqual(w.events, [
      { type: 'visitSetup', available: false },
      { type: 'visitError', id: 4, code: 'unavailable' },
      { type: 'visitError', id: null, code: 'unavailable' },
    ]);
    assert.equal(handed.stopped, true, 'a carried dictation does not keep its microphone');
  });

  test('visitMicrophone and visitNoteLanguage reach the page', async (t) => {
    const rows = [
      { name: 'accepted', script: {}, ok: true },
      { name: 'refused', script: { noteLanguageOk: false }, ok: false },
      { name: 'failed', script: { fail: { setNoteLanguage: new Error('x') } }, ok: false },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        const w = runner({ visit: fakeVisitObject(row.script) });
        await w.run({ type: 'visitMicrophone', microphone: 'mic-2' });
        await w.run({ type: 'visitNoteLanguage', noteLanguage: 7 });
        assert.deepEqual(w.visit.calls, [['setMicrophone', 'mic-2'], ['setNoteLanguage', 7]]);
        assert.deepEqual(w.events, [{ type: 'visitNoteLanguage', ok: row.ok, noteLanguage: 7 }]);
      });
    }
  });
});

describe('visit start', () => {
  test('by audio kind: who opens the microphone, with which processing', async (t) => {
    const rows = [
      { name: 'in person: the page opens it', command: start(1), opened: null },
      { name: 'virtual', command: start(1, { audio: 'virtual' }), opened: VISIT_PROCESSING.virtual },
      { name: 'phone', command: start(1, { audio: 'phone' }), opened: VISIT_PROCESSING.phone },
      { name: 'an unknown kind is in person', command: start(1, { audio: 'radio' }), opened: null },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        const w = runner();
        await w.run(row.command);
        assert.deepEqual(w.trail(), ['starting', 'recording']);
        assert.equal(w.devices.requests.length, row.opened ? 1 : 0);
        const [[, options]] = w.visit.called('start');
        if (row.opened) {
          const { deviceId, ...processing } = w.devices.requests[0].audio;
          assert.deepEqual(processing, row.opened);
          assert.equal(deviceId, undefined);
          assert.ok(options.stream, 'the opened stream is recorded');
        } else {
          assert.deepEqual(options, { microphone: null });
        }
        assert.equal(w.of('visitState').at(-1).fellBack, false);
      });
    }
  });

  test('the chosen microphone, a fallback and the level of the recorded stream', async () => {
    const devices = fakeMediaDevices({ missing: { gone: 'NotFoundError' } });
    const w = runner({ devices });
    await w.run(start(3, { audio: 'virtual', microphone: 'gone' }));
    assert.deepEqual(devices.requests[0].audio.deviceId, { exact: 'gone' });
    assert.equal(w.visit.called('start')[0][1].microphone, 'gone');
    assert.deepEqual(w.of('visitState').at(-1), { type: 'visitState', id: 3, phase: 'recording', fellBack: true });
    await w.pass(200);
    assert.ok(w.of('level').length >= 2);
    assert.deepEqual(Object.keys(w.of('level')[0]), ['type', 'id', 'level']);
    assert.equal(w.of('level')[0].id, 3);
    // The page's own fallback counts too.
    const paged = runner({ visit: fakeVisitObject({ fellBack: true }) });
    await paged.run(start(1));
    assert.equal(paged.of('visitState').at(-1).fellBack, true);
  });

  test('failures end in one visitError with the code, and free what was opened', async (t) => {
    const named = (name) => Object.assign(new Error(name), { name });
    const rows = [
      { name: 'permission denied', devices: { deny: 'NotAllowedError' }, code: 'permission' },
      { name: 'security error', devices: { deny: 'SecurityError' }, code: 'permission' },
      { name: 'no microphone', devices: { deny: 'NotFoundError' }, code: 'microphone' },
      { name: 'signed out', fail: new Error('signed-out'), code: 'signed-out' },
      { name: 'storage', fail: new Error('storage'), code: 'storage' },
      { name: 'template', fail: new Error('template'), code: 'template' },
      { name: 'overconstrained at the page', fail: named('OverconstrainedError'), code: 'microphone' },
      { name: 'anything else', fail: new Error('boom'), code: 'failed' },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        const visit = fakeVisitObject({ fail: row.fail ? { start: row.fail } : {} });
        const w = runner({ visit, devices: fakeMediaDevices(row.devices || {}) });
        await w.run(start(5, { audio: 'phone', system: true }));
        assert.deepEqual(w.trail(), ['starting', `error:${row.code}`]);
        assert.equal(w.runner.recording, false);
        for (const c of w.audio.contexts) assert.equal(c.state, 'closed');
        // The next start is not refused as busy.
        await w.run(start(6));
        assert.deepEqual(w.trail(6), ['starting', row.fail ? `error:${row.code}` : 'recording']);
      });
    }
  });

  test('a start while a visit records is busy and leaves the running one alone', async () => {
    const w = runner();
    await w.run(start(1, { audio: 'virtual' }));
    const handed = fakeStream('dictation');
    await w.run(start(2), { stream: handed, carried: null });
    assert.deepEqual(w.trail(2), ['error:busy']);
    assert.equal(handed.stopped, true);
    assert.equal(w.visit.called('start').length, 1);
    assert.equal(w.devices.requests.length, 1);
    await w.run({ type: 'visitPause', id: 1 });
    assert.deepEqual(w.trail(1), ['starting', 'recording', 'paused']);
  });

  test('a start that the page answers late also counts as busy', async () => {
    let answer;
    const visit = fakeVisitObject({ start: () => new Promise((resolve) => (answer = resolve)) });
    const w = runner({ visit });
    await w.run(start(1));
    await w.run(start(2));
    assert.deepEqual(w.trail(2), ['error:busy']);
    answer({ id: 'cap-late', stream: fakeStream() });
    await flush();
    assert.deepEqual(w.trail(1), ['starting', 'recording']);
  });
});

describe('pause and resume report the real state', () => {
  test('for the recording, for a repeat, and for a page that did not pause', async () => {
    const w = runner();
    await w.run(start(1));
    await w.run({ type: 'visitPause', id: 1 });
    await w.run({ type: 'visitPause', id: 1 });
    await w.run({ type: 'visitResume', id: 1 });
    await w.run({ type: 'visitResume', id: 1 });
    assert.deepEqual(w.trail(1), ['starting', 'recording', 'paused', 'paused', 'recording', 'recording']);
    assert.deepEqual(w.visit.calls.map((c) => c[0]), ['start', 'pause', 'resume']);

    const refusing = runner({ visit: fakeVisitObject({ fail: { pause: new Error('no') } }) });
    await refusing.run(start(1));
    await refusing.run({ type: 'visitPause', id: 1 });
    assert.equal(refusing.of('visitState').at(-1).phase, 'recording');
  });

  test('another id changes nothing and is not reported as paused', async () => {
    const w = runner({ visit: fakeVisitObject({ uploads: [{ state: 'uploading' }] }) });
    await w.run(start(2));
    await w.run({ type: 'visitPause', id: 9 });
    await w.run({ type: 'visitResume', id: 9 });
    assert.deepEqual(w.trail(), ['starting', 'recording']);
    assert.equal(w.visit.called('pause').length, 0);
    // A visit past its recording reports where it is.
    await w.run(stop(2));
    await w.run({ type: 'visitPause', id: 2 });
    assert.deepEqual(w.trail(2), ['starting', 'recording', 'saving', 'uploading', 'uploading']);
  });
});

describe('visit stop, upload and note', () => {
  test('the whole road: saving, uploading, waiting, writing, then the note', async () => {
    const visit = fakeVisitObject({
      uploads: [{ state: 'uploading' }, { state: 'failed', retrying: true }, { state: 'failed', retrying: true }, { state: 'uploading' }, { state: 'done', visitId: 'v-77' }],
      notes: [new Error('network'), { ready: false }, { ready: true, verifyCount: 2, text: 'Plan: rest', title: 'Follow-up' }],
    });
    const w = runner({ visit });
    await w.run(start(1, { audio: 'virtual' }));
    const mic = w.visit.called('start')[0][1].stream;
    await w.run(stop(1, { examination: 'Virtual' }));
    assert.deepEqual(w.visit.called('stop'), [['stop', 'cap-1', { template: 'SOAP Template', consent: true, examination: 'Virtual' }]]);
    assert.equal(stopped(mic), true, 'the microphone is released after the stop');
    await w.pass(10000, 500);
    assert.deepEqual(w.trail(), ['starting', 'recording', 'saving', 'uploading', 'waiting', 'uploading', 'writing', 'visitNote']);
    assert.deepEqual(w.of('visitState').find((e) => e.phase === 'writing'), { type: 'visitState', id: 1, phase: 'writing', visitId: 'v-77' });
    assert.deepEqual(w.of('visitNote'), [{ type: 'visitNote', id: 1, visitId: 'v-77', verifyCount: 2, text: 'Plan: rest', title: 'Follow-up' }]);
    assert.equal(w.visit.called('upload').length, 5);
    assert.equal(w.visit.called('note').length, 3);
    const levels = w.of('level').length;
    await w.pass(1000);
    assert.equal(w.of('level').length, levels, 'the meter stopped with the recording');
  });

  test('the examination is passed only when it is exactly Virtual', async (t) => {
    for (const [examination, expected] of [['Virtual', 'Virtual'], ['Physical', undefined], ['virtual', undefined], [undefined, undefined]]) {
      await t.test(String(examination), async () => {
        const w = runner();
        await w.run(start(1));
        await w.run(stop(1, { examination }));
        assert.equal(w.visit.called('stop')[0][2].examination, expected);
      });
    }
  });

  test('upload and note failures', async (t) => {
    const unknown = (n) => Array.from({ length: n }, () => ({ state: 'unknown' }));
    const rows = [
      { name: 'failed without retrying', uploads: [{ state: 'failed' }], trail: ['error:upload'] },
      { name: 'done without a visit id', uploads: [{ state: 'done' }], trail: ['error:upload'] },
      { name: '31 unknown answers in a row', uploads: unknown(31).concat([{ state: 'unknown' }]), trail: ['uploading', 'error:upload'] },
      { name: '30 unknown answers are still waited for', uploads: unknown(30).concat([{ state: 'done', visitId: 'v1' }]), trail: ['uploading', 'writing', 'visitNote'] },
      { name: 'a run of unknown starts again after another answer', uploads: [...unknown(20), { state: 'uploading' }, ...unknown(20), { state: 'done', visitId: 'v1' }], trail: ['uploading', 'writing', 'visitNote'] },
      { name: 'the note failed', notes: [{ failed: true }], trail: ['writing', 'error:note'], visitId: true },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        const w = runner({ visit: fakeVisitObject({ uploads: row.uploads, notes: row.notes }) });
        await w.run(start(1));
        await w.run(stop(1));
        await w.pass(60000, 1000);
        assert.deepEqual(w.trail().slice(3), row.trail);
        if (row.visitId) assert.equal(w.of('visitError')[0].visitId, 'visit-cap-1');
      });
    }
  });

  test('a note that keeps failing to load for 20 minutes ends in slow with the visit id', async () => {
    const w = runner({ visit: fakeVisitObject({ notes: [new Error('offline')] }) });
    await w.run(start(1));
    await w.run(stop(1));
    await w.pass(NOTE_WAIT_MS - 4000, 2000);
    assert.equal(w.of('visitError').length, 0);
    await w.pass(6000, 2000);
    assert.deepEqual(w.of('visitError'), [{ type: 'visitError', id: 1, code: 'slow', visitId: 'visit-cap-1' }]);
    const asked = w.visit.called('note').length;
    await w.pass(10000, 2000);
    assert.equal(w.visit.called('note').length, asked);
  });

  test('a failed stop reports its code and frees the microphone', async () => {
    const w = runner({ visit: fakeVisitObject({ fail: { stop: new Error('storage') } }) });
    await w.run(start(1, { audio: 'phone' }));
    const mic = w.visit.called('start')[0][1].stream;
    await w.run(stop(1));
    assert.deepEqual(w.trail(), ['starting', 'recording', 'saving', 'error:storage']);
    assert.equal(stopped(mic), true);
  });

  test('a stop for an id the page does not know is answered with failed', async () => {
    const w = runner();
    await w.run(stop(12));
    assert.deepEqual(w.events, [{ type: 'visitError', id: 12, code: 'failed' }]);
    await w.run(start(13));
    await w.run(stop(12));
    assert.deepEqual(w.trail(13), ['starting', 'recording'], 'the recording goes on');
    assert.equal(w.of('visitError').length, 2);
  });

  test('a new visit while the last one uploads leaves its upload and note running', async () => {
    const visit = fakeVisitObject({ uploads: [{ state: 'uploading' }, { state: 'uploading' }, { state: 'done', visitId: 'v-1' }] });
    const w = runner({ visit });
    await w.run(start(1));
    await w.run(stop(1));
    await w.run(start(2));
    assert.deepEqual(w.trail(2), ['starting', 'recording']);
    await w.pass(5000, 500);
    assert.deepEqual(w.trail(1), ['starting', 'recording', 'saving', 'uploading', 'writing', 'visitNote']);
    await w.run({ type: 'visitPause', id: 2 });
    assert.deepEqual(w.trail(2), ['starting', 'recording', 'paused']);
  });
});

describe('visit discard', () => {
  test('the recording: the page discards it, its microphone closes, and the visit is reported discarded', async () => {
    const w = runner();
    await w.run(start(1, { audio: 'virtual' }));
    const mic = w.visit.called('start')[0][1].stream;
    await w.run({ type: 'visitDiscard', id: 1 });
    assert.deepEqual(w.visit.called('discard'), [['discard', 'cap-1']]);
    assert.equal(stopped(mic), true);
    assert.equal(w.visit.streams[0].stopped, true, "the page's stream too");
    assert.deepEqual(w.trail(), ['starting', 'recording', 'discarded']);
    await w.run(start(2));
    assert.deepEqual(w.trail(2), ['starting', 'recording']);
  });

  test('during the upload loop: the loop ends without further events', async () => {
    const w = runner({ visit: fakeVisitObject({ uploads: [{ state: 'uploading' }] }) });
    await w.run(start(1));
    await w.run(stop(1));
    await w.pass(2000, 500);
    const before = w.events.length;
    await w.run({ type: 'visitDiscard', id: 1 });
    const asked = w.visit.called('upload').length;
    await w.pass(5000, 500);
    assert.equal(w.events.length, before);
    assert.equal(w.visit.called('upload').length, asked);
  });

  test('only the matching id: another id leaves the recording and the other upload alone', async () => {
    const visit = fakeVisitObject({ uploads: [{ state: 'uploading' }, { state: 'uploading' }, { state: 'done', visitId: 'v-1' }] });
    const w = runner({ visit });
    await w.run(start(1));
    await w.run(stop(1));
    await w.run(start(2));
    await w.run({ type: 'visitDiscard', id: 3 });
    await w.pass(5000, 500);
    assert.equal(w.visit.called('discard').length, 0);
    assert.deepEqual(w.trail(2), ['starting', 'recording']);
    assert.deepEqual(w.trail(1), ['starting', 'recording', 'saving', 'uploading', 'writing', 'visitNote']);
    assert.deepEqual(w.trail(3), []);
  });

  test('a start still opening: discarded at once, and the page capture discarded when it comes', async () => {
    let answer;
    const visit = fakeVisitObject({ start: () => new Promise((resolve) => (answer = resolve)) });
    const w = runner({ visit });
    await w.run(start(1, { audio: 'virtual', system: true }));
    const mic = visit.called('start')[0][1].stream;
    await w.run({ type: 'visitDiscard', id: 1 });
    assert.deepEqual(w.trail(), ['starting', 'discarded']);
    assert.equal(stopped(mic), true, 'the microphone closes without waiting for the page');
    assert.equal(w.runner.recording, false);
    const late = fakeStream('late');
    answer({ id: 'cap-late', stream: late });
    await flush();
    assert.deepEqual(visit.called('discard'), [['discard', 'cap-late']]);
    assert.equal(late.stopped, true);
    assert.deepEqual(w.trail(), ['starting', 'discarded']);
  });

  test('a discard that overtakes its queued start: the start records nothing', async () => {
    const w = runner();
    await w.run({ type: 'visitDiscard', id: 4 });
    assert.deepEqual(w.events, []);
    await w.run(start(4, { audio: 'virtual' }));
    assert.deepEqual(w.trail(), ['discarded']);
    assert.equal(w.visit.called('start').length, 0);
    assert.equal(w.devices.requests.length, 0);
  });
});
