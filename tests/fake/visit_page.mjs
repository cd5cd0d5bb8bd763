// The fake web app's visit object, window.__mivoDesktopVisit (version 1), as the
// page engine's visit runner drives it. It records with the page's own
// microphone (or the stream the engine hands it), counting the samples and the
// level of what it records; stop uploads the recording to the service (create
// the visit, then its recording) and note reads the visit back.
//
// `installFakeVisit` is self-contained: the fake web app inlines its source into
// its pages, node tests call it with a stand-in window. config:
//   apiBase     the service's origin (credentialed requests)
//   knobsPath   GET: the test's knobs, read at every step (see webapp.mjs)
//   recordPath  POST: one record per call and per second of recording
export function installFakeVisit(win, config) {
  const SHARED_IDS = ['default', 'communications'];
  const captures = new Map();
  let nextCapture = 0;
  let microphone = null;
  let noteLanguage = null;

  const wait = (ms) => new Promise((resolve) => win.setTimeout(resolve, ms));
  const record = (op, details) => {
    const body = JSON.stringify({ op, ...details, at: Date.now() });
    return Promise.resolve()
      .then(() => win.fetch(config.recordPath, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body, cache: 'no-store' }))
      .catch(() => {});
  };
  const knobs = async () => {
    try {
      const response = await win.fetch(config.knobsPath, { cache: 'no-store' });
      return (await response.json()) || {};
    } catch {
      return {};
    }
  };
  const service = async (path, { method = 'GET', body } = {}) => {
    const init = { method, credentials: 'include', cache: 'no-store', headers: { Accept: 'application/json' } };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const response = await win.fetch(config.apiBase + path, init);
    if (!response.ok) throw new Error(response.status === 401 ? 'signed-out' : `service ${response.status}`);
    const text = await response.text();
    return text ? JSON.parse(text) : null;
  };
  const stopStream = (stream) => {
    try {
      for (const track of stream.getTracks()) track.stop();
    } catch {
      // gone
    }
  };

  // Counts what the recording holds: samples (none while paused) and level.
  function meter(capture) {
    const Context = win.AudioContext || win.webkitAudioContext;
    const context = new Context();
    const source = context.createMediaStreamSource(capture.stream);
    const node = context.createScriptProcessor(4096, 1, 1);
    const mute = context.createGain();
    mute.gain.value = 0;
    capture.sampleRate = context.sampleRate;
    node.onaudioprocess = (event) => {
      if (capture.paused || capture.closed) return;
      const data = event.inputBuffer.getChannelData(0);
      capture.samples += data.length;
      for (let i = 0; i < data.length; i += 1) {
        const value = Math.abs(data[i]);
        capture.sumSquares += value * value;
        if (value > capture.peak) capture.peak = value;
      }
    };
    source.connect(node);
    node.connect(mute);
    mute.connect(context.destination);
    const timer = win.setInterval(() => record('level', counts(capture)), 1000);
    return () => {
      win.clearInterval(timer);
      try {
        node.disconnect();
        source.disconnect();
      } catch {
        // already
      }
      Promise.resolve()
        .then(() => context.close())
        .catch(() => {});
    };
  }

  function counts(capture) {
    const level = capture.samples ? Math.sqrt(capture.sumSquares / capture.samples) : 0;
    return { capture: capture.id, samples: capture.samples, sampleRate: capture.sampleRate, level, peak: capture.peak };
  }

  // Ends the recording; the page's own microphone is released.
  function close(capture) {
    if (capture.closed) return;
    capture.closed = true;
    if (capture.stopMeter) capture.stopMeter();
    if (capture.own) {
      stopStream(capture.stream);
      record('microphone', { capture: capture.id, state: 'released' });
    }
  }

  async function openOwn(id) {
    const devices = win.navigator.mediaDevices;
    if (id && !SHARED_IDS.includes(id)) {
      try {
        return { stream: await devices.getUserMedia({ audio: { deviceId: { exact: id } } }), fellBack: false };
      } catch {
        return { stream: await devices.getUserMedia({ audio: true }), fellBack: true };
      }
    }
    return { stream: await devices.getUserMedia({ audio: id ? { deviceId: { ideal: id } } : true }), fellBack: false };
  }

  function find(id) {
    const capture = captures.get(id);
    if (!capture) throw new Error('failed');
    return capture;
  }

  async function upload(capture, summary) {
    let attempt = 0;
    for (;;) {
      const k = await knobs();
      attempt += 1;
      capture.upload = { state: 'uploading' };
      try {
        if (k.uploadGiveUp) {
          capture.upload = { state: 'failed' };
          record('upload', { capture: capture.id, attempt, state: 'failed' });
          return;
        }
        if (attempt <= (k.uploadRetries || 0)) throw new Error('offline');
        if (!capture.visitId) capture.visitId = (await service('/api/v2/visits', { method: 'POST', body: summary.visit })).public_id;
        await service(`/api/v2/visits/${encodeURIComponent(capture.visitId)}/recording`, { method: 'PUT', body: summary.recording });
        capture.upload = { state: 'done', visitId: capture.visitId };
        record('upload', { capture: capture.id, attempt, state: 'done', visitId: capture.visitId });
        return;
      } catch {
        capture.upload = { state: 'failed', retrying: true };
        record('upload', { capture: capture.id, attempt, state: 'retrying' });
        await wait(typeof k.uploadRetryMs === 'number' ? k.uploadRetryMs : 1000);
      }
    }
  }

  const visit = {
    version: 1,
    async setup() {
      const k = await knobs();
      record('setup', {});
      let signedIn = false;
      try {
        await service('/api/v2/me');
        signedIn = true;
      } catch {
        signedIn = false;
      }
      let devices = [];
      try {
        devices = (await win.navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput');
      } catch {
        devices = [];
      }
      return {
        signedIn,
        templates: k.templates || [],
        template: k.template ?? null,
        microphones: devices
          .filter((d) => d.deviceId && !SHARED_IDS.includes(d.deviceId))
          .map((d, i) => ({ id: d.deviceId, label: d.label || `Microphone ${i + 1}` })),
        microphone,
        noteLanguages: k.noteLanguages || [],
        noteLanguage: noteLanguage ?? k.noteLanguage ?? null,
        consent: k.consent === true,
      };
    },
    setMicrophone(id) {
      microphone = typeof id === 'string' && id ? id : null;
      record('setMicrophone', { microphone });
    },
    async setNoteLanguage(language) {
      const k = await knobs();
      const known = (k.noteLanguages || []).some((l) => l.id === language);
      if (known) noteLanguage = language;
      record('setNoteLanguage', { noteLanguage: language, ok: known });
      return known;
    },
    async start(options = {}) {
      const k = await knobs();
      const given = options.stream || null;
      record('start', { microphone: options.microphone ?? null, stream: given ? 'engine' : 'page' });
      if (k.startNever) return new Promise(() => {});
      if (k.startDelayMs) await wait(k.startDelayMs);
      if (k.startError) throw new Error(k.startError);
      let stream = given;
      let fellBack = false;
      if (!stream) {
        const opened = await openOwn(options.microphone || microphone);
        stream = opened.stream;
        fellBack = opened.fellBack;
      }
      nextCapture += 1;
      const capture = { id: `capture-${nextCapture}`, stream, own: !given, paused: false, closed: false, samples: 0, sumSquares: 0, peak: 0, sampleRate: 0, startedAt: Date.now(), upload: null, visitId: null };
      captures.set(capture.id, capture);
      if (capture.own) {
        const [track] = stream.getAudioTracks ? stream.getAudioTracks() : stream.getTracks();
        record('microphone', { capture: capture.id, state: 'open', label: track ? track.label : '' });
      }
      capture.stopMeter = meter(capture);
      record('recording', { capture: capture.id, fellBack });
      if (typeof k.reloadAfterMs === 'number') {
        win.setTimeout(() => {
          if (capture.closed) return;
          record('reload', { capture: capture.id }).then(() => win.location.reload());
        }, k.reloadAfterMs);
      }
      return { id: capture.id, stream, fellBack };
    },
    pause(id) {
      find(id).paused = true;
      record('pause', { capture: id });
    },
    resume(id) {
      find(id).paused = false;
      record('resume', { capture: id });
    },
    async stop(id, options = {}) {
      const capture = find(id);
      close(capture);
      const summary = counts(capture);
      record('stop', { ...summary, template: options.template ?? null, consent: options.consent ?? null, examination: options.examination ?? null });
      const durationMs = capture.sampleRate ? Math.round((capture.samples / capture.sampleRate) * 1000) : 0;
      const visitBody = { template: options.template ?? null, consent: options.consent === true, examination: options.examination ?? null, noteLanguage };
      const recordingBody = { samples: capture.samples, sampleRate: capture.sampleRate, durationMs, level: summary.level };
      capture.upload = { state: 'uploading' };
      upload(capture, { visit: visitBody, recording: recordingBody });
    },
    discard(id) {
      const capture = captures.get(id);
      record('discard', { capture: id, known: Boolean(capture) });
      if (!capture) return;
      close(capture);
      captures.delete(id);
    },
    upload(id) {
      const capture = captures.get(id);
      return capture && capture.upload ? { ...capture.upload } : { state: 'unknown' };
    },
    async note(visitId) {
      const found = await service(`/api/v2/visits/${encodeURIComponent(visitId)}`);
      record('note', { visitId, status: found && found.status });
      if (!found || found.status === 'Failed') return { failed: true };
      if (found.status !== 'Ready') return { ready: false, verifyCount: 0, text: '', title: '' };
      const raw = typeof found.result === 'string' ? found.result : '';
      const marker = /[ \t]*\\?\[verify\\?\]/gi;
      return { ready: true, verifyCount: (raw.match(marker) || []).length, text: raw.replace(marker, ''), title: found.title || '' };
    },
  };
  win.__mivoDesktopVisit = Object.freeze(visit);
  return visit;
}
