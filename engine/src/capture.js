// Microphone capture as 16-bit mono PCM at 24 kHz (`capture_pcm`), and the
// buffers a dictation keeps it in: the chunk store that is sent whenever it
// holds 80,000 bytes, the buffer of audio captured before the service is
// ready, and the carry buffer that a visit takes over.
export const SAMPLE_RATE = 24000;
export const WORKLET_FRAME = 2048;
export const PROCESSOR_FRAME = 8192;
export const CHUNK_BYTES = 80000;
export const PRE_READY_MS = 10000;
export const CARRY_SECONDS = 178;

// Float samples -> 16-bit: clamped, negatives times 32768, others times 32767.
export function toPcm16(samples) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i += 1) {
    const s = Math.max(-1, Math.min(1, samples[i]));
    out[i] = Math.round(s < 0 ? s * 32768 : s * 32767);
  }
  return out;
}

// Root mean square of a 16-bit frame, on samples divided by 32768.
export function frameRms(frame) {
  if (!frame.length) return 0;
  let sum = 0;
  for (let i = 0; i < frame.length; i += 1) {
    const s = frame[i] / 32768;
    sum += s * s;
  }
  return Math.sqrt(sum / frame.length);
}

export function mergeFrames(frames) {
  let length = 0;
  for (const f of frames) length += f.length;
  const out = new Int16Array(length);
  let at = 0;
  for (const f of frames) {
    out.set(f, at);
    at += f.length;
  }
  return out;
}

// Frames until they make a chunk; take() merges and empties.
export class PcmChunkStore {
  constructor(threshold = CHUNK_BYTES) {
    this.threshold = threshold;
    this.frames = [];
    this.bytes = 0;
  }

  push(frame) {
    this.frames.push(frame);
    this.bytes += frame.length * 2;
    return this.bytes >= this.threshold;
  }

  take() {
    const merged = mergeFrames(this.frames);
    this.frames = [];
    this.bytes = 0;
    return merged;
  }
}

// Audio before the service is ready: only the newest 10 s stay, in whole
// frames, and never fewer than one.
export class PreReadyBuffer {
  constructor(limitMs = PRE_READY_MS, rate = SAMPLE_RATE) {
    this.limit = Math.floor((limitMs * rate) / 1000);
    this.frames = [];
    this.samples = 0;
  }

  push(frame) {
    this.frames.push(frame);
    this.samples += frame.length;
    while (this.samples > this.limit && this.frames.length > 1) this.samples -= this.frames.shift().length;
  }

  takeAll() {
    const frames = this.frames;
    this.frames = [];
    this.samples = 0;
    return frames;
  }
}

// Up to 178 s of what was said, for a visit that continues the dictation.
export class CarryBuffer {
  constructor(seconds = CARRY_SECONDS, rate = SAMPLE_RATE) {
    this.rate = rate;
    this.capacity = Math.floor(seconds * rate);
    this.chunks = [];
    this.samples = 0;
    this.truncated = false;
  }

  push(frame) {
    const room = this.capacity - this.samples;
    if (room <= 0) {
      this.truncated = true;
      return;
    }
    const copy = frame.length <= room ? frame.slice() : frame.slice(0, room);
    if (copy.length < frame.length) this.truncated = true;
    this.chunks.push(copy);
    this.samples += copy.length;
  }

  take() {
    const out = { chunks: this.chunks, samples: this.samples, sampleRate: this.rate, truncated: this.truncated };
    this.chunks = [];
    this.samples = 0;
    this.truncated = false;
    return out;
  }

  static durationMs({ samples, sampleRate }) {
    return Math.round((samples / sampleRate) * 1000);
  }
}

// The worklet collects 2048-sample frames of the first input channel and posts
// them; both paths write a ±1e-6 signal so the output keeps the context clocked
// while the page is in the background.
export const WORKLET_SOURCE = `
class PcmCaptureProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.frame = new Float32Array(${WORKLET_FRAME});
    this.filled = 0;
    this.sign = 1;
  }
  process(inputs, outputs) {
    const input = inputs[0] && inputs[0][0];
    if (input) {
      let at = 0;
      while (at < input.length) {
        const n = Math.min(input.length - at, this.frame.length - this.filled);
        this.frame.set(input.subarray(at, at + n), this.filled);
        this.filled += n;
        at += n;
        if (this.filled === this.frame.length) {
          this.port.postMessage(this.frame.slice());
          this.filled = 0;
        }
      }
    }
    for (const channel of outputs[0] || []) {
      for (let i = 0; i < channel.length; i += 1) {
        channel[i] = this.sign * 1e-6;
        this.sign = -this.sign;
      }
    }
    return true;
  }
}
registerProcessor('pcm-capture', PcmCaptureProcessor);
`;

function keepClocking(output) {
  for (let i = 0; i < output.length; i += 1) output[i] = i % 2 === 0 ? 1e-6 : -1e-6;
}

async function workletNode(context) {
  if (!context.audioWorklet || typeof AudioWorkletNode === 'undefined') return null;
  const url = URL.createObjectURL(new Blob([WORKLET_SOURCE], { type: 'application/javascript' }));
  try {
    await context.audioWorklet.addModule(url);
    return new AudioWorkletNode(context, 'pcm-capture', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(url);
  }
}

// capture_pcm: feeds onFrame(Int16Array) from the stream until stop().
export async function capturePcm(stream, onFrame, { AudioContext: Context } = {}) {
  const AudioCtx = Context || globalThis.AudioContext || globalThis.webkitAudioContext;
  const context = new AudioCtx({ sampleRate: SAMPLE_RATE });
  let stopped = false;
  const deliver = (samples) => {
    if (!stopped) onFrame(toPcm16(samples));
  };
  const source = context.createMediaStreamSource(stream);
  let node = await workletNode(context);
  if (node) {
    node.port.onmessage = (event) => deliver(event.data);
  } else {
    node = context.createScriptProcessor(PROCESSOR_FRAME, 1, 1);
    node.onaudioprocess = (event) => {
      deliver(event.inputBuffer.getChannelData(0).slice());
      keepClocking(event.outputBuffer.getChannelData(0));
    };
  }
  source.connect(node);
  node.connect(context.destination);
  if (context.state === 'suspended' && typeof context.resume === 'function') context.resume().catch(() => {});
  return {
    sampleRate: context.sampleRate,
    stop() {
      if (stopped) return;
      stopped = true;
      try {
        source.disconnect();
        node.disconnect();
      } catch {
        // already disconnected
      }
      if (node.port) node.port.onmessage = null;
      Promise.resolve(context.close()).catch(() => {});
    },
  };
}
