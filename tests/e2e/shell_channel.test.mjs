// The real GTK/WebKit shell's page channel, driven by the shell_probe program: a
// local page calls commands, listens to events and reports what it saw.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const buildDir = process.env.MIVO_BUILD_DIR;
const probe = buildDir ? join(buildDir, 'tests', 'e2e', 'shell_probe') : null;
const skip = !probe || !existsSync(probe) ? 'MIVO_BUILD_DIR has no tests/e2e/shell_probe' : false;

const downloadBody = 'probe download body\n';

function runProbe({ sessionBus = true, downloadUrl } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'mivo-probe-'));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data') };
  if (downloadUrl) env.MIVO_PROBE_DOWNLOAD_URL = downloadUrl;
  if (!sessionBus) {
    env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${join(home, 'no-bus')}`;
    env.NO_AT_BRIDGE = '1';
  }
  const session = sessionBus && !process.env.DBUS_SESSION_BUS_ADDRESS ? ['dbus-run-session', '--'] : [];
  const [cmd, args] = process.env.DISPLAY
    ? [session.length ? session[0] : probe, session.length ? [...session.slice(1), probe] : []]
    : ['xvfb-run', ['-a', '-s', '-screen 0 1280x800x24', ...session, probe]];
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (code) => {
      rmSync(home, { recursive: true, force: true });
      const line = stdout
        .split('\n')
        .filter((l) => l.startsWith('{'))
        .pop();
      resolve({ code, stdout, stderr, result: line ? JSON.parse(line) : null });
    });
  });
}

let run, noBus;
before(async () => {
  if (skip) return;
  // A page that is a download, the way the web app serves one.
  const server = createServer((req, res) => {
    res.writeHead(200, {
      'Content-Type': 'application/pdf',
      'Content-Disposition': 'attachment; filename="report.pdf"',
      'Content-Length': Buffer.byteLength(downloadBody),
    });
    res.end(downloadBody);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const downloadUrl = `http://127.0.0.1:${server.address().port}/files/report.pdf`;
  try {
    [run, noBus] = await Promise.all([runProbe({ downloadUrl }), runProbe({ sessionBus: false })]);
  } finally {
    server.close();
  }
});

test('the probe page reports and the probe exits 0', { skip }, () => {
  assert.equal(run.code, 0, `probe failed:\n${run.stdout}\n${run.stderr}`);
  assert.ok(run.result && run.result.page, 'no report from the page');
  assert.equal(run.result.page.error, undefined);
  assert.equal(run.result.page.apiPresent, true);
});

test('invoke carries arguments both ways and the origin comes from the web view', { skip }, () => {
  const { echo, echoNoArgs } = run.result.page;
  assert.deepEqual(echo.args, { text: 'héllo "quoted" </script>', n: 7, nested: { a: [1, 2] } });
  assert.deepEqual(echoNoArgs.args, {});
  for (const reply of [echo, echoNoArgs]) {
    assert.deepEqual(reply.origin, {
      window: 'probe',
      webview: 'probe',
      url: 'mivo-app://localhost/probe.html',
      local: true,
    });
    // Commands run on the worker pool, never on the main thread.
    assert.equal(reply.thread, 'mivo-worker');
    assert.equal(reply.mainThread, false);
  }
});

test('failures reach the page as the exact text', { skip }, () => {
  const cases = [
    { name: 'refused by the access check', got: run.result.page.refused, want: 'Command forbidden not allowed by ACL' },
    { name: 'the handler answers an error', got: run.result.page.handlerError, want: 'the probe says no' },
    { name: 'arguments that are not an object', got: run.result.page.badArgs, want: 'command arguments must be an object' },
    { name: 'an event name with a space', got: run.result.page.badEvent, want: 'invalid event name' },
  ];
  for (const c of cases) assert.equal(c.got, c.want, c.name);
});

test('a refused command never reaches the command handler', { skip }, () => {
  const handled = run.result.handled.map((h) => h.command);
  assert.ok(!handled.includes('forbidden'));
  assert.ok(run.result.checked.some((c) => c.command === 'forbidden' && c.window === 'probe'));
});

test('the four event operations pass the access check', { skip }, () => {
  const checked = new Set(run.result.checked.map((c) => c.command));
  for (const op of ['plugin:event|listen', 'plugin:event|unlisten', 'plugin:event|emit', 'plugin:event|emit_to'])
    assert.ok(checked.has(op), op);
  // ...and are served by the shell, not the application's handler.
  assert.ok(!run.result.handled.some((h) => h.command.startsWith('plugin:event|')));
});

test('messages without this run\u2019s key are dropped unanswered', { skip }, () => {
  const { page, handled, stderr } = { ...run.result, stderr: run.stderr };
  assert.equal(page.forgedSettled, 0, 'a forged message was answered');
  assert.ok(!handled.some((h) => h.args && h.args.forged), 'a forged message reached the handler');
  const dropped = stderr.split('\n').filter((l) => l.startsWith('[mivo-desktop] shell: page message from window `probe` dropped'));
  assert.equal(dropped.length, 5, stderr);
});

test('native events reach a listener until it unlistens', { skip }, () => {
  const { eventsAfterEmit, eventsAfterUnlisten, unlistenType } = run.result.page;
  assert.equal(unlistenType, 'function');
  assert.deepEqual(eventsAfterEmit, [
    { event: 'probe-event', payload: { text: 'line\u2028sep </script> "q"', n: 42 } },
  ]);
  assert.equal(eventsAfterUnlisten, 1);
});

test('page emits reach listening windows; emit_to only its target', { skip }, () => {
  assert.deepEqual(run.result.page.pageEvents, [{ from: 'page' }, { from: 'page-to-probe' }]);
});

test('the page API cannot be replaced', { skip }, () => {
  assert.equal(run.result.page.frozen, true);
  assert.equal(run.result.page.replaced, false);
});

test('local pages are served with the headers of the scheme handler', { skip }, () => {
  // The policy header forbids inline scripts, so the inline one did not run.
  assert.equal(run.result.page.inlineRan, false);
  // The status item asks for its picture first; the page and its script follow.
  const pages = run.result.schemePaths.filter((p) => !p.startsWith('/tray-'));
  assert.deepEqual(pages.slice(0, 2), ['/probe.html', '/probe.js']);
  assert.deepEqual(run.result.loads, [
    { event: 'started', url: 'mivo-app://localhost/probe.html' },
    { event: 'finished', url: 'mivo-app://localhost/probe.html' },
  ]);
  assert.ok(run.result.titles.includes('shell probe'));
});

test('an allowed popup opens as a window but its calls never reach native code', { skip }, () => {
  assert.deepEqual(run.result.newWindows, ['mivo-app://localhost/popup.html']);
  assert.ok(run.result.labels.includes('popup-0'));
  assert.equal(run.result.page.popup.popup, true);
  assert.ok(!run.result.handled.some((h) => h.args && h.args.fromPopup), 'the popup reached the handler');
  const echoes = run.result.handled.filter((h) => h.command === 'echo').map((h) => h.args);
  assert.deepEqual(echoes.slice(-2), [{ afterPopup: 1 }, { afterPopup: 2 }]);
});

test('the platform names', { skip }, () => {
  assert.equal(run.result.os, 'linux');
  assert.equal(run.result.arch, process.arch === 'x64' ? 'x86_64' : run.result.arch);
});

test('window operations from a worker thread take effect and raise window events', { skip }, () => {
  const g = run.result.page.geometry;
  const cases = [
    { name: 'set_size', got: g.setSize, want: true },
    { name: 'set_position', got: g.setPosition, want: true },
    { name: 'resized event in physical pixels', got: g.resized, want: [500 * g.scale, 300 * g.scale] },
    { name: 'moved event in physical pixels', got: g.moved, want: [40, 60] },
    { name: 'outer position', got: g.outerPosition, want: [40, 60] },
    { name: 'hidden', got: g.visibleAfterHide, want: false },
    { name: 'shown again', got: g.visibleAfterShow, want: true },
    { name: 'an unknown label', got: g.missing, want: 'window not found: no-such-window' },
    { name: 'set_title', got: g.title, want: true },
    { name: 'close request sent', got: g.closeSent, want: true },
    { name: 'close reported once', got: g.closeRequests, want: 1 },
    { name: 'close prevented', got: [g.existsAfterClose, g.visibleAfterClose], want: [true, true] },
  ];
  for (const c of cases) assert.deepEqual(c.got, c.want, c.name);
  assert.ok(g.outerSize[0] >= 500 * g.scale && g.outerSize[1] >= 300 * g.scale, `outer size ${g.outerSize}`);
  assert.ok(g.monitors >= 1);
  assert.ok(g.monitor && g.monitor[0] > 0 && g.monitor[1] > 0);
});

test('the status item is kept as given, with and without a session bus', { skip }, () => {
  assert.equal(run.result.tray, 'Probe');
  assert.equal(noBus.code, 0, `probe without a session bus failed:\n${noBus.stdout}\n${noBus.stderr}`);
  assert.equal(noBus.result.tray, 'Probe');
  assert.deepEqual(noBus.result.page.echo.origin.window, 'probe');
});

test('a download goes where the download callback says and its end is reported', { skip }, () => {
  const d = run.result.download;
  assert.ok(d, 'no download reported');
  assert.match(d.url, /^http:\/\/127\.0\.0\.1:\d+\/files\/report\.pdf$/);
  assert.equal(d.suggested, 'report.pdf');
  assert.match(d.dest, /saved\.bin$/);
  assert.equal(d.ok, true);
  assert.equal(d.content, downloadBody);
});
