// RealtimeDictation: one dictation streamed to the realtime transcription
// socket. It opens the microphone, captures PCM, reserves a route, sends the
// audio in chunks once the provider is ready and resolves `done` with the
// transcript text, or rejects it with a DictationError.
import { SOCKET_MESSAGES as M } from './routes.js';
import { ApiError } from './api.js';
import { CarryBuffer, PcmChunkStore, PreReadyBuffer, frameRms } from './capture.js';
import { LEVEL_INTERVAL_MS } from './microphones.js';

export const CAP_MS = 600000;
export const FINISH_WAIT_MS = 22000;
export const FINISH_WAIT_EARLY_END_MS = 3000;
export const FINISH_WAIT_NOT_READY_MS = 26000;
// Every step that waits on the service gives up after this long and fails as a
// connection error, so a silent service cannot hold the microphone.
export const SERVICE_TIMEOUT_MS = 15000;
export const READY_TIMEOUT_MS = 30000;

export class DictationError extends Error {
  constructor(code) {
    super(`dictation failed: ${code}`);
    this.name = 'DictationError';
    this.code = code;
  }
}

const PERMISSION_ERRORS = new Set(['NotAllowedError', 'PermissionDeniedError', 'SecurityError']);
const words = (text) => String(text || '').split(/\s+/).filter(Boolean);

// The transcript at the end: the final segments and the server's raw text.
export function mergeTranscript(segments, raw) {
  const rawWords = words(raw);
  if (!rawWords.length) return segments.slice();
  if (!segments.length) return [String(raw)];
  const segmentWords = words(segments.join(' '));
  const isPrefix = segmentWords.length <= rawWords.length && segmentWords.every((w, i) => w === rawWords[i]);
  if (isPrefix) {
    const rest = rawWords.slice(segmentWords.length);
    return rest.length ? [...segments, rest.join(' ')] : segments.slice();
  }
  return rawWords.length > segmentWords.length ? [String(raw)] : segments.slice();
}

export function transcriptText(segments) {
  return segments.join(' ').replace(/\s+/g, ' ').trim();
}

export class RealtimeDictation {
  // deps: io, api {realtimeToken, route}, config {socketUrl, socketPath, routing},
  // openStream () -> {stream}, capture (stream, onFrame) -> {stop}, stopStream,
  // online () -> bool, setTimeout, clearTimeout, now.
  // options: language (a promise of the code), email, handlers {listening, level, cap}.
  constructor(deps, { language, email = '', handlers = {} }) {
    this.deps = deps;
    this.language = Promise.resolve(language);
    this.email = email;
    this.handlers = handlers;
    this.socket = null;
    this.stream = null;
    this.capture = null;
    this.store = new PcmChunkStore();
    this.preReady = new PreReadyBuffer();
    this.carry = new CarryBuffer();
    this.segments = [];
    this.stopping = false;
    this.serverEndedEarly = false;
    this.finished = false;
    this.paused = false;
    this.listening = false;
    this.connected = false;
    this.timers = { finish: null, cap: null, ready: null, connect: null };
    this.peak = 0;
    this.lastLevelAt = null;
    this.done = new Promise((resolve, reject) => {
      this.resolveDone = resolve;
      this.rejectDone = reject;
    });
    this.done.catch(() => {});
  }

  start() {
    this.run().catch((error) => this.fail(error instanceof DictationError ? error.code : 'connection'));
    return this.done;
  }

  // The service steps each have their own time-out; a time-out is a connection error.
  withTimeout(promise, code) {
    return new Promise((resolve, reject) => {
      const timer = this.deps.setTimeout(() => reject(new DictationError('connection')), SERVICE_TIMEOUT_MS);
      promise.then(
        (value) => {
          this.deps.clearTimeout(timer);
          resolve(value);
        },
        (error) => {
          this.deps.clearTimeout(timer);
          reject(error instanceof DictationError ? error : new DictationError(code(error)));
        },
      );
    });
  }

  async run() {
    if (this.deps.online && !this.deps.online()) throw new DictationError('offline');
    let opened;
    try {
      opened = await this.deps.openStream();
    } catch (error) {
      throw new DictationError(PERMISSION_ERRORS.has(error && error.name) ? 'permission' : 'microphone');
    }
    if (this.finished || this.stopping) {
      this.deps.stopStream(opened.stream);
      if (this.finished) return;
    } else {
      this.stream = opened.stream;
      const capture = await this.deps.capture(opened.stream, (frame) => this.onFrame(frame));
      if (this.finished || this.stopping) capture.stop();
      else this.capture = capture;
    }
    if (this.finished) return;
    const token = await this.withTimeout(this.deps.api.realtimeToken(), (e) => (e instanceof ApiError ? 'signed-out' : 'connection'));
    if (this.finished) return;
    const route = this.deps.config.routing ? await this.withTimeout(this.deps.api.route(), () => 'connection') : null;
    if (this.finished) return;
    const language = await this.language;
    if (this.finished) return;
    this.language = language;
    this.openSocket(token, route);
  }

  openSocket(token, route) {
    const { config, io } = this.deps;
    const auth = { nativeSessionToken: token };
    if (route) auth.reservationId = route.reservationId;
    const socket = io(config.socketUrl, {
      path: route ? route.path : config.socketPath,
      auth,
      withCredentials: true,
      forceNew: true,
      reconnection: false,
    });
    this.socket = socket;
    this.timers.connect = this.deps.setTimeout(() => this.lost(), SERVICE_TIMEOUT_MS);
    socket.on(M.connect, () => {
      if (this.connected) {
        this.lost();
        return;
      }
      this.connected = true;
      this.clearTimer('connect');
      const start = { inputLanguage: this.language };
      if (this.email) start.userEmail = this.email;
      start.transcriptionProvider = this.language === 'eng' ? 'deepgram' : 'openai';
      start.postProcessing = false;
      socket.emit(M.audioStart, start);
      if (!this.stopping) this.timers.ready = this.deps.setTimeout(() => this.lost(), READY_TIMEOUT_MS);
    });
    socket.on(M.providerReady, () => this.onReady());
    socket.on(M.transcriptCompleted, (message) => {
      if (this.finished) return;
      const text = message && typeof message.transcription === 'string' ? message.transcription : '';
      if (text) this.segments.push(text);
      if (this.stopping && this.serverEndedEarly) this.armFinish(FINISH_WAIT_EARLY_END_MS);
    });
    socket.on(M.transcriptEnd, (message) => {
      if (this.finished) return;
      if (!this.stopping) {
        this.serverEndedEarly = true;
        return;
      }
      const raw = message && typeof message.rawTranscription === 'string' ? message.rawTranscription : '';
      this.segments = mergeTranscript(this.segments, raw);
      this.finish();
    });
    for (const name of [M.connectError, M.error, M.providerUnavailable, M.disconnect]) socket.on(name, () => this.lost());
  }

  onReady() {
    if (this.finished || this.listening) return;
    this.listening = true;
    this.clearTimer('ready');
    for (const frame of this.preReady.takeAll()) this.toStore(frame);
    if (this.stopping) {
      this.sendLast();
      this.armFinish(this.serverEndedEarly ? FINISH_WAIT_EARLY_END_MS : FINISH_WAIT_MS);
      return;
    }
    if (this.handlers.listening) this.handlers.listening();
    // The cap runs while paused too: a paused dictation still holds the
    // microphone and the socket.
    this.timers.cap = this.deps.setTimeout(() => {
      this.timers.cap = null;
      if (!this.finished && this.handlers.cap) this.handlers.cap();
    }, CAP_MS);
  }

  onFrame(frame) {
    if (this.finished || this.stopping) return;
    if (!this.paused) {
      this.carry.push(frame);
      this.level(frame);
    }
    if (!this.listening) {
      if (!this.paused) this.preReady.push(frame);
      return;
    }
    this.toStore(this.paused ? new Int16Array(frame.length) : frame);
  }

  toStore(frame) {
    if (this.store.push(frame)) this.emitChunk(false);
  }

  emitChunk(isLast) {
    const body = this.store.take();
    if (this.socket) this.socket.emit(M.audioChunk, { body: body.buffer, isLast });
  }

  sendLast() {
    this.emitChunk(true);
  }

  level(frame) {
    this.peak = Math.max(this.peak, frameRms(frame));
    const now = this.deps.now();
    if (this.lastLevelAt !== null && now - this.lastLevelAt < LEVEL_INTERVAL_MS) return;
    this.lastLevelAt = now;
    const peak = this.peak;
    this.peak = 0;
    if (this.handlers.level) this.handlers.level(Math.min(1, Math.sqrt(peak / 0.25)));
  }

  releaseInput() {
    if (this.capture) this.capture.stop();
    this.capture = null;
    if (this.stream) this.deps.stopStream(this.stream);
    this.stream = null;
  }

  stop() {
    if (this.stopping || this.finished) return;
    this.stopping = true;
    this.clearTimer('cap');
    this.clearTimer('ready');
    if (!this.listening) {
      this.releaseInput();
      this.armFinish(FINISH_WAIT_NOT_READY_MS);
      return;
    }
    this.sendLast();
    this.releaseInput();
    this.armFinish(this.serverEndedEarly ? FINISH_WAIT_EARLY_END_MS : FINISH_WAIT_MS);
  }

  pause() {
    if (this.stopping || this.finished || this.paused) return;
    this.paused = true;
    if (this.handlers.level) this.handlers.level(0);
  }

  resume() {
    if (this.stopping || this.finished) return;
    this.paused = false;
  }

  armFinish(ms) {
    this.clearTimer('finish');
    this.timers.finish = this.deps.setTimeout(() => this.finish(), ms);
  }

  clearTimer(name) {
    if (this.timers[name] !== null) this.deps.clearTimeout(this.timers[name]);
    this.timers[name] = null;
  }

  lost() {
    if (this.finished) return;
    if (this.stopping && this.segments.length) this.finish();
    else this.fail('connection');
  }

  cleanUp() {
    this.finished = true;
    for (const name of Object.keys(this.timers)) this.clearTimer(name);
    this.releaseInput();
    this.store.take();
    this.preReady.takeAll();
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      socket.removeAllListeners();
      socket.disconnect();
    }
  }

  finish() {
    if (this.finished) return;
    this.cleanUp();
    this.resolveDone(transcriptText(this.segments));
  }

  fail(code) {
    if (this.finished) return;
    this.cleanUp();
    this.rejectDone(new DictationError(code));
  }

  cancel() {
    this.fail('connection');
  }

  // For a visit that continues this dictation: its stream and what was said.
  handOver() {
    const stream = this.stream;
    this.stream = null;
    const carried = this.carry.take();
    this.cancel();
    return { stream, carried };
  }
}

