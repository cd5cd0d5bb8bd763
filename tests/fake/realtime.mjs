// The fake realtime transcription socket: one Socket.IO server under "/socket/"
// serves every route path ("/socket", "/socket/a/", "/socket/b/"). A connection
// needs the current realtime token and, on a routed path, a reservation handed
// out for that path. Knobs on `realtime` (reset() puts them back):
//   ready        "ready", "unavailable" or "never" (the provider never answers)
//   readyDelayMs the provider answers this late
//   segments     what transcript:completed carries after the last chunk
//   raw          rawTranscription of transcript:end (default: segments joined)
//   earlyEnd     transcript:end comes right after ready; after the last chunk only
//                the segments follow
//   disconnectAfterChunks  the server drops the connection after that many chunks
//   secondConnect          a second "connect" reaches the client after ready
//   paced        the audio must keep pace with the wall clock (live capture)
//   slot         "a" or "b": the path that /api/v2/transcription-routes reserves
// Each session records what it received and the faults it saw in `problems`:
// audio that is not 16-bit binary, chunks before audio:start or after the last
// one, a chunk other than the last smaller than the engine's threshold, a
// session that ended without exactly one last chunk, and with `paced`, audio
// that does not fit 24 kHz mono.
import { Server as SocketServer } from 'socket.io';

export const SAMPLE_RATE = 24000;
export const CHUNK_BYTES = 80000;
const PRE_READY_MS = 10000;

export function defaultRealtime() {
  return {
    ready: 'ready',
    readyDelayMs: 0,
    segments: ['no acute findings'],
    raw: null,
    earlyEnd: false,
    disconnectAfterChunks: null,
    secondConnect: false,
    paced: false,
  };
}

// Bytes of 16-bit mono PCM -> milliseconds of audio.
export const audioMs = (bytes) => Math.round((bytes / 2 / SAMPLE_RATE) * 1000);

function toBuffer(body) {
  if (Buffer.isBuffer(body)) return body;
  if (body instanceof ArrayBuffer) return Buffer.from(body);
  if (ArrayBuffer.isView(body)) return Buffer.from(body.buffer, body.byteOffset, body.byteLength);
  return null;
}

export function attachRealtime(server, { service, origins, reservations }) {
  const realtime = service.realtime;
  const io = new SocketServer(server, { path: '/socket/', cors: { origin: origins, credentials: true } });
  io.use((socket, next) => {
    const auth = socket.handshake.auth || {};
    const path = new URL(socket.handshake.url, 'http://fake.invalid').pathname;
    if (!service.data.realtimeToken || auth.nativeSessionToken !== service.data.realtimeToken) {
      next(new Error('unauthorized'));
      return;
    }
    if (/^\/socket\/[ab]\/$/.test(path) && reservations.get(auth.reservationId) !== path) {
      next(new Error('no reservation'));
      return;
    }
    next();
  });

  io.on('connection', (socket) => {
    const knobs = { ...realtime };
    const session = {
      path: new URL(socket.handshake.url, 'http://fake.invalid').pathname,
      auth: socket.handshake.auth,
      start: null,
      chunks: [],
      pcm: Buffer.alloc(0),
      problems: [],
      ended: false,
      closed: false,
      connectedAt: Date.now(),
      readyAt: null,
      lastAt: null,
    };
    realtime.sessions.push(session);
    const problem = (text) => session.problems.push(text);
    const ready = () => {
      if (socket.disconnected) return;
      session.readyAt = Date.now();
      socket.emit('provider:ready');
      if (knobs.earlyEnd) socket.emit('transcript:end', { rawTranscription: '' });
      if (knobs.secondConnect) socket.packet({ type: 0, data: { sid: socket.id } });
    };

    socket.on('audio:start', (payload) => {
      if (session.start) problem('audio:start twice');
      session.start = payload;
      if (knobs.ready === 'unavailable') socket.emit('provider:unavailable');
      else if (knobs.ready === 'ready') {
        if (knobs.readyDelayMs) setTimeout(ready, knobs.readyDelayMs);
        else ready();
      }
    });

    socket.on('audio:chunk', (payload) => {
      const isLast = Boolean(payload && payload.isLast);
      const body = toBuffer(payload && payload.body);
      session.chunks.push({ bytes: body ? body.length : 0, isLast });
      if (!session.start) problem('audio:chunk before audio:start');
      if (session.ended) problem('audio:chunk after the last one');
      if (!body) problem('audio:chunk without binary audio');
      else {
        if (body.length % 2) problem(`audio:chunk of ${body.length} bytes is not 16-bit`);
        if (!isLast && body.length < CHUNK_BYTES) problem(`audio:chunk of ${body.length} bytes before the last one`);
        session.pcm = Buffer.concat([session.pcm, body]);
      }
      if (knobs.disconnectAfterChunks !== null && session.chunks.length >= knobs.disconnectAfterChunks && !isLast) {
        socket.disconnect(true);
        return;
      }
      if (!isLast || session.ended) return;
      session.ended = true;
      session.lastAt = Date.now();
      if (knobs.paced) checkPace(session, problem);
      for (const transcription of knobs.segments) socket.emit('transcript:completed', { transcription });
      if (!knobs.earlyEnd) socket.emit('transcript:end', { rawTranscription: knobs.raw ?? knobs.segments.join(' ') });
    });

    socket.on('disconnect', () => {
      session.closed = true;
      if (session.readyAt !== null && !session.ended && knobs.disconnectAfterChunks === null) problem('the session ended without a last chunk');
    });
  });
  return io;
}

// Live audio at 24 kHz mono: after ready it cannot come faster than the clock,
// and before it at most the pre-ready buffer's 10 s may have been held back.
function checkPace(session, problem) {
  const heard = audioMs(session.pcm.length);
  const since = session.lastAt - session.connectedAt;
  const sinceReady = session.lastAt - (session.readyAt ?? session.connectedAt);
  if (heard > since + PRE_READY_MS + 1000) problem(`${heard} ms of audio in ${since} ms: faster than 24 kHz mono`);
  if (heard < sinceReady * 0.6 - 500) problem(`${heard} ms of audio in ${sinceReady} ms: slower than 24 kHz mono`);
}
