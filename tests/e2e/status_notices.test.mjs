// Status notices where the status area shows no title: under Xvfb there is no
// StatusNotifier host, so the real program sends each notice to the session
// bus's notification server, replaces it with the next and withdraws it when the
// notice clears. The server is a stand-in that prints every call, on a session
// bus of this test's own (the other tests' programs share the common one).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { buildDir, launchApp, skipApp } from './app_run.mjs';

const server = buildDir ? join(buildDir, 'tests', 'e2e', 'notification_server') : null;
const skip =
  skipApp || (!server || !existsSync(server) ? 'MIVO_BUILD_DIR has no tests/e2e/notification_server' : false);

let webapp;
let bus;
let busAddress;
let notices;
before(async () => {
  if (skip) return;
  webapp = await startFakeWebApp();
  // A bus that starts no services: an accessibility bus started on it would
  // announce itself on the shared display and lead the other tests astray.
  const config = join(mkdtempSync(join(tmpdir(), 'mivo-bus-')), 'bus.conf');
  writeFileSync(
    config,
    '<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>' +
      '<policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy></busconfig>',
  );
  bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  busAddress = await new Promise((resolve) => createInterface({ input: bus.stdout }).once('line', resolve));
  notices = startServer({ ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress });
  await notices.next((m) => m.ready);
});
after(async () => {
  if (notices) notices.child.kill('SIGTERM');
  if (bus) bus.kill('SIGTERM');
  if (webapp) await webapp.close();
});

// The server's lines as objects; next(match) resolves with the first one coming
// (or already seen and not yet taken) that matches.
function startServer(env) {
  const child = spawn(server, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const seen = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    const w = waiters.find((x) => x.match(message));
    if (w) {
      waiters.splice(waiters.indexOf(w), 1);
      clearTimeout(w.timer);
      w.resolve(message);
    } else seen.push(message);
  });
  return {
    child,
    seen,
    next(match, ms = 20000) {
      const at = seen.findIndex(match);
      if (at >= 0) return Promise.resolve(seen.splice(at, 1)[0]);
      return new Promise((resolve, reject) => {
        const w = { match, resolve };
        w.timer = setTimeout(() => reject(new Error(`no such call within ${ms} ms; calls: ${JSON.stringify(seen)}`)), ms);
        waiters.push(w);
      });
    },
  };
}

test('notices reach the notification server, the next replaces the last, and the clear withdraws it', { skip }, async () => {
  webapp.mode = 'ok';
  webapp.home = null;
  // "Forget note now" tells "Note forgotten"; Paste without a note then tells
  // "Copy a note in MIVO first".
  const run = launchApp(webapp, {
    MIVO_TEST_MENU_CLICK: 'clear-note,paste',
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    NO_AT_BRIDGE: '1',
  });
  try {
    await run.waitFor(/status: Copy a note in MIVO first/);
    const first = await notices.next((m) => m.method === 'Notify' && m.summary === 'Note forgotten');
    assert.equal(first.app, 'MIVO Desktop');
    assert.equal(first.replaces, 0);
    assert.equal(first.expire, 0, 'the notice withdraws it, not the server');
    assert.ok(first.icon.endsWith('.png'), first.icon);
    assert.ok(first.hints.includes('transient'));
    const second = await notices.next((m) => m.method === 'Notify' && m.summary === 'Copy a note in MIVO first');
    assert.equal(second.replaces, first.id, 'the second notice replaces the first');
    const closed = await notices.next((m) => m.method === 'CloseNotification');
    assert.equal(closed.id, second.id);
    assert.deepEqual(
      notices.seen.filter((m) => m.method === 'Notify'),
      [],
      'no other notice went out',
    );
  } finally {
    await run.stop();
  }
});
