// The fake service's realtime socket speaks the messages the engine relies on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { io } from 'socket.io-client';
import { startFakeService } from '../../tests/fake/service.mjs';
import { SOCKET_MESSAGES as M } from '../src/routes.js';

let service;
before(async () => {
  service = await startFakeService();
});
after(() => service.close());

function connect(path, auth) {
  return io(service.url, { path, auth, forceNew: true, reconnection: false, transports: ['websocket'] });
}

const once = (socket, name) => new Promise((resolve) => socket.once(name, resolve));

test('a session goes ready, takes chunks and ends with the transcript', async () => {
  service.realtime.segments = ['first part.', 'second part.'];
  const socket = connect('/socket/a/', { nativeSessionToken: service.data.realtimeToken, reservationId: 'r-1' });
  await once(socket, M.connect);
  const ready = once(socket, M.providerReady);
  socket.emit(M.audioStart, { inputLanguage: 'eng', transcriptionProvider: 'deepgram', postProcessing: false });
  await ready;
  const completed = [];
  socket.on(M.transcriptCompleted, (m) => completed.push(m.transcription));
  const end = once(socket, M.transcriptEnd);
  socket.emit(M.audioChunk, { body: Buffer.alloc(80000), isLast: false });
  socket.emit(M.audioChunk, { body: Buffer.alloc(1000), isLast: true });
  assert.deepEqual(await end, { rawTranscription: 'first part. second part.' });
  assert.deepEqual(completed, ['first part.', 'second part.']);
  const session = service.realtime.sessions.at(-1);
  assert.equal(session.path, '/socket/a/');
  assert.equal(session.auth.reservationId, 'r-1');
  assert.deepEqual(session.chunks, [{ bytes: 80000, isLast: false }, { bytes: 1000, isLast: true }]);
  socket.close();
});

test('a wrong token is refused at connect; an unavailable provider says so', async () => {
  const refused = connect('/socket', { nativeSessionToken: 'nope' });
  const error = await once(refused, M.connectError);
  assert.equal(error.message, 'unauthorized');
  refused.close();

  service.realtime.ready = 'unavailable';
  const socket = connect('/socket', { nativeSessionToken: service.data.realtimeToken });
  await once(socket, M.connect);
  const unavailable = once(socket, M.providerUnavailable);
  socket.emit(M.audioStart, { inputLanguage: 'spa' });
  await unavailable;
  assert.equal(service.realtime.sessions.at(-1).path, '/socket/', 'the client adds the trailing slash');
  socket.close();
  service.realtime.ready = 'ready';
});
