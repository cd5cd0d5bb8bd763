// Runs the real application for end-to-end tests: a fresh home, the fake web
// app's proxy and certificate, standard error read line by line.
//
//   const run = launchApp(webapp, { MIVO_TEST_...: '1' });
//   await run.waitFor(/pattern/);  run.count(/pattern/);  await run.stop();
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';

export const buildDir = process.env.MIVO_BUILD_DIR;
export const binary = buildDir ? join(buildDir, 'mivo-desktop') : null;
// The reason to skip, or false.
export const skipApp =
  !binary || !existsSync(binary) ? 'MIVO_BUILD_DIR has no mivo-desktop' : !process.env.DISPLAY ? 'no DISPLAY' : false;
export const shotsDir = buildDir ? join(buildDir, 'e2e-shots') : null;
// The watchdog waits (45 s after a start, 6 s after a finish) run this many times faster.
export const WATCHDOG_SCALE = '15';

export const settle = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves with probe's first true-ish answer (a throw counts as not yet).
export async function until(what, probe, ms = 10000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      last = probe();
      if (last) return last;
    } catch (e) {
      last = e.message;
    }
    await settle(50);
  }
  throw new Error(`${what} within ${ms} ms (last: ${last})`);
}

// Whether a program is on the PATH.
export function have(cmd) {
  try {
    execFileSync('which', [cmd], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

export function launchApp(webapp, extraEnv = {}, args = []) {
  const home = mkdtempSync(join(tmpdir(), 'mivo-e2e-'));
  // A runtime folder of its own: the running-copy socket lives there, and a copy
  // started by another test run on the same machine must not take our launch.
  const runtime = join(home, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: runtime,
    MIVO_TEST_PROXY: webapp.proxyUrl,
    MIVO_TEST_CERT: webapp.certPath,
    MIVO_TEST_CERT_HOSTS: webapp.certHosts.join(','),
    MIVO_TEST_WATCHDOG_SCALE: WATCHDOG_SCALE,
    ...extraEnv,
  };
  const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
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
    home,
    env,
    child,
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

// A picture of the whole screen in the build's e2e-shots folder, to look at;
// env names another display than the test's own.
export function screenshot(name, env = process.env) {
  mkdirSync(shotsDir, { recursive: true });
  const file = join(shotsDir, `${name}.png`);
  // On a busy machine the web view may not have painted yet: a blank screen is
  // taken again for up to 3 s.
  for (let i = 0; ; i++) {
    execFileSync('import', ['-window', 'root', file], { env, stdio: 'ignore', timeout: 10000 });
    if (statSync(file).size > 1000 || i >= 20) break;
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 150);
  }
  assert.ok(statSync(file).size > 1000, `screenshot ${file} is empty`);
  return file;
}
