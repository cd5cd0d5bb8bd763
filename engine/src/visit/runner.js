// VisitRunner: turns the native side's visit commands into calls on the web
// page's own visit object (window.__mivoDesktopVisit, version 1), adds the call
// audio, follows the upload and the writing of the note, and reports every step
// as a visit event.
//
// Each visit the runner starts has a run of its own, looked up by its id: a
// discard ends only that visit's work, and a new visit leaves the upload and
// note of an earlier one running.
import { DICTATION_PROCESSING, openMicrophone, startLevelMeter, stopStream, storedMicrophone } from '../microphones.js';
import { CarriedSplice } from './splice.js';
import { SystemAudioFeed } from './system_audio.js';
import { audioFileStream } from './test_audio.js';

export const UPLOAD_POLL_MS = 1000;
export const UNKNOWN_LIMIT = 30;
export const NOTE_POLL_MS = 2000;
export const NOTE_WAIT_MS = 20 * 60 * 1000;
// Ids discarded before their start arrived (the start still queued).
const REMEMBERED_DISCARDS = 32;

const AUDIO_KINDS = new Set(['inPerson', 'virtual', 'phone']);
// In person the page opens the microphone itself.
export const VISIT_PROCESSING = Object.freeze({
  virtual: Object.freeze({ channelCount: 1, echoCancellation: false, noiseSuppression: true, autoGainControl: false }),
  phone: Object.freeze({ channelCount: 1, echoCancellation: false, noiseSuppression: true, autoGainControl: true }),
});

const PERMISSION_ERRORS = new Set(['NotAllowedError', 'PermissionDeniedError', 'SecurityError']);
const MICROPHONE_ERRORS = new Set(['NotFoundError', 'OverconstrainedError']);
const WORD_ERRORS = new Set(['signed-out', 'storage', 'template']);

export function visitErrorCode(error) {
  const name = error && error.name;
  if (PERMISSION_ERRORS.has(name)) return 'permission';
  if (MICROPHONE_ERRORS.has(name)) return 'microphone';
  const message = error && error.message;
  if (WORD_ERRORS.has(message)) return message;
  return 'failed';
}

const text = (value) => (typeof value === 'string' ? value : '');
const count = (value) => (Number.isInteger(value) && value >= 0 ? value : 0);

export function createVisitRunner({ send, visitObject, mediaDevices, storage, audio, setTimeout: later, now, interfaceLanguage, atob = globalThis.atob }) {
  const sleep = (ms) => new Promise((resolve) => later(resolve, ms));
  const runs = new Map(); // id -> {id, cancelled, phase, visitId}
  const discardedEarly = [];
  let recording = null;
  let feed = null; // {id, feed}

  function state(run, phase, extra = {}) {
    run.phase = phase;
    send({ type: 'visitState', id: run.id, phase, ...extra });
  }

  function fail(run, code, extra = {}) {
    if (runs.get(run.id) === run) runs.delete(run.id);
    if (!run.cancelled) send({ type: 'visitError', id: run.id, code, ...extra });
  }

  // What a recording opened is closed once; anything that opens after the
  // recording was closed (a late microphone) is closed at once.
  function own(rec, close) {
    if (rec.closed) close();
    else rec.closers.push(close);
  }

  function closeRecording(rec, { pageStream = false } = {}) {
    if (!rec.closed) {
      rec.closed = true;
      if (rec.stopMeter) rec.stopMeter();
      if (rec.splice) rec.splice.close();
      if (rec.feed) {
        rec.feed.close();
        if (feed && feed.feed === rec.feed) feed = null;
      }
      for (const close of rec.closers.splice(0)) close();
    }
    if (pageStream && rec.pageStream) stopStream(rec.pageStream);
  }

  // The phase a pause or resume finds: the recording's own, or that of a visit
  // of this page that is past its recording. An unknown id has none (its start
  // may still be queued).
  function reportState(id) {
    const rec = recording;
    if (rec && rec.id === id) {
      state(rec.run, rec.pending ? 'starting' : rec.paused ? 'paused' : 'recording');
      return;
    }
    const run = runs.get(id);
    if (run && run.phase) state(run, run.phase, run.visitId ? { visitId: run.visitId } : {});
  }

  async function start(page, command, handOver) {
    const id = command.id;
    const handed = handOver && handOver.stream ? handOver.stream : null;
    if (recording) {
      if (handed) stopStream(handed);
      send({ type: 'visitError', id, code: 'busy' });
      return;
    }
    const early = discardedEarly.indexOf(id);
    if (early >= 0) {
      discardedEarly.splice(early, 1);
      if (handed) stopStream(handed);
      send({ type: 'visitState', id, phase: 'discarded' });
      return;
    }
    const run = { id, cancelled: false, phase: null, visitId: null };
    runs.set(id, run);
    const rec = { id, run, pending: true, closed: false, closers: [], capture: undefined, pageStream: null, stopMeter: null, paused: false, splice: null, feed: null };
    recording = rec;
    state(run, 'starting');
    const kind = AUDIO_KINDS.has(command.audio) ? command.audio : 'inPerson';
    if (command.system === true && kind === 'virtual') {
      if (feed) feed.feed.close();
      feed = { id, feed: new SystemAudioFeed({ AudioContext: audio.AudioContext, setTimeout: later, atob }) };
      rec.feed = feed.feed;
    }
    const microphone = typeof command.microphone === 'string' && command.microphone ? command.microphone : null;
    try {
      let stream = handed;
      if (stream) own(rec, () => stopStream(stream));
      if (!stream && typeof command.testAudio === 'string' && command.testAudio) {
        const played = await audioFileStream(command.testAudio, audio, atob);
        own(rec, played.close);
        stream = played.stream;
      }
      if (!stream && handOver) {
        const opened = await openMicrophone(mediaDevices, storedMicrophone(storage), DICTATION_PROCESSING);
        own(rec, () => stopStream(opened.stream));
        stream = opened.stream;
      }
      if (run.cancelled) return;
      const carried = handOver && handOver.carried ? handOver.carried : null;
      if (carried && carried.samples > 0 && carried.sampleRate > 0 && stream) rec.splice = new CarriedSplice(carried, stream, { ...audio, setTimeout: later });
      let fellBack = false;
      if (!stream && VISIT_PROCESSING[kind]) {
        const opened = await openMicrophone(mediaDevices, microphone || storedMicrophone(storage), VISIT_PROCESSING[kind]);
        own(rec, () => stopStream(opened.stream));
        if (run.cancelled) return;
        stream = opened.stream;
        fellBack = opened.fellBack;
      }
      let recorded = rec.splice ? rec.splice.stream : stream;
      if (rec.feed && recorded) recorded = rec.feed.mix(recorded);
      const options = { microphone };
      if (recorded) options.stream = recorded;
      const started = await page.start(options);
      if (run.cancelled) {
        // Discarded while the page was starting: nothing may keep recording.
        if (started && typeof started === 'object') {
          Promise.resolve()
            .then(() => page.discard(started.id))
            .catch(() => {});
          if (started.stream) stopStream(started.stream);
        }
        return;
      }
      if (!started || typeof started !== 'object' || started.id === undefined || started.id === null) throw new Error('failed');
      rec.capture = started.id;
      rec.pageStream = started.stream || null;
      const metered = recorded || rec.pageStream;
      if (metered) {
        try {
          rec.stopMeter = startLevelMeter(metered, (level) => send({ type: 'level', id, level }), audio);
        } catch {
          // a visit records without its level
        }
      }
      rec.pending = false;
      const extra = { fellBack: started.fellBack === true || fellBack };
      if (handOver) {
        extra.carriedMs = carried && carried.sampleRate > 0 ? Math.round((carried.samples / carried.sampleRate) * 1000) : 0;
        extra.carryTruncated = Boolean(carried && carried.truncated);
      }
      state(run, 'recording', extra);
    } catch (error) {
      if (recording === rec) recording = null;
      closeRecording(rec);
      fail(run, visitErrorCode(error));
    }
  }

  async function stop(page, command) {
    const id = command.id;
    const rec = recording;
    if (!rec || rec.id !== id) {
      // A stop for a visit this page never recorded (it reloaded, or the
      // visit ended) must not leave the native side waiting.
      if (!runs.has(id)) send({ type: 'visitError', id: id ?? null, code: 'failed' });
      return;
    }
    const run = rec.run;
    recording = null;
    if (rec.pending) {
      run.cancelled = true;
      runs.delete(id);
      closeRecording(rec);
      send({ type: 'visitError', id, code: 'failed' });
      return;
    }
    if (rec.stopMeter) {
      rec.stopMeter();
      rec.stopMeter = null;
    }
    state(run, 'saving');
    try {
      if (rec.splice) {
        if (rec.paused) {
          await rec.splice.resume();
          await page.resume(rec.capture);
          rec.paused = false;
        }
        await rec.splice.finish();
      }
      if (rec.feed) await rec.feed.finish();
      const options = { template: command.template, consent: command.consent };
      if (command.examination === 'Virtual') options.examination = 'Virtual';
      await page.stop(rec.capture, options);
    } catch (error) {
      closeRecording(rec);
      fail(run, visitErrorCode(error));
      return;
    }
    closeRecording(rec);
    const visitId = await uploaded(page, run, rec.capture);
    if (visitId) await noteOf(page, run, visitId);
  }

  // Asks the page every second how the upload goes; the visit id once done.
  async function uploaded(page, run, capture) {
    let unknown = 0;
    for (;;) {
      if (run.cancelled) return null;
      let answer = null;
      try {
        answer = await page.upload(capture);
      } catch {
        answer = null;
      }
      if (run.cancelled) return null;
      const upload = answer && typeof answer === 'object' ? answer.state : undefined;
      if (upload === 'done') {
        if (typeof answer.visitId === 'string' && answer.visitId) return answer.visitId;
        fail(run, 'upload');
        return null;
      }
      if (upload === 'failed' && answer.retrying !== true) {
        fail(run, 'upload');
        return null;
      }
      unknown = upload === 'unknown' || upload === undefined ? unknown + 1 : 0;
      if (unknown > UNKNOWN_LIMIT) {
        fail(run, 'upload');
        return null;
      }
      const phase = upload === 'failed' ? 'waiting' : 'uploading';
      if (run.phase !== phase) state(run, phase);
      await sleep(UPLOAD_POLL_MS);
    }
  }

  async function noteOf(page, run, visitId) {
    run.visitId = visitId;
    state(run, 'writing', { visitId });
    const began = now();
    for (;;) {
      if (run.cancelled) return;
      let note = null;
      try {
        note = await page.note(visitId);
      } catch {
        note = null;
      }
      if (run.cancelled) return;
      if (note && typeof note === 'object' && note.failed === true) {
        fail(run, 'note', { visitId });
        return;
      }
      if (note && typeof note === 'object' && note.ready === true) {
        if (runs.get(run.id) === run) runs.delete(run.id);
        send({ type: 'visitNote', id: run.id, visitId, verifyCount: count(note.verifyCount), text: text(note.text), title: text(note.title) });
        return;
      }
      if (now() - began >= NOTE_WAIT_MS) {
        fail(run, 'slow', { visitId });
        return;
      }
      await sleep(NOTE_POLL_MS);
    }
  }

  async function pause(page, id) {
    const rec = recording;
    if (rec && rec.id === id && !rec.pending && !rec.paused) {
      try {
        await page.pause(rec.capture);
        rec.paused = true;
        if (rec.splice) await rec.splice.pause();
      } catch {
        // the page did not pause: the state below says so
      }
    }
    reportState(id);
  }

  async function resume(page, id) {
    const rec = recording;
    if (rec && rec.id === id && !rec.pending && rec.paused) {
      try {
        if (rec.splice) await rec.splice.resume();
        await page.resume(rec.capture);
        rec.paused = false;
      } catch {
        // still paused
      }
    }
    reportState(id);
  }

  async function discard(page, id) {
    const run = runs.get(id);
    if (run) {
      run.cancelled = true;
      runs.delete(id);
    }
    const rec = recording;
    if (rec && rec.id === id) {
      recording = null;
      closeRecording(rec, { pageStream: true });
      if (!rec.pending) {
        try {
          await page.discard(rec.capture);
        } catch {
          // gone already
        }
      }
      send({ type: 'visitState', id, phase: 'discarded' });
      return;
    }
    if (!run && id !== undefined && id !== null && !discardedEarly.includes(id)) {
      discardedEarly.push(id);
      if (discardedEarly.length > REMEMBERED_DISCARDS) discardedEarly.shift();
    }
  }

  async function setup(page) {
    let fields;
    try {
      fields = await page.setup();
      if (!fields || typeof fields !== 'object') throw new Error('no setup');
    } catch {
      send({ type: 'visitSetup', available: true, signedIn: false });
      return;
    }
    const { type: _type, available: _available, locale: _locale, ...rest } = fields;
    send({ type: 'visitSetup', available: true, ...rest, locale: interfaceLanguage() ?? null });
  }

  async function noteLanguage(page, command) {
    let ok = false;
    try {
      ok = Boolean(await page.setNoteLanguage(command.noteLanguage));
    } catch {
      ok = false;
    }
    send({ type: 'visitNoteLanguage', ok, noteLanguage: command.noteLanguage });
  }

  // handOver: {stream, carried} of a dictation carried into this visit, or null.
  async function command(input, handOver = null) {
    const type = input.type;
    if (type === 'visitSystemAudio') {
      if (feed && feed.id === input.id) feed.feed.push(input.rate, input.pcm);
      return;
    }
    if (type === 'visitSystemAudioEnd') {
      if (feed && feed.id === input.id) feed.feed.end();
      return;
    }
    const page = visitObject();
    if (!page) {
      if (handOver && handOver.stream) stopStream(handOver.stream);
      if (type === 'visitSetup') send({ type: 'visitSetup', available: false });
      else send({ type: 'visitError', id: input.id ?? null, code: 'unavailable' });
      return;
    }
    switch (type) {
      case 'visitSetup':
        return setup(page);
      case 'visitMicrophone':
        try {
          await page.setMicrophone(input.microphone ?? null);
        } catch {
          // the page keeps its choice
        }
        return;
      case 'visitNoteLanguage':
        return noteLanguage(page, input);
      case 'visitStart':
        return start(page, input, handOver);
      case 'visitPause':
        return pause(page, input.id);
      case 'visitResume':
        return resume(page, input.id);
      case 'visitStop':
        return stop(page, input);
      case 'visitDiscard':
        return discard(page, input.id);
      default:
        if (handOver && handOver.stream) stopStream(handOver.stream);
    }
  }

  return {
    command,
    get recording() {
      return recording !== null;
    },
  };
}
