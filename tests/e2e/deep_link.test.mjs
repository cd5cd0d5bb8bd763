// Links and arguments that reach the running program through a later launch: the
// later copy hands them over and ends (without a display of its own), and the
// running copy's main window follows the browser sign-in return and action links
// against the fake web app.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { binary, launchApp, launchAgain, screenshot, settle, skipApp as skip, useFakeWebApp } from './app_run.mjs';

const fake = useFakeWebApp(skip);

const CODE = 'C'.repeat(8) + '-code_0123456789abcdefghijklmn'; // 37 bytes
const STATE = 'S'.repeat(4) + '-state_0123456'; // 18 bytes

// The running copy with its main window on the web app.
async function runningCopy() {
  fake.webapp.mode = 'ok';
  fake.webapp.home = null;
  const run = launchApp(fake.webapp);
  try {
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test/);
  } catch (e) {
    await run.stop();  // a copy left running would keep the file from ending
    throw e;
  }
  return run;
}

async function handOver(run, args, env) {
  const later = await launchAgain(run, args, env);
  assert.equal(later.code, 0, later.stderr);
  return later;
}

// The web app's requests for path since the request with index from.
const requestsFor = (path, from = 0) =>
  fake.webapp.requests.slice(from).filter((r) => r.host === 'app.mivo.test' && r.path === path);

async function waitForRequest(path, from, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const seen = requestsFor(path, from);
    if (seen.length) return seen;
    await settle(50);
  }
  throw new Error(`no request for ${path}; requests: ${JSON.stringify(fake.webapp.requests)}`);
}

test('a sign-in return link opens the web app sign-in return page with its code and state', { skip }, async () => {
  const run = await runningCopy();
  try {
    const from = fake.webapp.requests.length;
    await handOver(run, [`mivo://auth?code=${CODE}&state=${STATE}`]);
    await run.waitFor(/sign-in: browser sign-in returned to the app/);
    const seen = await waitForRequest('/desktop-signed-in/seen', from);
    assert.equal(seen.length, 1, JSON.stringify(seen));
    assert.equal(seen[0].search, `?code=${CODE}&state=${STATE}`);
    // Through the status page (a second time after the start's), which replaces
    // itself with the return page.
    assert.equal(run.count(/ui: status: loaded \(reason=none\)/), 2, run.lines.join('\n'));
    assert.equal(run.count(/action: /), 1, run.lines.join('\n')); // the start's Open only
    await settle(800);
    screenshot('deep-link-sign-in-return');
  } finally {
    await run.stop();
  }
});

test('a new-visit link opens the new-visit page', { skip }, async () => {
  const run = await runningCopy();
  try {
    const from = fake.webapp.requests.length;
    await handOver(run, ['mivo://new-visit']);
    await run.waitFor(/action: NewVisit/);
    const visits = await waitForRequest('/visits', from);
    assert.ok(visits.some((r) => r.search === '?openNewVisit=true'), JSON.stringify(visits));
  } finally {
    await run.stop();
  }
});

test('links that name another host are refused and change nothing', { skip }, async () => {
  const run = await runningCopy();
  try {
    const from = fake.webapp.requests.length;
    const query = `?code=${CODE}&state=${STATE}`;
    for (const link of [
      `mivo://evil.example/desktop-signed-in${query}`,
      `mivo://auth.evil.example${query}`,
      `mivo://app.mivo.test/visits?openNewVisit=true`,
    ]) {
      await handOver(run, [link]);
    }
    // Launches are heard in order: once this one acted, the links before it had their turn.
    await handOver(run, ['--settings']);
    await run.waitFor(/action: Settings/);
    await settle(500);
    assert.equal(run.count(/sign-in:/), 0, run.lines.join('\n'));
    assert.deepEqual(
      run.lines.filter((l) => /action: /.test(l)).map((l) => l.replace(/.*action: /, '')),
      ['Open', 'Settings'],
    );
    assert.equal(requestsFor('/desktop-signed-in', from).length, 0);
    assert.ok(!requestsFor('/visits', from).some((r) => r.search === '?openNewVisit=true'));
    assert.deepEqual(fake.webapp.refusedConnects, []);
  } finally {
    await run.stop();
  }
});

test('a later launch without a display still hands its arguments over', { skip }, async () => {
  const run = await runningCopy();
  try {
    const later = await handOver(run, ['--settings', 'mivo://paste'], { DISPLAY: undefined, WAYLAND_DISPLAY: undefined });
    assert.doesNotMatch(later.stderr, /display/i);
    await run.waitFor(/action: Settings/);
    await run.waitFor(/action: Paste/);
  } finally {
    await run.stop();
  }
});

// The hand-over is quick because the program a user starts is only the claim:
// the toolkit belongs to the program it turns into.
test('the program a launch starts loads no toolkit library', { skip }, () => {
  const libraries = execFileSync('ldd', [binary], { encoding: 'utf8' });
  assert.doesNotMatch(libraries, /libgtk|libwebkit|libjavascriptcore|libX11|libglib/);
});
