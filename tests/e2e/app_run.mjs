// Runs the real application for end-to-end tests: a fresh home, the fake web
// app's proxy and certificate, standard error read line by line.
//
//   const run = launchApp(webapp, { MIVO_TEST_...: '1' });
//   await run.waitFor(/pattern/);  run.count(/pattern/);  await run.stop();
import { spawn, execFileSync } from 'node:child_process';
import { before, after } from 'node:test';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { createFakeService } from '../fake/service.mjs';
import { reportTemplates } from '../fake/report_fixtures.mjs';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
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
export const WATCHDOG_SCALE = '5';

export const settle = (ms) => new Promise((r) => setTimeout(r, ms));

// Shared with the X11 tests.
export { have, until } from './x_session.mjs';

// The processes below rootPid, itself included, from /proc: pid, parent, name
// and CPU ticks (user and system).
export function processTree(rootPid) {
  const all = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const text = readFileSync(`/proc/${d}/stat`, 'utf8');
      const close = text.lastIndexOf(')');
      const f = text.slice(close + 2).split(' ');
      all.push({ pid: Number(d), name: text.slice(text.indexOf('(') + 1, close), ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) });
    } catch {
      /* ended meanwhile */
    }
  }
  const inTree = new Set([rootPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const s of all)
      if (!inTree.has(s.pid) && inTree.has(s.ppid)) {
        inTree.add(s.pid);
        grew = true;
      }
  }
  return all.filter((s) => inTree.has(s.pid));
}

// A fresh HOME with its XDG folders, over the given environment.
export function freshHome(baseEnv = process.env, prefix = 'mivo-e2e-') {
  const home = mkdtempSync(join(tmpdir(), prefix));
  // A runtime folder of its own: the running-copy socket lives there, and a copy
  // started by another test run on the same machine must not take our launch.
  const runtime = join(home, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    ...baseEnv,
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: runtime,
  };
  return { home, env };
}

// The fake web app of one test file: started before its tests unless they are
// skipped, closed after them. Its server is fake.webapp once started. With
// { dictation: true } it carries a fake service whose account has dictation on
// (so the page engine reports it) and whose realtime service never gets ready.
export function useFakeWebApp(skip, { dictation = false } = {}) {
  const fake = { webapp: null, service: null };
  before(async () => {
    if (skip) return;
    if (dictation) {
      fake.service = createFakeService();
      fake.service.data.templates = reportTemplates();
      fake.service.realtime.ready = 'never';
    }
    fake.webapp = await startFakeWebApp(fake.service ? { service: fake.service } : {});
  });
  after(async () => {
    await fake.webapp?.close();
  });
  return fake;
}

// Copies a failed test left running would keep the file from ever ending.
const running = new Set();
after(() => {
  for (const child of running) child.kill('SIGKILL');
});

export function launchApp(webapp, extraEnv = {}, args = []) {
  const { home, env: base } = freshHome();
  const env = {
    ...base,
    MIVO_TEST_PROXY: webapp.proxyUrl,
    MIVO_TEST_CERT: webapp.certPath,
    MIVO_TEST_CERT_HOSTS: webapp.certHosts.join(','),
    MIVO_TEST_WATCHDOG_SCALE: WATCHDOG_SCALE,
    ...extraEnv,
  };
  const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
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
    running.delete(child);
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

// A later launch of the program beside a running one (same home and runtime
// folder): resolves with its exit and standard error once it ends. env changes
// the environment; a value of undefined removes the variable.
export function launchAgain(run, args, env = {}) {
  const merged = { ...run.env, ...env };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete merged[k];
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { env: merged, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the later launch ${args.join(' ')} did not end; stderr:\n${stderr}`));
    }, 15000);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr });
    });
  });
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
