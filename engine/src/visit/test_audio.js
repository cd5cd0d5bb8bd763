// A stream that plays a Base64 audio file, standing in for the microphone when
// a visit is started with test audio.
import { stopStream } from '../microphones.js';

export async function audioFileStream(base64, { AudioContext: Context }, atob = globalThis.atob) {
  const context = new Context();
  try {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    const buffer = await context.decodeAudioData(bytes.buffer);
    const destination = context.createMediaStreamDestination();
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(destination);
    source.start();
    const close = () => {
      try {
        source.stop();
      } catch {
        // already ended
      }
      stopStream(destination.stream);
      Promise.resolve()
        .then(() => context.close())
        .catch(() => {});
    };
    return { stream: destination.stream, close };
  } catch (error) {
    Promise.resolve()
      .then(() => context.close())
      .catch(() => {});
    throw error;
  }
}
