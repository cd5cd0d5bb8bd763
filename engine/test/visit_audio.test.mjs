import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { SystemAudioFeed, decodePcm16, FEED_LEAD_S } from '../src/visit/system_audio.js';
import { CarriedSplice } from '../src/visit/splice.js';
import { DICTATION_PROCESSING } from '../src/microphones.js';
import { startEngine } from '../src/engine.js';
import { engineConfigFor } from '../src/config.js';
import { PRODUCT_HOSTS } from '../src/hosts.js';
import { fakeMediaDevices, manualTimers, memoryStorage, recordingChannel, waitFor } from './helpers.mjs';
import { fakeAudioContexts, fakeStream, fakeVisitObject, flush, runnerIn, visitWorld } from './visit_fakes.mjs';

const pcm = (samples) => Buffer.from(Int16Array.from(samples).buffer).toString('base64');
const stopped = (stream) => stream.getTracks().every((track) => track.stopped);

describe('call-audio feed', () => {
  test('decodes little-endian 16-bit samples; an odd last byte is dropped', () => {
    const text = Buffer.from([0, 0, 0xff, 0x7f, 0x00, 0x80, 0xff, 0xff, 0x12]).toString('base64');
    assert.deepEqual(Array.from(decodePcm16(text)), [0, 32767 / 32768, -1, -1 / 32768]);
  });

  test('chunks play one after another; a late chunk starts 0.25 s ahead instead of overlapping', () => {
    const { AudioContext, contexts } = fakeAudioContexts();
    const feed = new SystemAudioFeed({ AudioContext });
    const [context] = contexts;
    const tenth = pcm(new Array(4800).fill(1000));
    context.currentTime = 5;
    assert.equal(feed.push(48000, tenth), true);
    assert.equal(feed.push(48000, tenth), true);
    context.currentTime = 5.34; // the second chunk ends at 5.45: still ahead by more than 0.02 s
    feed.push(48000, tenth);
    context.currentTime = 5.54; // the third ends at 5.55: too close
    feed.push(48000, tenth);
    const starts = context.sources.map((s) => Number(s.startedAt.toFixed(6)));
    assert.deepEqual(starts, [5 + FEED_LEAD_S, 5.35, 5.45, 5.54 + FEED_LEAD_S]);
    for (const source of context.sources) assert.deepEqual(source.outputs.map((n) => n.kind), ['output', 'gain']);
    const keepAlive = context.sources[0].outputs[1];
    assert.equal(keepAlive.gain.value, 1e-6);
    assert.equal(keepAlive.outputs[0], context.destination);
  });

  test('what is ignored', () => {
    const { AudioContext, contexts } = fakeAudioContexts();
    const rows = [
      ['an empty chunk', (f) => f.push(48000, '')],
      ['rate 0', (f) => f.push(0, pcm([1, 2]))],
      ['a negative rate', (f) => f.push(-8000, pcm([1, 2]))],
      ['a rate that is no number', (f) => f.push('48000', pcm([1, 2]))],
      ['a rate the context refuses', (f) => f.push(15, pcm([1, 2]))],
      ['text that is no Base64', (f) => f.push(48000, '%%%')],
      ['after the end', (f) => (f.end(), f.push(48000, pcm([1, 2])))],
      ['after the close', (f) => (f.close(), f.push(48000, pcm([1, 2])))],
    ];
    for (const [name, act] of rows) {
      const feed = new SystemAudioFeed({ AudioContext });
      assert.equal(act(feed), false, name);
      assert.equal(contexts.at(-1).sources.length, 0, name);
    }
  });

  test('finish waits for the scheduled audio, at most 1 s', async () => {
    const timers = manualTimers();
    const { AudioContext, contexts } = fakeAudioContexts();
    const feed = new SystemAudioFeed({ AudioContext, setTimeout: timers.setTimeout });
    feed.push(8000, pcm(new Array(800).fill(5))); // 0.25 .. 0.35
    let done = false;
    feed.finish().then(() => (done = true));
    for (let i = 0; i < 3; i += 1) {
      timers.advance(100);
      await flush();
    }
    assert.equal(done, false);
    contexts[0].currentTime = 0.36;
    timers.advance(100);
    await flush();
    assert.equal(done, true);
    assert.equal(feed.push(8000, pcm([1])), false, 'finishing ends the feed');

    const stuck = new SystemAudioFeed({ AudioContext, setTimeout: timers.setTimeout });
    stuck.push(8000, pcm(new Array(80000).fill(5)));
    let ended = false;
    stuck.finish().then(() => (ended = true));
    for (let i = 0; i < 10; i += 1) {
      timers.advance(100);
      await flush();
    }
    assert.equal(ended, true, 'a clock that does not move is waited for 1 s only');
  });

  test('in a visit: only a virtual visit with system audio has a feed, matched by id', async (t) => {
    const rows = [
      { name: 'virtual with system audio', command: { audio: 'virtual', system: true }, fed: true },
      { name: 'virtual without', command: { audio: 'virtual', system: false }, fed: false },
      { name: 'phone with system audio', command: { audio: 'phone', system: true }, fed: false },
      { name: 'system not exactly true', command: { audio: 'virtual', system: 'true' }, fed: false },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        const w = visitWorld();
        const visit = fakeVisitObject();
        const devices = fakeMediaDevices();
        const opened = [];
        const open = devices.getUserMedia;
        devices.getUserMedia = async (constraints) => {
          const stream = await open(constraints);
          opened.push(stream);
          return stream;
        };
        const runner = runnerIn(w, visit, devices);
        runner.command({ type: 'visitStart', id: 1, microphone: null, ...row.command });
        await flush();
        const chunk = pcm(new Array(4800).fill(100));
        await runner.command({ type: 'visitSystemAudio', id: 1, rate: 48000, pcm: chunk });
        await runner.command({ type: 'visitSystemAudio', id: 2, rate: 48000, pcm: chunk });
        const feeds = w.audio.contexts.filter((c) => c.sources.length > 0);
        assert.equal(feeds.length, row.fed ? 1 : 0);
        const recorded = visit.called('start')[0][1].stream;
        if (!row.fed) {
          assert.equal(recorded, opened[0]);
          return;
        }
        const [context] = feeds;
        assert.equal(context.sources.length, 1, 'the other id was ignored');
        assert.equal(recorded.label, 'mixed', 'the page records the mix');
        await runner.command({ type: 'visitSystemAudioEnd', id: 2 });
        await runner.command({ type: 'visitSystemAudio', id: 1, rate: 48000, pcm: chunk });
        assert.equal(context.sources.length, 2);
        await runner.command({ type: 'visitSystemAudioEnd', id: 1 });
        await runner.command({ type: 'visitSystemAudio', id: 1, rate: 48000, pcm: chunk });
        assert.equal(context.sources.length, 2, 'nothing after the end');
        runner.command({ type: 'visitStop', id: 1, template: 'SOAP Template', consent: false });
        context.currentTime = 1;
        await w.pass(1000);
        assert.equal(context.state, 'closed');
        assert.equal(stopped(opened[0]), true);
        assert.equal(stopped(recorded), true);
      });
    }
  });
});

describe('carried dictation audio', () => {
  const carried = (seconds, rate = 24000, truncated = false) => ({
    chunks: [Int16Array.from({ length: seconds * rate }, (_, i) => (i % 2 ? 32767 : -32768))],
    samples: seconds * rate,
    sampleRate: rate,
    truncated,
  });

  test('the carried samples play at once and the live microphone through a delay of their length', async () => {
    const timers = manualTimers();
    const { AudioContext, contexts } = fakeAudioContexts();
    const mic = fakeStream('mic');
    const splice = new CarriedSplice(carried(2), mic, { AudioContext, setTimeout: timers.setTimeout });
    const [context] = contexts;
    assert.equal(context.options.sampleRate, 24000);
    assert.equal(splice.carriedMs, 2000);
    const [source] = context.sources;
    assert.equal(source.startedAt, 0);
    assert.equal(source.buffer.data[0], -1);
    assert.equal(source.buffer.data[1], 1);
    assert.equal(splice.delay.delayTime.value, 2);
    assert.equal(splice.delay.maxDelayTime, 3);
    assert.equal(splice.stream.label, 'mixed');
    await splice.pause();
    assert.equal(context.state, 'suspended');
    await splice.resume();
    let done = false;
    splice.finish().then(() => (done = true));
    assert.equal(splice.live.gain.value, 0, 'the live part is muted');
    context.currentTime = 2.3;
    timers.advance(300);
    await flush();
    assert.equal(done, false, 'not before the start plus the length plus 0.3 s');
    context.currentTime = 2.31;
    timers.advance(250);
    await flush();
    assert.equal(done, true);
    splice.close();
    await flush();
    assert.equal(stopped(mic), true);
    assert.equal(context.state, 'closed');
  });

  test('a longer carry is delayed at most 179.9 s', () => {
    const { AudioContext } = fakeAudioContexts();
    const splice = new CarriedSplice(carried(181, 3000), fakeStream(), { AudioContext });
    assert.equal(splice.delay.delayTime.value, 179.9);
    assert.equal(Number(splice.delay.maxDelayTime.toFixed(1)), 180.9);
  });

  test('a visit carried from a dictation reports the carried time and records the splice', async () => {
    const w = visitWorld();
    const visit = fakeVisitObject();
    const devices = fakeMediaDevices();
    const runner = runnerIn(w, visit, devices);
    const mic = fakeStream('dictation');
    runner.command({ type: 'visitStart', id: 1, audio: 'inPerson', carryFrom: 8 }, { stream: mic, carried: carried(1.5, 24000, true) });
    await flush();
    assert.deepEqual(w.of('visitState').at(-1), { type: 'visitState', id: 1, phase: 'recording', fellBack: false, carriedMs: 1500, carryTruncated: true });
    assert.equal(visit.called('start')[0][1].stream.label, 'mixed');
    assert.equal(devices.requests.length, 0);
    runner.command({ type: 'visitPause', id: 1 });
    await flush();
    const [context] = w.audio.contexts.filter((c) => c.options.sampleRate === 24000);
    assert.equal(context.state, 'suspended');
    runner.command({ type: 'visitStop', id: 1, template: 'T', consent: true });
    await flush();
    assert.equal(context.state, 'running', 'a paused splice plays out before the stop');
    assert.deepEqual(visit.calls.map((c) => c[0]).slice(-1), ['resume']);
    context.currentTime = 2;
    await w.pass(500);
    assert.deepEqual(visit.calls.map((c) => c[0]).slice(0, 4), ['start', 'pause', 'resume', 'stop']);
    assert.equal(stopped(mic), true);

    // A hand-over without a stream opens the dictation microphone.
    const bare = runnerIn(w, visit, devices);
    bare.command({ type: 'visitStart', id: 2, audio: 'virtual', carryFrom: 9 }, { stream: null, carried: null });
    await flush();
    const { deviceId, ...processing } = devices.requests[0].audio;
    assert.deepEqual(processing, DICTATION_PROCESSING);
    assert.equal(deviceId, undefined);
    assert.deepEqual(w.of('visitState').at(-1), { type: 'visitState', id: 2, phase: 'recording', fellBack: false, carriedMs: 0, carryTruncated: false });
  });
});

describe('visit commands in the engine', () => {
  function enginePage() {
    const win = { location: { hostname: PRODUCT_HOSTS.webApp, pathname: '/' } };
    win.self = win;
    win.top = win;
    const channel = recordingChannel();
    win.__MIVO__ = channel;
    const timers = manualTimers();
    const { AudioContext } = fakeAudioContexts();
    const devices = fakeMediaDevices();
    const ctx = startEngine(win, {
      config: engineConfigFor(PRODUCT_HOSTS.webApp),
      fetch: async () => new Response('{"enabled":false}', { status: 200 }),
      mediaDevices: devices,
      storage: memoryStorage({ i18nextLng: 'en' }),
      audio: { AudioContext, setInterval: timers.setInterval, clearInterval: timers.clearInterval },
      ...timers,
    });
    return { win, channel, ctx, devices };
  }

  test('a page that never answers the start holds neither the queue nor the preview', async () => {
    const p = enginePage();
    p.win.__mivoDesktopVisit = fakeVisitObject({ start: () => new Promise(() => {}) });
    p.win.__mivoPtt.command({ type: 'micPreview', on: true });
    await waitFor(() => p.ctx.preview.running, 'preview');
    p.win.__mivoPtt.command({ type: 'visitStart', id: 1, audio: 'inPerson', system: false, microphone: null });
    p.win.__mivoPtt.command({ type: 'micCheck' });
    await waitFor(() => p.channel.events('micChecked').length, 'the queued command after the start');
    assert.equal(p.ctx.preview.running, false, 'a visit start stops the preview');
    assert.deepEqual(p.channel.events('visitState').map((e) => e.phase), ['starting']);
    p.win.__mivoPtt.command({ type: 'micPreview', on: true });
    await flush();
    assert.equal(p.ctx.preview.running, false, 'no preview while a visit records');
    p.win.__mivoPtt.command({ type: 'visitDiscard', id: 1 });
    await waitFor(() => p.channel.events('visitState').length === 2, 'discarded');
  });

  test('a carried dictation is handed over to the start', async () => {
    const p = enginePage();
    p.win.__mivoDesktopVisit = fakeVisitObject();
    const asked = [];
    const mic = fakeStream('dictation');
    p.ctx.handOverDictation = (id) => (asked.push(id), { stream: mic, carried: null });
    p.win.__mivoPtt.command({ type: 'visitStart', id: 3, audio: 'inPerson', carryFrom: 21 });
    await waitFor(() => p.channel.events('visitState').length === 2, 'recording');
    assert.deepEqual(asked, [21]);
    assert.equal(p.win.__mivoDesktopVisit.called('start')[0][1].stream, mic);
    assert.deepEqual(p.channel.events('visitState')[1], { type: 'visitState', id: 3, phase: 'recording', fellBack: false, carriedMs: 0, carryTruncated: false });
  });
});
