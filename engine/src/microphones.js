// Microphones: the list reported to the native side, opening a chosen device
// with a fallback to the system default, the level meter and the preview.
export const MICROPHONE_KEY = 'mivo.recordingMicrophone';
export const DICTATION_PROCESSING = Object.freeze({
  channelCount: 1,
  echoCancellation: true,
  noiseSuppression: true,
  autoGainControl: true,
});
const SHARED_IDS = new Set(['default', 'communications']);
const FALLBACK_ERRORS = new Set(['OverconstrainedError', 'NotFoundError', 'DevicesNotFoundError', 'NotReadableError']);
export const LEVEL_INTERVAL_MS = 80;
export const PREVIEW_LIMIT_MS = 60000;

export function storedMicrophone(storage) {
  try {
    const value = storage && storage.getItem(MICROPHONE_KEY);
    return value ? value : null;
  } catch {
    return null;
  }
}

export function storeMicrophone(storage, id) {
  try {
    if (id) storage.setItem(MICROPHONE_KEY, id);
    else storage.removeItem(MICROPHONE_KEY);
  } catch {
    // a page without storage keeps no choice
  }
}

// The "microphones" event: {microphones, microphone, defaultLabel}.
export async function microphonesEvent(mediaDevices, storage) {
  let devices = [];
  try {
    devices = (await mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput');
  } catch {
    devices = [];
  }
  const microphones = devices
    .filter((d) => d.deviceId && !SHARED_IDS.has(d.deviceId))
    .map((d, index) => ({ id: d.deviceId, label: (d.label || '').trim() || `Microphone ${index + 1}` }));
  const systemDefault = devices.find((d) => d.deviceId === 'default');
  const defaultName = systemDefault ? (systemDefault.label || '').replace(/^\s*default\s*-\s*/i, '').trim() : '';
  return {
    type: 'microphones',
    microphones,
    microphone: storedMicrophone(storage),
    defaultLabel: defaultName || (microphones.length ? microphones[0].label : null),
  };
}

// "default" and "communications" are the ids another browser engine gives the
// system's default and communications devices. WebKitGTK lists neither: its
// audio inputs carry only their own ids, and a request without a device gets
// the system default, which it lists first. So a shared id that the page does
// not list becomes: "default" no device at all; "communications" the input
// whose label names communications when there is one, else no device. A
// listed shared id stays as it is.
export async function platformDeviceId(mediaDevices, deviceId) {
  if (!SHARED_IDS.has(deviceId)) return deviceId;
  let inputs = [];
  try {
    inputs = (await mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput');
  } catch {
    inputs = [];
  }
  if (inputs.some((d) => d.deviceId === deviceId)) return deviceId;
  if (deviceId === 'communications') {
    const named = inputs.find((d) => d.deviceId && /communications/i.test(d.label || ''));
    if (named) return named.deviceId;
  }
  return null;
}

// Opens a microphone: "default" and "communications" as a wish, any other id as a
// demand, none for the system default. A specific device that is gone or busy
// gives the default one with fellBack true.
export async function openMicrophone(mediaDevices, deviceId, processing = {}) {
  const audio = { ...processing };
  const shared = SHARED_IDS.has(deviceId);
  const wanted = shared ? await platformDeviceId(mediaDevices, deviceId) : deviceId;
  if (wanted) audio.deviceId = shared ? { ideal: wanted } : { exact: wanted };
  try {
    return { stream: await mediaDevices.getUserMedia({ audio }), fellBack: false };
  } catch (error) {
    if (!deviceId || shared || !FALLBACK_ERRORS.has(error && error.name)) throw error;
    return { stream: await mediaDevices.getUserMedia({ audio: { ...processing } }), fellBack: true };
  }
}

export function stopStream(stream) {
  try {
    for (const track of stream.getTracks()) track.stop();
  } catch {
    // already gone
  }
}

// Reports min(1, sqrt(rms / 0.25)) of the stream every 80 ms; the returned
// function stops it and closes its audio context.
export function startLevelMeter(stream, onLevel, { AudioContext: Context, setInterval: every = setInterval, clearInterval: stopEvery = clearInterval }) {
  const context = new Context();
  const source = context.createMediaStreamSource(stream);
  const analyser = context.createAnalyser();
  analyser.fftSize = 1024;
  source.connect(analyser);
  const samples = new Float32Array(analyser.fftSize);
  const timer = every(() => {
    analyser.getFloatTimeDomainData(samples);
    let sum = 0;
    for (const s of samples) sum += s * s;
    const rms = Math.sqrt(sum / samples.length);
    onLevel(Math.min(1, Math.sqrt(rms / 0.25)));
  }, LEVEL_INTERVAL_MS);
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    stopEvery(timer);
    try {
      source.disconnect();
    } catch {
      // ignore
    }
    Promise.resolve(context.close()).catch(() => {});
  };
}

// MicPreview: the chosen microphone's level as "micLevel" events, for at most
// 60 s. A newer start or a stop discards a microphone that opens late.
export class MicPreview {
  constructor({ mediaDevices, storage, send, audio, setTimeout: later = setTimeout, clearTimeout: cancel = clearTimeout }) {
    this.mediaDevices = mediaDevices;
    this.storage = storage;
    this.send = send;
    this.audio = audio;
    this.later = later;
    this.cancel = cancel;
    this.generation = 0;
    this.current = null; // {stream, stopMeter, timer}
    this.pending = false;
  }

  get running() {
    return this.pending || this.current !== null;
  }

  async start() {
    this.stop();
    const generation = ++this.generation;
    this.pending = true;
    let opened;
    try {
      opened = await openMicrophone(this.mediaDevices, storedMicrophone(this.storage), DICTATION_PROCESSING);
    } catch {
      if (generation === this.generation) this.pending = false;
      return false;
    }
    if (generation !== this.generation) {
      stopStream(opened.stream);
      return false;
    }
    this.pending = false;
    const stopMeter = startLevelMeter(opened.stream, (level) => this.send({ type: 'micLevel', level }), this.audio);
    const timer = this.later(() => {
      if (generation === this.generation) this.stop();
    }, PREVIEW_LIMIT_MS);
    this.current = { stream: opened.stream, stopMeter, timer };
    return true;
  }

  stop() {
    this.generation += 1;
    this.pending = false;
    const current = this.current;
    this.current = null;
    if (!current) return;
    this.cancel(current.timer);
    current.stopMeter();
    stopStream(current.stream);
  }
}
