// splice_carried_audio: a visit that continues a dictation records the
// dictation's first seconds followed seamlessly by the live microphone. The
// carried samples play at once; the live microphone goes through a delay line of
// the carried length into the same output stream.
import { stopStream } from '../microphones.js';
import { NEAR_SILENT_GAIN } from './system_audio.js';

export const MAX_DELAY_S = 179.9;
export const SPLICE_TAIL_S = 0.3;
const SPLICE_STEP_MS = 250;
// The finish waits on the context's clock; a clock that stops (a suspended or
// broken context) must not hold the visit's stop for ever.
const SPLICE_FINISH_SLACK_MS = 2000;

// Carried frames are 16-bit samples (as captured) or floats.
function carriedFloats(chunks, total) {
  const out = new Float32Array(total);
  let at = 0;
  for (const chunk of chunks) {
    if (at >= total) break;
    const n = Math.min(chunk.length, total - at);
    if (chunk instanceof Float32Array) out.set(chunk.subarray(0, n), at);
    else for (let i = 0; i < n; i += 1) out[at + i] = chunk[i] < 0 ? chunk[i] / 32768 : chunk[i] / 32767;
    at += n;
  }
  return out;
}

export class CarriedSplice {
  // carried: {chunks, samples, sampleRate, truncated}; stream: the live microphone.
  constructor(carried, stream, { AudioContext: Context, setTimeout: later = setTimeout }) {
    this.later = later;
    this.microphone = stream;
    const rate = carried.sampleRate;
    const length = carried.samples / rate;
    this.length = length;
    this.carriedMs = Math.round(length * 1000);
    this.truncated = carried.truncated === true;
    this.context = new Context({ sampleRate: rate });
    const context = this.context;
    this.output = context.createMediaStreamDestination();
    this.keepAlive = context.createGain();
    this.keepAlive.gain.value = NEAR_SILENT_GAIN;
    this.keepAlive.connect(context.destination);

    const buffer = context.createBuffer(1, Math.max(1, carried.samples), rate);
    buffer.copyToChannel(carriedFloats(carried.chunks || [], carried.samples), 0);
    this.source = context.createBufferSource();
    this.source.buffer = buffer;
    this.source.connect(this.output);
    this.source.connect(this.keepAlive);

    const delaySeconds = Math.min(length, MAX_DELAY_S);
    this.live = context.createGain();
    this.delay = context.createDelay(delaySeconds + 1);
    this.delay.delayTime.value = delaySeconds;
    context.createMediaStreamSource(stream).connect(this.live);
    this.live.connect(this.delay);
    this.delay.connect(this.output);
    this.startedAt = context.currentTime;
    this.source.start(this.startedAt);
    this.closed = false;
  }

  get stream() {
    return this.output.stream;
  }

  pause() {
    return Promise.resolve(this.context.suspend()).catch(() => {});
  }

  resume() {
    return Promise.resolve(this.context.resume()).catch(() => {});
  }

  // The live part is muted; the carried part and the delayed live audio play out.
  async finish() {
    this.live.gain.value = 0;
    const end = this.startedAt + this.length + SPLICE_TAIL_S;
    const limit = (this.length + SPLICE_TAIL_S) * 1000 + SPLICE_FINISH_SLACK_MS;
    let waited = 0;
    while (!this.closed && this.context.currentTime <= end && waited < limit) {
      const step = Math.min(SPLICE_STEP_MS, Math.max(1, Math.ceil((end - this.context.currentTime) * 1000)));
      await new Promise((resolve) => this.later(resolve, step));
      waited += step;
    }
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    try {
      this.source.stop();
    } catch {
      // never started or already ended
    }
    stopStream(this.microphone);
    Promise.resolve()
      .then(() => this.context.close())
      .catch(() => {});
  }
}
