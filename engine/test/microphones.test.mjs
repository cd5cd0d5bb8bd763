import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { MicPreview, microphonesEvent, openMicrophone, startLevelMeter, DICTATION_PROCESSING } from '../src/microphones.js';
import { MaintenanceWatch } from '../src/maintenance.js';
import { fakeAudio, fakeMediaDevices, manualTimers, memoryStorage } from './helpers.mjs';

describe('open_microphone', () => {
  const cases = [
    { name: 'a stored microphone that has gone away falls back', id: 'usb-1', missing: { 'usb-1': 'OverconstrainedError' }, fellBack: true, asks: 2 },
    { name: 'a busy microphone falls back', id: 'usb-1', missing: { 'usb-1': 'NotReadableError' }, fellBack: true, asks: 2 },
    { name: 'an unplugged one falls back', id: 'usb-1', missing: { 'usb-1': 'NotFoundError' }, fellBack: true, asks: 2 },
    { name: 'a present microphone opens as asked', id: 'usb-1', missing: {}, fellBack: false, asks: 1 },
    { name: 'no choice opens the default', id: null, missing: {}, fellBack: false, asks: 1 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const devices = fakeMediaDevices({ missing: c.missing });
      const opened = await openMicrophone(devices, c.id, DICTATION_PROCESSING);
      assert.equal(opened.fellBack, c.fellBack);
      assert.equal(devices.requests.length, c.asks);
      if (c.id) assert.deepEqual(devices.requests[0].audio.deviceId, { exact: c.id });
      const last = devices.requests.at(-1).audio;
      if (c.fellBack) assert.equal('deviceId' in last, false);
      assert.equal(last.echoCancellation, true);
      assert.equal(last.channelCount, 1);
    });
  }

  test('a refused permission is not a fallback', async () => {
    const devices = fakeMediaDevices({ deny: 'NotAllowedError' });
    await assert.rejects(openMicrophone(devices, 'usb-1', {}), { name: 'NotAllowedError' });
    assert.equal(devices.requests.length, 1);
  });

  // WebKitGTK lists its inputs by their own ids only; another engine lists the
  // shared ids too.
  const webkit = [
    { kind: 'audioinput', deviceId: 'c7a1', label: 'Mock audio device 1' },
    { kind: 'audioinput', deviceId: '9f02', label: 'Headset (Communications)' },
    { kind: 'videoinput', deviceId: 'v1', label: 'Camera communications' },
  ];
  const shared = [
    { name: 'a listed "default" stays a wish', id: 'default', devices: [{ kind: 'audioinput', deviceId: 'default', label: 'Default - Mic' }], want: { ideal: 'default' } },
    { name: 'a listed "communications" stays a wish', id: 'communications', devices: [{ kind: 'audioinput', deviceId: 'communications', label: '' }], want: { ideal: 'communications' } },
    { name: 'an unlisted "default" asks for no device', id: 'default', devices: webkit, want: undefined },
    { name: 'an unlisted "communications" wishes for the input named so', id: 'communications', devices: webkit, want: { ideal: '9f02' } },
    { name: 'an unlisted "communications" without such an input asks for no device', id: 'communications', devices: webkit.slice(0, 1), want: undefined },
  ];
  for (const row of shared) {
    test(row.name, async () => {
      const devices = fakeMediaDevices({ devices: row.devices });
      const opened = await openMicrophone(devices, row.id, DICTATION_PROCESSING);
      assert.equal(opened.fellBack, false);
      assert.deepEqual(devices.requests.map((r) => r.audio.deviceId), [row.want]);
    });
  }
});

describe('microphones event', () => {
  const rows = [
    {
      name: 'shared devices are left out, blank labels numbered, default label without its prefix',
      devices: [
        { kind: 'audioinput', deviceId: 'default', label: 'Default - Built-in Mic' },
        { kind: 'audioinput', deviceId: 'communications', label: 'Communications - Headset' },
        { kind: 'audioinput', deviceId: 'a', label: '  Built-in Mic ' },
        { kind: 'audiooutput', deviceId: 'spk', label: 'Speakers' },
        { kind: 'audioinput', deviceId: 'b', label: '' },
      ],
      stored: 'b',
      expect: { microphones: [{ id: 'a', label: 'Built-in Mic' }, { id: 'b', label: 'Microphone 2' }], microphone: 'b', defaultLabel: 'Built-in Mic' },
    },
    {
      name: 'without a default device the first microphone names it',
      devices: [{ kind: 'audioinput', deviceId: 'x', label: 'USB' }],
      stored: null,
      expect: { microphones: [{ id: 'x', label: 'USB' }], microphone: null, defaultLabel: 'USB' },
    },
    { name: 'nothing listed', devices: [], stored: null, expect: { microphones: [], microphone: null, defaultLabel: null } },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const storage = memoryStorage(row.stored ? { 'mivo.recordingMicrophone': row.stored } : {});
      assert.deepEqual(await microphonesEvent(fakeMediaDevices({ devices: row.devices }), storage), { type: 'microphones', ...row.expect });
    });
  }
  test('devices that cannot be listed give an empty list', async () => {
    const devices = { enumerateDevices: async () => { throw new Error('no'); } };
    assert.deepEqual((await microphonesEvent(devices, memoryStorage())).microphones, []);
  });
});

describe('level meter and preview', () => {
  test('the meter reports min(1, sqrt(rms / 0.25)) every 80 ms and closes its context', () => {
    const timers = manualTimers();
    const rows = [
      [[0.01, -0.01], Math.sqrt(0.01 / 0.25)],
      [[0.5, -0.5], 1],
      [[0], 0],
    ];
    for (const [samples, level] of rows) {
      const audio = fakeAudio(samples, timers);
      const levels = [];
      const stop = startLevelMeter({}, (l) => levels.push(l), audio);
      timers.advance(79);
      assert.equal(levels.length, 0);
      timers.advance(1);
      timers.advance(80);
      assert.equal(levels.length, 2);
      assert.ok(Math.abs(levels[0] - level) < 1e-6, `${levels[0]} vs ${level}`);
      stop();
      timers.advance(400);
      assert.equal(levels.length, 2);
      assert.equal(audio.contexts[0].closed, true);
    }
  });

  test('the preview sends micLevel and stops itself after 60 s', async () => {
    const timers = manualTimers();
    const events = [];
    const devices = fakeMediaDevices();
    const preview = new MicPreview({ mediaDevices: devices, storage: memoryStorage(), send: (e) => events.push(e), audio: fakeAudio([0.25], timers), ...timers });
    assert.equal(await preview.start(), true);
    timers.advance(160);
    assert.equal(events.length, 2);
    assert.equal(events[0].type, 'micLevel');
    timers.advance(60000);
    const count = events.length;
    assert.equal(preview.running, false);
    timers.advance(1000);
    assert.equal(events.length, count);
  });

  test('a stop during the opening discards the late microphone', async () => {
    const timers = manualTimers();
    let release;
    const track = { stopped: false, stop() { this.stopped = true; } };
    const devices = {
      getUserMedia: () => new Promise((resolve) => (release = () => resolve({ getTracks: () => [track] }))),
    };
    const preview = new MicPreview({ mediaDevices: devices, storage: memoryStorage(), send: () => {}, audio: fakeAudio([0], timers), ...timers });
    const started = preview.start();
    preview.stop();
    release();
    assert.equal(await started, false);
    assert.equal(track.stopped, true);
    assert.equal(preview.running, false);
  });
});

describe('maintenance watch', () => {
  function watch(answers) {
    const timers = manualTimers();
    const events = [];
    const requests = [];
    const fetchImpl = (url, init) => {
      requests.push({ url, init });
      const next = answers.shift();
      return next instanceof Promise ? next : typeof next === 'function' ? next() : Promise.resolve(next);
    };
    const w = new MaintenanceWatch({ apiBase: 'https://api.example.test', fetch: fetchImpl, send: (e) => events.push(e), ...timers });
    return { w, events, requests, timers };
  }
  const json = (body, status = 200) => new Response(JSON.stringify(body), { status });

  test('two refreshes during one read make one request', async () => {
    let release;
    const { w, requests, events } = watch([new Promise((r) => (release = () => r(json({ enabled: true }))))]);
    const a = w.refresh();
    const b = w.refresh();
    release();
    await Promise.all([a, b]);
    assert.equal(requests.length, 1);
    assert.equal(requests[0].url, 'https://api.example.test/api/v2/maintenance');
    assert.equal(requests[0].init.credentials, 'omit');
    assert.equal(requests[0].init.cache, 'no-store');
    assert.deepEqual(events, [{ type: 'maintenance', enabled: true }]);
  });

  test('the first value and every change are sent; bad answers keep the last value', async () => {
    const { w, events } = watch([
      json({ enabled: false }),
      json({ enabled: false }),
      json({ enabled: 'yes' }),
      json({ enabled: true }, 500),
      new Response('not json'),
      () => Promise.reject(new TypeError('offline')),
      json({ enabled: true }),
    ]);
    for (let i = 0; i < 7; i += 1) await w.refresh();
    assert.deepEqual(events, [
      { type: 'maintenance', enabled: false },
      { type: 'maintenance', enabled: true },
    ]);
    assert.equal(w.enabled, true);
  });

  test('a read gives up after 5 s', async () => {
    const { w, timers, requests } = watch([
      () =>
        new Promise((resolve, reject) => {
          requests.at(-1).init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        }),
    ]);
    const done = w.refresh();
    timers.advance(4999);
    assert.equal(requests[0].init.signal.aborted, false);
    timers.advance(1);
    await done;
    assert.equal(requests[0].init.signal.aborted, true);
    assert.equal(w.known, false);
  });
});
