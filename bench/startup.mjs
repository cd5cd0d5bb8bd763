#!/usr/bin/env node
// Start-up benchmark: the application against the minimal WebKitGTK program
// (bench/minimal_webkit.c), side by side under Xvfb, the order rotated every
// round, each run with a fresh HOME and a session bus of its own. Prints every
// figure as min and median per program and the ratio of the medians, then two
// variants of the floor (a second web process; the application's own status
// page), then the CPU the offline status page costs over 30 s once its first
// 10 s have passed.
//
//   bench/startup.mjs [--rounds N] [--build DIR] [--no-build]
//
// It builds DIR (default build/bench, a test build: its service hosts never
// resolve, so the main window stays on the offline status page).
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, rmSync, existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { startXSession } from '../tests/e2e/x_session.mjs';
import { freshHome, processTree } from '../tests/e2e/app_run.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && args[i + 1] ? args[i + 1] : fallback;
};
const rounds = Number(option('--rounds', '8'));
const buildDir = resolve(root, option('--build', 'build/bench'));
const AFTER_LOAD_MS = 8000;
const OFFLINE_SKIP_MS = 10000;
const OFFLINE_SPAN_MS = 30000;
// A screen that holds the main window (1240 x 860) whole, as the minimal
// program's window of the same size: both then draw as many pixels.
const SCREEN = '1600x1000x24';
const TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

if (!args.includes('--no-build')) {
  execFileSync(join(root, 'scripts', 'build'), [buildDir, '-DMIVO_TEST_BUILD=ON', '-DMIVO_BUILD_BENCH=ON'], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
}
const minimalBinary = join(buildDir, 'bench', 'minimal_webkit');
const programs = {
  app: { binary: join(buildDir, 'mivo-desktop'), ready: /startup: tray and hotkeys ready/, page: /page finished: mivo-app:/ },
  minimal: { binary: minimalBinary, ready: /^mapped$/, page: /^finished$/ },
  // What two rows would be in the floor: a second web process that holds
  // nothing shown, and the application's own first page in place of the floor's.
  minimalSecondView: { binary: minimalBinary, args: ['--second-view'], ready: /^mapped$/, page: /^finished$/ },
  minimalStatusPage: { binary: minimalBinary, args: ['--pages', join(root, 'ui'), 'status.html'], ready: /^mapped$/, page: /^finished$/ },
};
for (const p of Object.values(programs)) if (!existsSync(p.binary)) throw new Error(`missing ${p.binary}`);
const FLOOR_ROUNDS = Math.min(rounds, 4);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- /proc: the process tree, its CPU and its peak memory
function peakRssMb(pid) {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

const cpuTicks = (rootPid) => processTree(rootPid).reduce((n, s) => n + s.ticks, 0);

// ---- one run of one program
async function startBus(env) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((res, rej) => {
    let buf = '';
    bus.stdout.on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) res(buf.split('\n')[0].trim());
    });
    bus.on('exit', () => rej(new Error('dbus-daemon ended')));
  });
  return { bus, address };
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  const late = setTimeout(() => child.kill('SIGKILL'), 5000);
  await ended;
  clearTimeout(late);
}

async function timeToExit(binary, env, limitMs = 15000) {
  const start = performance.now();
  const child = spawn(binary, [], { env, stdio: 'ignore' });
  const late = setTimeout(() => child.kill('SIGKILL'), limitMs);
  await new Promise((r) => child.once('exit', r));
  clearTimeout(late);
  return performance.now() - start;
}

// Runs one program until `holdMs` after its first page load; answers its figures.
async function run(kind, session, { holdMs = AFTER_LOAD_MS, offline = false } = {}) {
  const p = programs[kind];
  const { home, env } = freshHome(session.env, 'mivo-bench-');
  const { bus, address } = await startBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = address;
  const start = performance.now();
  const child = spawn(p.binary, p.args ?? [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const marks = {};
  const watch = (stream) => {
    let buf = '';
    stream.on('data', (d) => {
      const now = performance.now() - start;
      buf += d;
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, nl).replace(/^\[mivo-desktop\] /, '');
        buf = buf.slice(nl + 1);
        if (marks.ready === undefined && p.ready.test(line)) marks.ready = now;
        if (marks.page === undefined && p.page.test(line)) marks.page = now;
      }
    });
  };
  watch(child.stdout);
  watch(child.stderr);

  const peaks = new Map(); // pid -> { name, mb }
  const webProcesses = new Set();
  const sample = () => {
    for (const s of processTree(child.pid)) {
      peaks.set(s.pid, { name: s.name, mb: Math.max(peaks.get(s.pid)?.mb ?? 0, peakRssMb(s.pid)) });
      if (s.name.startsWith('WebKitWebProces')) webProcesses.add(s.pid);
    }
  };
  const deadline = start + 30000;
  while (marks.page === undefined && performance.now() < deadline && child.exitCode === null) {
    sample();
    await sleep(50);
  }
  const figures = { kind };
  if (marks.page !== undefined) {
    const spans = offline ? [OFFLINE_SKIP_MS, OFFLINE_SKIP_MS + OFFLINE_SPAN_MS] : [0, holdMs];
    const loaded = start + marks.page;
    const cpuAt = [];
    for (const at of spans) {
      while (performance.now() < loaded + at) {
        sample();
        await sleep(Math.min(200, Math.max(0, loaded + at - performance.now())));
      }
      cpuAt.push(cpuTicks(child.pid));
    }
    sample();
    const seconds = (spans[1] - spans[0]) / 1000;
    figures.cpuPercent = (((cpuAt[1] - cpuAt[0]) / TICKS) * 100) / seconds;
    figures.ready = marks.ready;
    figures.page = marks.page;
    figures.uiPeakMb = peaks.get(child.pid)?.mb ?? 0;
    figures.webProcesses = webProcesses.size;
    figures.childrenPeakMb = [...peaks]
      .filter(([pid, v]) => pid !== child.pid && v.name.startsWith('WebKit'))
      .reduce((n, [, v]) => n + v.mb, 0);
    if (kind === 'app' && !offline) figures.secondLaunch = await timeToExit(p.binary, env);
  }
  await stopProcess(child);
  await stopProcess(bus);
  rmSync(home, { recursive: true, force: true });
  return figures;
}

// ---- the table
const rows = [
  ['"tray and hotkeys ready" / window mapped (ms)', 'ready', 'ready'],
  ['first local page finished (ms)', 'page', 'page'],
  ['UI process peak RSS (MB)', 'uiPeakMb', 'uiPeakMb'],
  ['WebKit web processes', 'webProcesses', 'webProcesses'],
  ['WebKit children, sum of peak RSS (MB)', 'childrenPeakMb', 'childrenPeakMb'],
  ['CPU, all processes, 8 s after the first load (% of a core)', 'cpuPercent', 'cpuPercent'],
  ['second launch that hands its arguments over / minimal start (ms)', 'secondLaunch', 'ready'],
];
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const fmt = (x) => (x === undefined || Number.isNaN(x) ? '-' : x >= 100 ? x.toFixed(0) : x.toFixed(2));

// Runs each kind once a round in an X session of the round's own, the order
// rotated every round; answers each kind's figures of the runs that loaded a page.
async function runRounds(kinds, count, options = {}) {
  const results = Object.fromEntries(kinds.map((kind) => [kind, []]));
  for (let round = 0; round < count; round++) {
    const session = await startXSession({ screen: SCREEN });
    try {
      const shift = round % kinds.length;
      for (const kind of [...kinds.slice(shift), ...kinds.slice(0, shift)]) {
        const f = await run(kind, session, options);
        if (f.page === undefined) console.error(`round ${round + 1}: ${kind} loaded no page`);
        else results[kind].push(f);
      }
    } finally {
      session.stop();
    }
    process.stderr.write(`round ${round + 1} of ${count} done\n`);
  }
  return results;
}

const results = await runRounds(['app', 'minimal'], rounds);

console.log(`\n${rounds} rounds, ${results.app.length} app runs, ${results.minimal.length} minimal runs`);
console.log('| figure | app min | app median | minimal min | minimal median | app / minimal (medians) |');
console.log('| --- | --- | --- | --- | --- | --- |');
for (const [label, appKey, minimalKey] of rows) {
  const a = results.app.map((f) => f[appKey]).filter((x) => x !== undefined);
  const m = results.minimal.map((f) => f[minimalKey]).filter((x) => x !== undefined);
  if (!a.length || !m.length) {
    console.log(`| ${label} | - | - | - | - | - |`);
    continue;
  }
  const ratio = median(a) / median(m);
  console.log(`| ${label} | ${fmt(Math.min(...a))} | ${fmt(median(a))} | ${fmt(Math.min(...m))} | ${fmt(median(m))} | ${fmt(ratio)} |`);
}

// The floor's variants, for the two rows whose remaining gap lies in what the
// floor leaves out.
const floors = await runRounds(['minimal', 'minimalSecondView', 'minimalStatusPage'], FLOOR_ROUNDS, { holdMs: 2000 });
const floorMedian = (kind, key) => (floors[kind].length ? median(floors[kind].map((f) => f[key])) : NaN);
const base = { children: floorMedian('minimal', 'childrenPeakMb'), page: floorMedian('minimal', 'page') };
if (FLOOR_ROUNDS > 0) {
  console.log(`\nthe floor's variants, ${FLOOR_ROUNDS} rounds (medians; ratio to the plain floor in the same rounds):`);
  console.log(
    `- a second, hidden web view with a web process of its own: WebKit children ${fmt(floorMedian('minimalSecondView', 'childrenPeakMb'))} MB, ` +
      `${fmt(floorMedian('minimalSecondView', 'childrenPeakMb') / base.children)} x`,
  );
  console.log(
    `- the application's status page in place of the floor's: first page finished ${fmt(floorMedian('minimalStatusPage', 'page'))} ms, ` +
      `${fmt(floorMedian('minimalStatusPage', 'page') / base.page)} x`,
  );
}

// The offline status page once it has settled: one long run.
const session = await startXSession({ screen: SCREEN });
try {
  const f = await run('app', session, { offline: true });
  console.log(
    `\noffline status page, CPU of all processes ${OFFLINE_SKIP_MS / 1000}-${(OFFLINE_SKIP_MS + OFFLINE_SPAN_MS) / 1000} s ` +
      `after the first load: ${fmt(f.cpuPercent)} % of a core`,
  );
} finally {
  session.stop();
}
