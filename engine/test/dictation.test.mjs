// Push-to-talk dictation in the engine against the fake service and its
// realtime socket. The microphone is a seam: the test feeds 16-bit frames with
// a running sample counter, so the fake's PCM shows order, gaps and silence.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { cookieFetch } from '../../tests/fake/service.mjs';
import { reportTemplates } from '../../tests/fake/report_fixtures.mjs';
import { startEngine } from '../src/engine.js';
import { engineConfigFor } from '../src/config.js';
import { PRODUCT_HOSTS } from '../src/hosts.js';
import { SLOW_REQUEST_TIMEOUT_MS } from '../src/api.js';
import { CAP_MS, FINISH_WAIT_EARLY_END_MS, FINISH_WAIT_NOT_READY_MS, READY_TIMEOUT_MS, SERVICE_TIMEOUT_MS } from '../src/realtime.js';
import { WORKLET_FRAME } from '../src/capture.js';
import { fakeAudio, fakeMediaDevices, manualTimers, memoryStorage, recordingChannel, useFakeService, waitFor } from './helpers.mjs';

let service;
useFakeService({ started: (s) => (service = s) });

// A microphone the test speaks into: frame() hands the engine 2048 samples
// that continue the counter; silence() a frame of zeros.
function testMicrophone() {
  let counter = 0;
  const mic = {
    onFrame: null,
    captures: 0,
    stopped: 0,
    fed: [],
    frame({ keep = true } = {}) {
      const f = new Int16Array(WORKLET_FRAME);
      for (let i = 0; i < f.length; i += 1) f[i] = (counter++ % 30000) + 1;
      if (keep) mic.fed.push(f);
      mic.onFrame(f);
      return f;
    },
    frames(n, opts) {
      for (let i = 0; i < n; i += 1) mic.frame(opts);
    },
    capture: async (stream, onFrame) => {
      mic.captures += 1;
      mic.onFrame = onFrame;
      return { stop: () => (mic.stopped += 1) };
    },
  };
  return mic;
}

function page() {
  const win = { location: { hostname: PRODUCT_HOSTS.webApp, pathname: '/' } };
  win.self = win;
  win.top = win;
  const channel = recordingChannel();
  win.__MIVO__ = channel;
  const timers = manualTimers();
  const mic = testMicrophone();
  const mediaDevices = fakeMediaDevices({ devices: [{ kind: 'audioinput', deviceId: 'a', label: 'Mic A' }] });
  const ctx = startEngine(win, {
    config: { ...engineConfigFor(PRODUCT_HOSTS.webApp), apiBase: service.url, socketUrl: service.url },
    fetch: cookieFetch(service.signIn()),
    mediaDevices,
    storage: memoryStorage({ i18nextLng: 'en' }),
    audio: fakeAudio([0.1], timers),
    capture: mic.capture,
    ...timers,
    now: () => Date.now(),
  });
  const command = (c) => win.__mivoPtt.command(c);
  const events = (type, id) => channel.events(type).filter((e) => id === undefined || e.id === id);
  const the = (type, id) => waitFor(() => events(type, id)[0], `${type} ${id}`);
  const phases = (id) => events('state', id).map((e) => e.phase);
  const session = () => service.realtime.sessions.at(-1);
  return { win, ctx, channel, timers, mic, mediaDevices, command, events, the, phases, session };
}

const START = { type: 'start', templateId: 'plain-dictation', kind: 'clinical', language: 'eng' };
// Events reach the channel a moment after they are sent; I/O a little later.
const settle = () => new Promise((r) => setTimeout(r, 30));
const pcmOf = (frames) => Buffer.concat(frames.map((f) => Buffer.from(f.buffer)));

async function listening(p, id = 1, extra = {}) {
  p.command({ ...START, id, ...extra });
  await p.the('state', id).then(() => waitFor(() => p.phases(id).includes('listening'), 'listening'));
}

describe('dictation through the realtime socket', () => {
  test('a held dictation streams in-order PCM, ends with one last chunk and comes back as the report', async () => {
    const p = page();
    await listening(p);
    p.mic.frames(50);
    p.command({ type: 'stop', id: 1, selection: null });
    p.command({ type: 'stop', id: 1, selection: null });
    const result = await p.the('result', 1);
    await settle();
    assert.equal(p.events('result', 1).length, 1, 'a repeated stop changes nothing');
    assert.equal(result.kind, 'report');
    assert.equal(result.report, 'No acute findings');
    assert.deepEqual(result.template, { id: 'plain-dictation', name: 'Plain dictation (no template)' });
    assert.equal(result.verifyCount, 0);
    assert.deepEqual(Object.keys(result.timing), ['transcriptMs', 'fillMs', 'totalMs']);
    assert.deepEqual(p.phases(1), ['connecting', 'listening', 'finishing', 'filling']);

    const s = p.session();
    assert.deepEqual(s.problems, []);
    assert.deepEqual(s.chunks, [
      { bytes: 81920, isLast: false },
      { bytes: 81920, isLast: false },
      { bytes: 40960, isLast: true },
    ]);
    assert.ok(s.pcm.equals(pcmOf(p.mic.fed)), 'every sample arrives once, in order');
    assert.deepEqual(s.start, { inputLanguage: 'eng', userEmail: 'doctor@example.test', transcriptionProvider: 'deepgram', postProcessing: false });
    assert.equal(s.path, '/socket/a/');
    assert.equal(s.auth.nativeSessionToken, service.data.realtimeToken);
    assert.equal(typeof s.auth.reservationId, 'string');
    await waitFor(() => s.closed, 'socket closed');
    assert.equal(p.mic.stopped, 1);
    assert.ok(p.mediaDevices.requests.length === 1);
    assert.equal(p.ctx.dictationRunning(), false);
    assert.equal(p.events('error').length, 0);
  });

  test('a language other than English goes to the other provider and leaves out no e-mail', async () => {
    const p = page();
    service.realtime.slot = 'b';
    await listening(p, 1, { language: 'spa' });
    assert.deepEqual(p.session().start, { inputLanguage: 'spa', userEmail: 'doctor@example.test', transcriptionProvider: 'openai', postProcessing: false });
    assert.equal(p.session().path, '/socket/b/');
    p.command({ type: 'cancel', id: 1 });
  });

  test('stopped before the provider was ready: the buffered audio and the last chunk go once it is', async () => {
    service.realtime.readyDelayMs = 150;
    const p = page();
    p.command({ ...START, id: 1 });
    await waitFor(() => p.session() && p.session().start, 'audio:start');
    p.mic.frames(30);
    p.command({ type: 'stop', id: 1, selection: null });
    assert.equal(p.mic.stopped, 1, 'the microphone is released at the stop');
    const result = await p.the('result', 1);
    assert.equal(result.report, 'No acute findings');
    const s = p.session();
    assert.deepEqual(s.problems, []);
    assert.deepEqual(s.chunks.map((c) => c.isLast), [false, true]);
    assert.ok(s.pcm.equals(pcmOf(p.mic.fed)));
  });

  // Knobs of the fake and what the dictation makes of them.
  const outcomes = [
    {
      name: 'a provider that never gets ready ends 26 s after the stop with nothing heard',
      knobs: { ready: 'never' },
      run: async (p) => {
        await waitFor(() => p.session() && p.session().start, 'audio:start');
        p.mic.frames(5);
        p.command({ type: 'stop', id: 1, selection: null });
        p.timers.advance(FINISH_WAIT_NOT_READY_MS - 1);
        await settle();
        assert.equal(p.events('error', 1).length, 0);
        p.timers.advance(1);
      },
      error: 'nothing-heard',
    },
    {
      name: 'a provider that never gets ready and is never stopped gives up as a connection error',
      knobs: { ready: 'never' },
      run: async (p) => {
        await waitFor(() => p.session() && p.session().start, 'audio:start');
        p.timers.advance(READY_TIMEOUT_MS);
      },
      error: 'connection',
    },
    { name: 'an unavailable provider', knobs: { ready: 'unavailable' }, run: async () => {}, error: 'connection' },
    {
      name: 'a disconnect mid-stream',
      knobs: { disconnectAfterChunks: 1 },
      run: async (p) => {
        await waitFor(() => p.phases(1).includes('listening'), 'listening');
        p.mic.frames(25);
      },
      error: 'connection',
    },
    { name: 'a second connect counts as a loss', knobs: { secondConnect: true }, run: async () => {}, error: 'connection' },
    {
      name: 'a refused realtime token means signed out',
      service: (s) => s.fail('realtimeToken', 401),
      run: async () => {},
      error: 'signed-out',
    },
    {
      name: 'a failed route reservation',
      service: (s) => s.fail('transcriptionRoutes', 503),
      run: async () => {},
      error: 'connection',
    },
    {
      name: 'a token request the service leaves unanswered times out as a connection error',
      service: (s) => s.delay('realtimeToken', 3000),
      run: async (p) => {
        await waitFor(() => service.count('realtimeToken') === 1, 'token request');
        p.timers.advance(SERVICE_TIMEOUT_MS);
      },
      error: 'connection',
    },
  ];
  for (const row of outcomes) {
    test(row.name, async () => {
      Object.assign(service.realtime, row.knobs || {});
      if (row.service) row.service(service);
      const p = page();
      p.command({ ...START, id: 1 });
      await row.run(p);
      const error = await p.the('error', 1);
      assert.equal(error.code, row.error);
      assert.equal(p.events('error', 1).length, 1, 'exactly one error');
      assert.equal(p.events('result', 1).length, 0);
      assert.equal(p.ctx.dictationRunning(), false);
      assert.ok(p.mediaDevices.requests.length === 0 || p.mic.stopped === p.mic.captures, 'the microphone is released');
      service.heal('realtimeToken');
      service.heal('transcriptionRoutes');
    });
  }

  test('an early end of the server does not end the dictation; segments within 3 s after the stop still count', async () => {
    service.realtime.earlyEnd = true;
    service.realtime.segments = ['no acute', 'findings'];
    const p = page();
    await listening(p);
    p.mic.frames(3);
    await settle();
    assert.equal(p.ctx.dictationRunning(), true);
    p.command({ type: 'stop', id: 1, selection: null });
    await waitFor(() => p.session().ended, 'last chunk');
    await settle();
    assert.equal(p.events('result', 1).length, 0, 'waits for the 3 s after the stop');
    p.timers.advance(FINISH_WAIT_EARLY_END_MS);
    const result = await p.the('result', 1);
    assert.equal(result.report, 'No acute findings');
  });
});

// Dictation 1 into the CT head template, stopped, its fill under way and
// answered after fillDelayMs.
async function fillingCtHead(fillDelayMs) {
  service.data.templates = reportTemplates();
  service.delay('dictationReports', fillDelayMs);
  const p = page();
  await listening(p, 1, { kind: 'radiology', templateId: 'tpl_ct_head' });
  p.mic.frames(1);
  p.command({ type: 'stop', id: 1, selection: null });
  await waitFor(() => service.count('dictationReports') === 1, 'the fill');
  return p;
}

describe('command order', () => {
  test('a stop for a start still in the queue takes effect as soon as it starts', async () => {
    const p = page();
    p.command({ type: 'prepare' });
    p.command({ ...START, id: 1 });
    p.command({ type: 'stop', id: 1, selection: null });
    const result = await p.the('result', 1);
    assert.equal(result.kind, 'report');
    assert.deepEqual(p.session().chunks.map((c) => c.isLast), [true]);
  });

  test('a cancel for a start still in the queue drops that start: no microphone, no socket, no event', async () => {
    const p = page();
    p.command({ type: 'prepare' });
    p.command({ ...START, id: 7 });
    p.command({ type: 'cancel', id: 7 });
    p.command({ ...START, id: 8 });
    await waitFor(() => p.phases(8).includes('listening'), 'listening 8');
    assert.deepEqual(p.events(undefined, 7), []);
    assert.equal(service.realtime.sessions.length, 1);
    assert.equal(p.mediaDevices.requests.length, 1);
    p.command({ type: 'cancel', id: 8 });
  });

  test('a cancel of the running dictation sends nothing and closes microphone and socket', async () => {
    const p = page();
    await listening(p);
    p.command({ type: 'cancel', id: 1 });
    await waitFor(() => p.session().closed, 'socket closed');
    assert.equal(p.mic.stopped, 1);
    assert.equal(p.ctx.dictationRunning(), false);
    await settle();
    assert.deepEqual(p.events('error', 1), []);
    assert.deepEqual(p.events('result', 1), []);
  });

  test('a template chosen while the report is being filled waits for that fill', async () => {
    const p = await fillingCtHead(200);
    p.command({ type: 'setTemplate', templateId: 'tpl_chest' });
    p.command({ type: 'newReport' });
    await waitFor(() => p.events('result').length === 2, 'two results');
    const [first, second] = p.events('result');
    assert.equal(first.id, 1);
    assert.deepEqual(first.template, { id: 'tpl_ct_head', name: 'CT head' });
    assert.deepEqual(second.template, { id: 'tpl_chest', name: 'Chest X-ray' });
    const fills = service.bodies('dictationReports');
    assert.match(fills[0].template, /^CT HEAD/);
    assert.equal(fills[1].dictation, 'no acute findings');
    assert.equal(fills[1].rules, 'Keep it short.');
    await waitFor(() => p.ctx.session.state.report === null, 'the new report empties the session after the re-fill');
  });
});

describe('pause and the cap', () => {
  test('paused before ready sends none of the paused audio; paused after it sends silence', async () => {
    service.realtime.readyDelayMs = 100;
    const p = page();
    p.command({ ...START, id: 1 });
    await waitFor(() => p.session() && p.session().start, 'audio:start');
    p.mic.frames(2);
    p.command({ type: 'pause', id: 1 });
    p.mic.frames(3, { keep: false });
    p.command({ type: 'resume', id: 1 });
    p.mic.frames(1);
    await waitFor(() => p.phases(1).includes('listening'), 'listening');
    p.command({ type: 'pause', id: 1 });
    p.mic.frames(2, { keep: false });
    p.command({ type: 'resume', id: 1 });
    p.command({ type: 'stop', id: 1, selection: null });
    await p.the('result', 1);
    const silence = new Int16Array(2 * WORKLET_FRAME);
    const expected = pcmOf([...p.mic.fed, silence]);
    assert.ok(p.session().pcm.equals(expected));
    assert.deepEqual(p.events('level', 1).at(-1).level, 0, 'a pause reports level 0');
  });

  test('paused time counts toward the cap', async () => {
    const p = page();
    await listening(p);
    p.command({ type: 'pause', id: 1 });
    p.timers.advance(CAP_MS - 1);
    await settle();
    assert.equal(p.events('cap', 1).length, 0);
    p.timers.advance(1);
    await settle();
    assert.deepEqual(p.events('cap', 1), [{ type: 'cap', id: 1 }]);
    p.command({ type: 'cancel', id: 1 });
  });
});

describe('what the transcript becomes', () => {
  const rows = [
    {
      name: 'with a selected text: an edit of it',
      stop: { selection: 'Left knee normal.' },
      check: (result) => {
        assert.equal(result.kind, 'edit');
        assert.equal(result.before, 'Left knee normal.');
        assert.equal(result.after, 'Left knee normal. (no acute findings)');
        assert.equal(result.summary, '1 line changed');
        assert.equal(result.instruction, 'no acute findings', 'what was said travels with the edit');
        assert.deepEqual(result.diff.at(-1), { text: '(no acute findings)', kind: 'added' });
        assert.equal(service.bodies('selectionEdits')[0].language, 'eng');
      },
    },
    {
      name: 'a spoken macro',
      segments: ['insert the normal chest please'],
      macros: [{ public_id: 'm1', name: 'Normal chest', section: 'findings', details: ['Lungs are clear.'] }],
      check: (result) => {
        assert.equal(result.kind, 'macro');
        assert.equal(result.name, 'Normal chest');
        assert.equal(result.text, 'Lungs are clear.');
        assert.deepEqual(Object.keys(result.timing), ['transcriptMs', 'totalMs']);
      },
    },
    { name: 'nothing said', segments: [], error: 'nothing-heard' },
    {
      name: 'a failing edit',
      stop: { selection: 'Left knee normal.' },
      service: (s) => s.fail('selectionEdits', 500),
      error: 'edit-failed',
    },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      if (row.segments) service.realtime.segments = row.segments;
      if (row.macros) service.data.macros = row.macros;
      if (row.service) row.service(service);
      const p = page();
      await listening(p);
      p.mic.frames(1);
      p.command({ type: 'stop', id: 1, selection: null, ...row.stop });
      if (row.error) {
        assert.equal((await p.the('error', 1)).code, row.error);
      } else {
        row.check(await p.the('result', 1));
      }
      service.heal('selectionEdits');
    });
  }

  test('a report counts the values the service marked for checking and leaves the marks out', async () => {
    service.data.templates = reportTemplates();
    service.data.fillAnswer = () => ({ report: 'FINDINGS: 12 mm nodule [verify]\nIMPRESSION: follow up in \\[verify\\] 6 months' });
    try {
      const p = page();
      await listening(p, 1, { kind: 'radiology', templateId: 'tpl_ct_head' });
      p.mic.frames(1);
      p.command({ type: 'stop', id: 1, selection: null });
      const result = await p.the('result', 1);
      assert.equal(result.report, 'FINDINGS: 12 mm nodule\nIMPRESSION: follow up in 6 months');
      assert.equal(result.verifyCount, 2);
    } finally {
      service.data.fillAnswer = null;
    }
  });

  test('a templated report is saved, and the saved event names it', async () => {
    service.data.templates = reportTemplates();
    const p = page();
    await listening(p, 1, { kind: 'radiology', templateId: 'tpl_ct_head' });
    p.mic.frames(1);
    p.command({ type: 'stop', id: 1, selection: null });
    const result = await p.the('result', 1);
    assert.equal(result.report, 'report: no acute findings');
    const saved = await p.the('saved', 1);
    assert.equal(saved.ok, true);
    assert.match(saved.visitId, /^rep_/);
    assert.equal(service.bodies('dictatedReports')[0].templatePublicId, 'tpl_ct_head');
  });

  test('a fill the service leaves unanswered fails, and the next dictation still runs', async () => {
    const p = await fillingCtHead(3000);
    p.command({ ...START, id: 2 });
    p.timers.advance(SLOW_REQUEST_TIMEOUT_MS);
    assert.equal((await p.the('error', 1)).code, 'fill-failed');
    await waitFor(() => p.phases(2).includes('listening'), 'the next dictation');
    p.command({ type: 'cancel', id: 2 });
    service.heal('dictationReports');
  });

  test('an account without dictation templates for the kind gets no-templates and no microphone', async () => {
    const p = page();
    p.command({ ...START, id: 1, kind: 'radiology', templateId: null });
    assert.equal((await p.the('error', 1)).code, 'no-templates');
    assert.equal(p.mediaDevices.requests.length, 0);
  });
});

describe('style and the report in the web app', () => {
  test('a style is sent, saved to the account, and put back when the save fails', async () => {
    const p = page();
    p.command({ type: 'setStyle', style: 'verbatim' });
    p.command({ type: 'setStyle', style: 'loud' });
    await waitFor(() => service.data.me.preferences.dictationStyle === 'verbatim', 'saved');
    service.fail('preferences', 500);
    p.command({ type: 'setStyle', style: 'smart' });
    await waitFor(() => p.events('style').length === 3, 'three style events');
    assert.deepEqual(p.events('style'), [
      { type: 'style', style: 'verbatim' },
      { type: 'style', style: 'smart' },
      { type: 'style', style: 'verbatim', error: 'not-saved' },
    ]);
    assert.equal(p.ctx.session.style, 'verbatim');
    service.heal('preferences');
  });

  // A page whose router takes the pushed path, or not; history that throws.
  function routerPage({ shows, throws }) {
    const loads = [];
    const pushed = [];
    let popstates = 0;
    const win = {
      history: { pushState: (s, t, path) => (throws ? (() => { throw new Error('denied'); })() : pushed.push(path)) },
      PopStateEvent: class { constructor(type) { this.type = type; } },
      dispatchEvent: (e) => (popstates += e.type === 'popstate' ? 1 : 0),
      document: { querySelector: (q) => (shows && q === '[data-testid="visit-dictated-report"]' ? {} : null) },
      location: { assign: (path) => loads.push(path) },
    };
    return { win, loads, pushed, popstates: () => popstates };
  }
  const rows = [
    { name: 'the router shows the report: no load', shows: true, loads: [] },
    { name: 'the router shows nothing within 4 s: the path is loaded', shows: false, loads: ['/visits/rep%2F1'] },
    { name: 'history refuses the push: the path is loaded at once', throws: true, loads: ['/visits/rep%2F1'] },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const p = page();
      const router = routerPage(row);
      p.ctx.win = router.win;
      p.command({ type: 'openReport', visitId: 'rep/1', guard: 'g-1' });
      await settle();
      assert.deepEqual(router.win.__mivoPttHeldGuard, { visitId: 'rep/1', guard: 'g-1' });
      if (!row.throws) {
        assert.deepEqual(router.pushed, ['/visits/rep%2F1']);
        assert.equal(router.popstates(), 1);
        assert.deepEqual(router.loads, []);
      }
      p.timers.advance(4000);
      assert.deepEqual(router.loads, row.loads);
    });
  }
});
