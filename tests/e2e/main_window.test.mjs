// The real application's main window against the fake web app: it starts on the
// status page, reaches the web app through the test proxy, the bridge script
// reports the load and hands over copied notes, the load watchdog and server
// errors send it back to the status page, and an EMR bridge request round-trips
// through a page's __mivoEmr.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startFakeWebApp } from '../fake/webapp.mjs';

const buildDir = process.env.MIVO_BUILD_DIR;
const binary = buildDir ? join(buildDir, 'mivo-desktop') : null;
const skip = !binary || !existsSync(binary) ? 'MIVO_BUILD_DIR has no mivo-desktop' : !process.env.DISPLAY ? 'no DISPLAY' : false;
const shots = buildDir ? join(buildDir, 'e2e-shots') : null;
// The watchdog waits (45 s after a start, 6 s after a finish) run 15 times faster.
const WATCHDOG_SCALE = '15';

let webapp;
before(async () => {
  if (skip) return;
  webapp = await startFakeWebApp();
  mkdirSync(shots, { recursive: true });
});
after(async () => {
  if (webapp) await webapp.close();
});

// Starts the application in a fresh home; its standard error is read line by line.
function launch(extraEnv = {}) {
  const home = mkdtempSync(join(tmpdir(), 'mivo-e2e-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    MIVO_TEST_PROXY: webapp.proxyUrl,
    MIVO_TEST_CERT: webapp.certPath,
    MIVO_TEST_CERT_HOSTS: webapp.certHosts.join(','),
    MIVO_TEST_WATCHDOG_SCALE: WATCHDOG_SCALE,
    ...extraEnv,
  };
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  const waiters = [];
  let buffered = '';
  const onData = (chunk) => {
    buffered += chunk;
    let nl;
    while ((nl = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, nl);
      buffered = buffered.slice(nl + 1);
      lines.push(line);
      for (const w of [...waiters]) if (w.pattern.test(line)) w.done(line);
    }
  };
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', onData);
  child.stdout.resume();
  let exited = null;
  child.on('exit', (code, signal) => {
    exited = { code, signal };
    for (const w of [...waiters]) w.fail(new Error(`the application ended (${code ?? signal}) before: ${w.pattern}`));
  });
  return {
    lines,
    // Resolves with the first line (already seen or coming) that matches.
    waitFor(pattern, ms = 20000) {
      const seen = lines.find((l) => pattern.test(l));
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const w = {
          pattern,
          done: (line) => {
            clearTimeout(w.timer);
            waiters.splice(waiters.indexOf(w), 1);
            resolve(line);
          },
          fail: (e) => {
            clearTimeout(w.timer);
            reject(e);
          },
        };
        w.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          reject(new Error(`no line ${pattern} within ${ms} ms; log:\n${lines.join('\n')}`));
        }, ms);
        if (exited) w.fail(new Error(`the application had ended before: ${pattern}`));
        else waiters.push(w);
      });
    },
    count: (pattern) => lines.filter((l) => pattern.test(l)).length,
    async stop() {
      if (!exited) {
        child.kill('SIGTERM');
        await new Promise((r) => {
          const t = setTimeout(() => {
            child.kill('SIGKILL');
            r();
          }, 3000);
          child.on('exit', () => {
            clearTimeout(t);
            r();
          });
        });
      }
      // The web process may still be writing its caches for a moment.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {
        /* a temporary folder left behind */
      }
    },
  };
}

function screenshot(name) {
  const file = join(shots, `${name}.png`);
  execFileSync('import', ['-window', 'root', file], { stdio: 'ignore' });
  assert.ok(statSync(file).size > 1000, `screenshot ${file} is empty`);
  return file;
}

const settle = (ms) => new Promise((r) => setTimeout(r, ms));

test('the main window passes the status page and the web app confirms its load', { skip }, async () => {
  webapp.mode = 'ok';
  webapp.home = null;
  const run = launch();
  try {
    await run.waitFor(/ui: status: loaded \(reason=none\)/);
    await run.waitFor(/ui: status: reachable/);
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test/);
    // The bridge's page_loaded shows the first-run hint once.
    await run.waitFor(/first run: menu bar \/ tray hint shown/);
    // Longer than the scaled finished watchdog (0.4 s): the confirmed load stays.
    await settle(1500);
    assert.equal(run.count(/mivo unreachable/), 0, run.lines.join('\n'));
    screenshot('main-window-web-app');
    assert.ok(
      webapp.requests.some((r) => r.host === 'app.mivo.test' && r.search.startsWith('?mivo-desktop-check=')),
      'the status page probed the web app',
    );
    assert.deepEqual(webapp.refusedConnects, []);
  } finally {
    await run.stop();
  }
});

test('a note copied in the web app reaches receive_note', { skip }, async () => {
  webapp.mode = 'ok';
  webapp.home = '/copy';
  webapp.note = 'Assessment: stable. Plan: rest and fluids.';
  const run = launch();
  try {
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test/);
    await run.waitFor(/status: Note ready/);
  } finally {
    webapp.home = null;
    await run.stop();
  }
});

test('a web app that hangs sends the window back to the status page', { skip }, async () => {
  webapp.mode = 'hang';
  webapp.home = null;
  const run = launch();
  try {
    await run.waitFor(/ui: status: reachable/);
    await run.waitFor(/page started: https:\/\/app\.mivo\.test/);
    await run.waitFor(/mivo unreachable \(load\): app\.mivo\.test/);
    await run.waitFor(/ui: status: loaded \(reason=load\)/);
    await settle(700);
    screenshot('status-page-offline-load');
  } finally {
    webapp.mode = 'ok';
    webapp.release();
    await run.stop();
  }
});

test('a server error reported by the page shows the status page with its code', { skip }, async () => {
  webapp.mode = 'error500';
  const run = launch();
  try {
    await run.waitFor(/mivo unreachable \(server-500\): app\.mivo\.test/);
    await run.waitFor(/ui: status: loaded \(reason=server-500\)/);
    await settle(700);
    screenshot('status-page-offline-server-500');
  } finally {
    webapp.mode = 'ok';
    await run.stop();
  }
});

test('an EMR bridge request round-trips through the page', { skip }, async () => {
  webapp.mode = 'ok';
  webapp.home = '/emr';
  const run = launch({ MIVO_TEST_EMR_REQUEST: 'visit' });
  try {
    const line = await run.waitFor(/\[mivo-test\] emr (reply|error):/);
    const reply = JSON.parse(line.slice(line.indexOf('emr reply: ') + 'emr reply: '.length));
    assert.deepEqual(reply, { echo: { type: 'visit', id: 0, body: { probe: true } } });
  } finally {
    webapp.home = null;
    await run.stop();
  }
});
