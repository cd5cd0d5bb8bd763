// SystemAudioFeed: the call audio that the native side captures arrives as
// Base64 chunks of 16-bit mono PCM; each chunk is scheduled right after the
// previous one on an audio context whose output stream, mixed with the
// microphone, is what the page records.
import { stopStream } from '../microphones.js';

export const FEED_LEAD_S = 0.25;
export const FEED_MARGIN_S = 0.02;
export const FEED_FINISH_MS = 1000;
const FEED_STEP_MS = 100;
// A near-silent path to the speakers keeps the context's clock running.
export const NEAR_SILENT_GAIN = 1e-6;

// Standard Base64 of little-endian 16-bit samples -> floats in [-1, 1).
export function decodePcm16(text, atob = globalThis.atob) {
  const bytes = atob(text);
  const count = bytes.length >> 1;
  const samples = new Float32Array(count);
  for (let i = 0; i < count; i += 1) {
    let value = bytes.charCodeAt(2 * i) | (bytes.charCodeAt(2 * i + 1) << 8);
    if (value >= 0x8000) value -= 0x10000;
    samples[i] = value / 32768;
  }
  return samples;
}

export class SystemAudioFeed {
  constructor({ AudioContext: Context, setTimeout: later = setTimeout, atob = globalThis.atob }) {
    this.later = later;
    this.atob = atob;
    this.context = new Context();
    this.output = this.context.createMediaStreamDestination();
    this.output.channelCount = 1;
    this.keepAlive = this.context.createGain();
    this.keepAlive.gain.value = NEAR_SILENT_GAIN;
    this.keepAlive.connect(this.context.destination);
    this.endTime = 0;
    this.ended = false;
    this.closed = false;
    this.microphone = null;
  }

  push(rate, pcm) {
    if (this.closed || this.ended || !(typeof rate === 'number' && rate > 0) || typeof pcm !== 'string') return false;
    try {
      const samples = decodePcm16(pcm, this.atob);
      if (samples.length === 0) return false;
      const buffer = this.context.createBuffer(1, samples.length, rate);
      buffer.copyToChannel(samples, 0);
      const source = this.context.createBufferSource();
      source.buffer = buffer;
      source.connect(this.output);
      source.connect(this.keepAlive);
      const now = this.context.currentTime;
      // A chunk that comes late starts a little ahead instead of overlapping.
      const at = this.endTime < now + FEED_MARGIN_S ? now + FEED_LEAD_S : this.endTime;
      source.start(at);
      this.endTime = at + samples.length / rate;
      return true;
    } catch {
      // undecodable text or a rate the context refuses: the chunk is a gap
      return false;
    }
  }

  // The microphone plays into the output too; the output is what is recorded.
  mix(stream) {
    this.microphone = stream;
    this.context.createMediaStreamSource(stream).connect(this.output);
    return this.output.stream;
  }

  end() {
    this.ended = true;
  }

  async finish() {
    this.end();
    let waited = 0;
    while (!this.closed && this.context.currentTime < this.endTime && waited < FEED_FINISH_MS) {
      const step = Math.min(FEED_STEP_MS, FEED_FINISH_MS - waited);
      await new Promise((resolve) => this.later(resolve, step));
      waited += step;
    }
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    this.ended = true;
    if (this.microphone) stopStream(this.microphone);
    stopStream(this.output.stream);
    Promise.resolve()
      .then(() => this.context.close())
      .catch(() => {});
  }
}
