// The fake service's realtime socket speaks the messages the engine relies on,
// checks who connects, and notes the faults of the audio it receives.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { io } from 'socket.io-client';
import { cookieFetch, startFakeService } from '../../tests/fake/service.mjs';
import { SOCKET_MESSAGES as M } from '../src/routes.js';

let service;
let fetchSignedIn;
before(async () => {
  service = await startFakeService();
  fetchSignedIn = cookieFetch(service.signIn());
});
after(() => service.close());
beforeEach(() => service.realtime.reset());

function connect(path, auth) {
  return io(service.url, { path, auth, forceNew: true, reconnection: false, transports: ['websocket'] });
}

const once = (socket, name) => new Promise((resolve) => socket.once(name, resolve));

async function reserve() {
  const response = await fetchSignedIn(`${service.url}/api/v2/transcription-routes`, {
    method: 'POST',
    credentials: 'include',
    headers: { 'Content-Type': 'application/json' },
    body: '{}',
  });
  return response.json();
}

async function readySession() {
  const route = await reserve();
  const socket = connect(route.path, { nativeSessionToken: service.data.realtimeToken, reservationId: route.reservationId });
  await once(socket, M.connect);
  const ready = once(socket, M.providerReady);
  socket.emit(M.audioStart, { inputLanguage: 'eng', transcriptionProvider: 'deepgram', postProcessing: false });
  await ready;
  return socket;
}

test('a reserved session goes ready, takes chunks and ends with the transcript', async () => {
  service.realtime.segments = ['first part.', 'second part.'];
  const socket = await readySession();
  const completed = [];
  socket.on(M.transcriptCompleted, (m) => completed.push(m.transcription));
  const end = once(socket, M.transcriptEnd);
  socket.emit(M.audioChunk, { body: Buffer.alloc(80000), isLast: false });
  socket.emit(M.audioChunk, { body: Buffer.alloc(1000), isLast: true });
  assert.deepEqual(await end, { rawTranscription: 'first part. second part.' });
  assert.deepEqual(completed, ['first part.', 'second part.']);
  const session = service.realtime.sessions.at(-1);
  assert.equal(session.path, '/socket/a/');
  assert.deepEqual(session.chunks, [{ bytes: 80000, isLast: false }, { bytes: 1000, isLast: true }]);
  assert.deepEqual(session.problems, []);
  socket.close();
});

test('the connect needs the token, and on a routed path a reservation for that path', async () => {
  const route = await reserve();
  const refusals = [
    { name: 'wrong token', path: '/socket', auth: { nativeSessionToken: 'nope' }, message: 'unauthorized' },
    { name: 'no reservation', path: '/socket/a/', auth: { nativeSessionToken: service.data.realtimeToken }, message: 'no reservation' },
    {
      name: 'reservation of another path',
      path: '/socket/b/',
      auth: { nativeSessionToken: service.data.realtimeToken, reservationId: route.reservationId },
      message: 'no reservation',
    },
  ];
  for (const row of refusals) {
    const socket = connect(row.path, row.auth);
    const error = await once(socket, M.connectError);
    assert.equal(error.message, row.message, row.name);
    socket.close();
  }
  service.realtime.ready = 'unavailable';
  const socket = connect('/socket', { nativeSessionToken: service.data.realtimeToken });
  await once(socket, M.connect);
  const unavailable = once(socket, M.providerUnavailable);
  socket.emit(M.audioStart, { inputLanguage: 'spa' });
  await unavailable;
  assert.equal(service.realtime.sessions.at(-1).path, '/socket/', 'the client adds the trailing slash');
  socket.close();
});

test('faults of the audio are noted', async () => {
  const socket = await readySession();
  socket.emit(M.audioChunk, { body: Buffer.alloc(999), isLast: false });
  socket.emit(M.audioChunk, { body: 'text', isLast: false });
  socket.emit(M.audioChunk, { body: Buffer.alloc(2), isLast: true });
  socket.emit(M.audioChunk, { body: Buffer.alloc(2), isLast: true });
  const session = service.realtime.sessions.at(-1);
  await new Promise((r) => setTimeout(r, 50));
  socket.close();
  assert.deepEqual(session.problems, [
    'audio:chunk of 999 bytes is not 16-bit',
    'audio:chunk of 999 bytes before the last one',
    'audio:chunk without binary audio',
    'audio:chunk after the last one',
  ]);

  const unfinished = await readySession();
  const second = service.realtime.sessions.at(-1);
  unfinished.close();
  await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(second.problems, ['the session ended without a last chunk']);
});
