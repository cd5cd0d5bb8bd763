// Stand-ins for the visit runner's tests: Web Audio nodes that record how they
// are wired and scheduled, a page visit object that records its calls and
// answers from a script, and a manual clock for the runner's polls.
import { manualTimers, memoryStorage } from './helpers.mjs';
import { createVisitRunner } from '../src/visit/runner.js';

export function fakeStream(label = 'stream') {
  const track = { stopped: false, stop() { this.stopped = true; } };
  return { label, track, getTracks: () => [track], get stopped() { return track.stopped; } };
}

// An AudioContext whose clock the test sets (context.currentTime).
export function fakeAudioContexts() {
  const contexts = [];
  class Node {
    constructor(kind, context) {
      this.kind = kind;
      this.context = context;
      this.outputs = [];
    }
    connect(target) {
      this.outputs.push(target);
      return target;
    }
    disconnect() {
      this.outputs = [];
    }
  }
  class Context {
    constructor(options = {}) {
      this.options = options;
      this.sampleRate = options.sampleRate || 48000;
      this.processors = [];
      this.currentTime = 0;
      this.state = 'running';
      this.destination = new Node('speakers', this);
      this.sources = [];
      contexts.push(this);
    }
    createMediaStreamDestination() {
      const node = new Node('output', this);
      node.stream = fakeStream('mixed');
      return node;
    }
    createGain() {
      const node = new Node('gain', this);
      node.gain = { value: 1 };
      return node;
    }
    createDelay(max) {
      const node = new Node('delay', this);
      node.maxDelayTime = max;
      node.delayTime = { value: 0 };
      return node;
    }
    createMediaStreamSource(stream) {
      const node = new Node('microphone', this);
      node.stream = stream;
      return node;
    }
    createBuffer(channels, length, rate) {
      if (!(rate >= 3000)) throw new RangeError('rate');
      const data = new Float32Array(length);
      return { length, sampleRate: rate, duration: length / rate, data, copyToChannel: (samples) => data.set(samples) };
    }
    createBufferSource() {
      const node = new Node('source', this);
      node.start = (at = 0) => {
        node.startedAt = at;
        this.sources.push(node);
      };
      node.stop = () => {
        node.stopped = true;
      };
      return node;
    }
    createScriptProcessor(size) {
      const node = new Node('processor', this);
      node.bufferSize = size;
      this.processors.push(node);
      return node;
    }
    // Hands each connected script processor one buffer of these samples.
    process(samples) {
      const data = Float32Array.from(samples);
      for (const node of this.processors) if (node.onaudioprocess) node.onaudioprocess({ inputBuffer: { getChannelData: () => data } });
    }
    createAnalyser() {
      const node = new Node('analyser', this);
      node.fftSize = 1024;
      node.getFloatTimeDomainData = (out) => out.fill(0.25);
      return node;
    }
    async decodeAudioData() {
      return { length: 24000, sampleRate: 24000 };
    }
    suspend() {
      this.state = 'suspended';
      return Promise.resolve();
    }
    resume() {
      this.state = 'running';
      return Promise.resolve();
    }
    close() {
      this.state = 'closed';
      return Promise.resolve();
    }
  }
  return { AudioContext: Context, contexts };
}

// The page's visit object. `script` answers: setup (value or function), start
// (function of the options), uploads and notes (lists whose last entry
// repeats; an Error entry is thrown), and errors per operation.
export function fakeVisitObject(script = {}) {
  const calls = [];
  let captures = 0;
  const answer = (list, fallback) => {
    const next = list && list.length ? (list.length > 1 ? list.shift() : list[0]) : fallback;
    if (next instanceof Error) throw next;
    return next;
  };
  const failing = (name) => {
    if (script.fail && script.fail[name]) throw script.fail[name];
  };
  const visit = {
    version: 1,
    calls,
    streams: [],
    called: (name) => calls.filter((c) => c[0] === name),
    async setup() {
      calls.push(['setup']);
      failing('setup');
      return typeof script.setup === 'function' ? script.setup() : (script.setup ?? { signedIn: true, consent: true });
    },
    setMicrophone(id) {
      calls.push(['setMicrophone', id]);
      failing('setMicrophone');
    },
    async setNoteLanguage(language) {
      calls.push(['setNoteLanguage', language]);
      failing('setNoteLanguage');
      return script.noteLanguageOk ?? true;
    },
    async start(options) {
      calls.push(['start', options]);
      failing('start');
      if (script.start) return script.start(options);
      const stream = fakeStream('page');
      visit.streams.push(stream);
      return { id: `cap-${++captures}`, stream, fellBack: script.fellBack === true };
    },
    async pause(capture) {
      calls.push(['pause', capture]);
      failing('pause');
    },
    async resume(capture) {
      calls.push(['resume', capture]);
      failing('resume');
    },
    async stop(capture, options) {
      calls.push(['stop', capture, options]);
      failing('stop');
    },
    async discard(capture) {
      calls.push(['discard', capture]);
      failing('discard');
    },
    upload(capture) {
      calls.push(['upload', capture]);
      return answer(script.uploads, { state: 'done', visitId: `visit-${capture}` });
    },
    async note(visitId) {
      calls.push(['note', visitId]);
      return answer(script.notes, { ready: true, verifyCount: 0, text: `Note of ${visitId}`, title: 'Visit' });
    },
  };
  return visit;
}

export const flush = () => new Promise((resolve) => setImmediate(resolve));

// The runner's world: events sent, the clock, media devices, audio.
export function visitWorld() {
  const timers = manualTimers(1_000_000);
  const audio = { ...fakeAudioContexts(), setInterval: timers.setInterval, clearInterval: timers.clearInterval };
  const events = [];
  return {
    timers,
    audio,
    events,
    send: (event) => events.push(event),
    of: (type) => events.filter((e) => e.type === type),
    // "visitState:recording", "visitError:busy", "visitNote" per event, levels left out.
    trail: (id) =>
      events
        .filter((e) => e.type !== 'level' && (id === undefined || e.id === id))
        .map((e) => (e.type === 'visitState' ? `${e.phase}` : e.type === 'visitError' ? `error:${e.code}` : e.type)),
    // Advances the clock in steps, letting the runner's continuations run.
    async pass(ms, step = 100) {
      for (let t = 0; t < ms; t += step) {
        timers.advance(Math.min(step, ms - t));
        await flush();
      }
      await flush();
    },
  };
}

// A runner in that world, driving `visit` (or what a function of none gives)
// with `devices`.
export function runnerIn(world, visit, devices, storage = memoryStorage()) {
  return createVisitRunner({
    send: world.send,
    visitObject: typeof visit === 'function' ? visit : () => visit,
    mediaDevices: devices,
    storage,
    audio: world.audio,
    setTimeout: world.timers.setTimeout,
    now: world.timers.now,
    interfaceLanguage: () => storage.getItem('i18nextLng'),
  });
}
