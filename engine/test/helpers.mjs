// Shared by the engine tests: the fake service's life in a test file, a
// recording page-command channel, a manual clock for the engine's timers, and a
// wait for asynchronous outcomes (I/O, not time).
import { before, after, beforeEach } from 'node:test';
import { startFakeService, defaultData } from '../../tests/fake/service.mjs';

// Starts the fake service before the file's tests (handing it to `started`)
// and closes it after them. Before each test it gets fresh data and an empty
// request log, then `reset` puts the file's own switches back.
export function useFakeService({ started, reset = () => {} }) {
  let service = null;
  before(async () => {
    service = await startFakeService();
    started(service);
  });
  after(() => service.close());
  beforeEach(() => {
    service.data = defaultData();
    service.requests.length = 0;
    service.realtime.reset();
    reset(service);
  });
}

export function recordingChannel() {
  const calls = [];
  const waiters = [];
  const channel = {
    calls,
    invoke(command, args) {
      calls.push({ command, args });
      for (const w of waiters.splice(0)) w();
      return Promise.resolve(null);
    },
    listen() {
      return Promise.resolve(() => {});
    },
    events: (type) => calls.filter((c) => c.command === 'ptt_event' && (!type || c.args.event.type === type)).map((c) => c.args.event),
    replies: (command) => calls.filter((c) => c.command === command).map((c) => c.args.event),
  };
  return channel;
}

export async function waitFor(check, what = 'condition') {
  for (let i = 0; i < 400; i += 1) {
    const value = check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  throw new Error(`gave up waiting for ${what}`);
}

export async function replyFor(channel, command, id) {
  return waitFor(() => channel.replies(command).find((r) => r.id === id), `${command} ${id}`);
}

export { manualTimers } from '../../tests/js/support/manual_timers.mjs';

export function memoryStorage(initial = {}) {
  const map = new Map(Object.entries(initial));
  return {
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    removeItem: (k) => map.delete(k),
  };
}

export function domError(name) {
  const error = new Error(name);
  error.name = name;
  return error;
}

// A media-devices stand-in: devices listed, and getUserMedia that fails for the
// ids in `missing` with the given error name.
export function fakeMediaDevices({ devices = [], missing = {}, deny = null } = {}) {
  const requests = [];
  const listeners = {};
  return {
    requests,
    async enumerateDevices() {
      return devices;
    },
    async getUserMedia(constraints) {
      requests.push(constraints);
      if (deny) throw domError(deny);
      const wanted = constraints.audio.deviceId && constraints.audio.deviceId.exact;
      if (wanted && missing[wanted]) throw domError(missing[wanted]);
      const track = { stopped: false, stop() { this.stopped = true; } };
      return { track, getTracks: () => [track] };
    },
    addEventListener(name, fn) {
      listeners[name] = fn;
    },
    fire(name) {
      listeners[name]?.();
    },
  };
}

// An AudioContext stand-in whose analyser reports the given samples.
export function fakeAudio(samples, timers) {
  const contexts = [];
  class Context {
    constructor() {
      this.closed = false;
      contexts.push(this);
    }
    createMediaStreamSource() {
      return { connect() {}, disconnect() {} };
    }
    createAnalyser() {
      return {
        fftSize: 2048,
        getFloatTimeDomainData(out) {
          for (let i = 0; i < out.length; i += 1) out[i] = samples[i % samples.length];
        },
      };
    }
    close() {
      this.closed = true;
      return Promise.resolve();
    }
  }
  return { AudioContext: Context, contexts, setInterval: timers.setInterval, clearInterval: timers.clearInterval };
}
