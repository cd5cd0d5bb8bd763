// The status page in jsdom with a recording channel, a scripted fetch and a
// manual clock for its timers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import jsdom from 'jsdom';
import { manualTimers } from '../../tests/js/support/manual_timers.mjs';

const { JSDOM, VirtualConsole } = jsdom;
const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const HTML = readFileSync(join(ui, 'status.html'), 'utf8');
const SCRIPT = readFileSync(join(ui, 'status.js'), 'utf8');
const HOSTS = { serviceDomain: 'mivo.test', webApp: 'app.mivo.test', stagingWebApp: 'staging.mivo.test' };
const flush = async () => {
  for (let i = 0; i < 6; i++) await new Promise((r) => setImmediate(r));
};

// fetch answers: 'ok' resolves, 'fail' rejects with a TypeError, 'hang' waits
// for its abort signal.
function load(query, { answers = ['ok'] } = {}) {
  const virtualConsole = new VirtualConsole();
  const navigations = [];
  virtualConsole.on('jsdomError', (e) => {
    if (String(e.message).includes('navigation')) navigations.push(e.message);
  });
  const dom = new JSDOM(HTML, { url: `mivo-app://localhost/status.html${query}`, runScripts: 'outside-only', virtualConsole });
  const win = dom.window;
  const clock = manualTimers(1767225600000);
  win.setTimeout = clock.setTimeout;
  win.setInterval = clock.setInterval;
  win.clearTimeout = clock.clearTimeout;
  win.clearInterval = clock.clearInterval;
  win.Date.now = clock.now;
  const calls = [];
  win.__MIVO__ = {
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      return Promise.resolve(null);
    },
  };
  win.__mivoHosts = HOSTS;
  const fetches = [];
  win.fetch = (url, init) => {
    fetches.push({ url, init: { mode: init.mode, cache: init.cache, credentials: init.credentials } });
    const answer = answers[Math.min(fetches.length - 1, answers.length - 1)];
    if (answer === 'ok') return Promise.resolve({ type: 'opaque', status: 0 });
    if (answer === 'fail') return Promise.reject(new win.TypeError('Load failed'));
    return new Promise((_, reject) => {
      init.signal.addEventListener('abort', () => reject(new win.DOMException('aborted', 'AbortError')));
    });
  };
  win.eval(SCRIPT);
  const $ = (id) => win.document.getElementById(id);
  return {
    win,
    $,
    clock,
    fetches,
    navigations,
    logs: () => calls.filter((c) => c.command === 'ui_log').map((c) => c.args.message),
    calls: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    visible: (id) => !$(id).hidden,
  };
}

test('without a reason it checks at once and replaces itself with the target', async () => {
  const page = load('?env=production&target=https%3A%2F%2Fapp.mivo.test%2Fvisits');
  assert.ok(page.visible('connecting'));
  assert.equal(page.$('connecting-host').textContent, 'app.mivo.test');
  await flush();
  assert.deepEqual(page.fetches, [
    {
      url: 'https://app.mivo.test/?mivo-desktop-check=1767225600000',
      init: { mode: 'no-cors', cache: 'no-store', credentials: 'omit' },
    },
  ]);
  assert.deepEqual(page.logs(), ['status: loaded (reason=none)', 'status: reachable']);
  assert.equal(page.navigations.length, 1, 'the page navigates to the target');
  assert.equal(page.win.document.title, 'MIVO');
});

test('an unreachable service shows the offline panel and counts down', async () => {
  const page = load('?env=production&target=https%3A%2F%2Fapp.mivo.test%2F', { answers: ['fail', 'fail', 'ok'] });
  await flush();
  assert.ok(page.visible('offline'));
  assert.ok(!page.visible('connecting'));
  assert.equal(page.$('offline-detail').textContent, 'MIVO (app.mivo.test) did not respond.');
  assert.deepEqual(page.logs(), [
    'status: loaded (reason=none)',
    'status: check failed: TypeError: Load failed',
    'status: unreachable',
  ]);
  assert.equal(page.$('countdown').textContent, 'Trying again in 15 s');
  page.clock.advance(1000);
  assert.equal(page.$('countdown').textContent, 'Trying again in 14 s');
  page.clock.advance(13000);
  assert.equal(page.$('countdown').textContent, 'Trying again in 1 s');
  assert.equal(page.fetches.length, 1);
  page.clock.advance(1000);
  assert.equal(page.fetches.length, 2, 'checks again at 0');
  assert.equal(page.$('countdown').textContent, 'Checking…');
  await flush();
  assert.equal(page.$('countdown').textContent, 'Trying again in 15 s');
  page.$('retry').click();
  await flush();
  assert.equal(page.fetches.length, 3, 'Retry checks at once');
  assert.equal(page.navigations.length, 1);
});

test('offline texts by reason', async (t) => {
  const cases = [
    {
      name: 'server error',
      query: '?env=production&target=https%3A%2F%2Fapp.mivo.test%2Fvisits&reason=server-503',
      detail: 'MIVO (app.mivo.test) is having a problem (error 503).',
    },
    { name: 'load watchdog', query: '?env=production&target=https%3A%2F%2Fapp.mivo.test%2F&reason=load', detail: 'MIVO (app.mivo.test) did not respond.' },
    {
      name: 'staging',
      query: '?env=staging&target=https%3A%2F%2Fstaging.mivo.test%2F&reason=load',
      detail: 'MIVO Staging (staging.mivo.test) did not respond.',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = load(c.query, { answers: ['fail'] });
      assert.ok(page.visible('offline'), 'shown at once');
      assert.equal(page.fetches.length, 0, 'no check before the countdown ends');
      assert.equal(page.$('offline-detail').textContent, c.detail);
      assert.equal(page.$('countdown').textContent, 'Trying again in 15 s');
      page.clock.advance(15000);
      await flush();
      assert.equal(page.fetches.length, 1);
      assert.equal(page.$('offline-detail').textContent, c.detail, 'a failed retry keeps the reason');
      assert.equal(page.logs()[0], `status: loaded (reason=${new URLSearchParams(c.query).get('reason')})`);
    });
  }
});

test('a check that hangs is given up after 8 s', async () => {
  const page = load('?env=production&target=https%3A%2F%2Fapp.mivo.test%2F', { answers: ['hang'] });
  page.$('retry').click(); // a second check while one runs does nothing
  await flush();
  assert.equal(page.fetches.length, 1);
  page.clock.advance(7999);
  await flush();
  assert.ok(page.visible('connecting'));
  page.clock.advance(1);
  await flush();
  assert.ok(page.visible('offline'));
  assert.deepEqual(page.logs().slice(1), ['status: check failed: AbortError: no answer within 8 s', 'status: unreachable']);
});

test('a failure repeated through an outage is logged once, with its count when the outage ends', async (t) => {
  const cases = [
    {
      name: 'the service answers again',
      answers: ['fail', 'fail', 'fail', 'ok'],
      checks: 4,
      logs: [
        'status: check failed: TypeError: Load failed',
        'status: unreachable',
        'status: check failed: TypeError: Load failed (3 times)',
        'status: reachable',
      ],
    },
    {
      name: 'another failure follows',
      answers: ['fail', 'fail', 'hang'],
      checks: 3,
      logs: [
        'status: check failed: TypeError: Load failed',
        'status: unreachable',
        'status: check failed: TypeError: Load failed (2 times)',
        'status: check failed: AbortError: no answer within 8 s',
        'status: unreachable',
      ],
    },
    {
      name: 'one failure, then the service answers',
      answers: ['fail', 'ok'],
      checks: 2,
      logs: ['status: check failed: TypeError: Load failed', 'status: unreachable', 'status: reachable'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = load('?env=production&target=https%3A%2F%2Fapp.mivo.test%2F', { answers: c.answers });
      await flush();
      for (let i = 1; i < c.checks; i++) {
        page.clock.advance(15000);
        await flush();
        page.clock.advance(8000); // gives up a hanging check
        await flush();
      }
      assert.equal(page.fetches.length, c.checks);
      assert.deepEqual(page.logs().slice(1), c.logs);
    });
  }
});

test('leaving the page during an outage logs the count of its repeated failure', async () => {
  const page = load('?env=production&target=https%3A%2F%2Fapp.mivo.test%2F', { answers: ['fail'] });
  await flush();
  page.clock.advance(15000);
  await flush();
  page.win.dispatchEvent(new page.win.Event('pagehide'));
  assert.equal(page.logs().at(-1), 'status: check failed: TypeError: Load failed (2 times)');
});

test('the spinner turns only while a check runs', async () => {
  const page = load('?env=production&target=https%3A%2F%2Fapp.mivo.test%2F', { answers: ['hang'] });
  const body = page.win.document.body;
  assert.ok(body.classList.contains('checking'), 'the first check runs');
  page.clock.advance(8000);
  await flush();
  assert.ok(!body.classList.contains('checking'), 'still while the countdown runs');
  page.clock.advance(15000);
  assert.ok(body.classList.contains('checking'));
});

test('only https targets on the service domain are followed', async (t) => {
  const cases = [
    { name: 'service host', target: 'https://app.mivo.test/visits/7', host: 'app.mivo.test' },
    { name: 'bare service domain', target: 'https://mivo.test/', host: 'mivo.test' },
    { name: 'plain http', target: 'http://app.mivo.test/', host: 'app.mivo.test', fallback: true },
    { name: 'another site', target: 'https://example.com/', host: 'app.mivo.test', fallback: true },
    { name: 'domain letters without the dot', target: 'https://evilmivo.test/', host: 'app.mivo.test', fallback: true },
    { name: 'no URL at all', target: 'not a url', host: 'app.mivo.test', fallback: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = load(`?env=production&target=${encodeURIComponent(c.target)}&reason=load`);
      assert.equal(page.$('connecting-host').textContent, c.host);
      page.$('browser').click();
      await flush();
      assert.deepEqual(page.calls('open_in_browser'), [{ url: c.fallback ? 'https://app.mivo.test/' : c.target }]);
    });
  }
});

test('a target with "&", "=" and "#" arrives intact', async () => {
  // The query as the native side writes it (form encoding).
  const query = '?env=production&target=https%3A%2F%2Fapp.mivo.test%2Fdesktop-signed-in%23code%3Da%26b%3Dc%3Dd+e';
  const page = load(`${query}&reason=load`);
  page.$('browser').click();
  await flush();
  assert.deepEqual(page.calls('open_in_browser'), [{ url: 'https://app.mivo.test/desktop-signed-in#code=a&b=c=d%20e' }]);
});

test('the switch button names and picks the other environment', async (t) => {
  const cases = [
    { env: 'production', label: 'Switch to Staging', other: 'staging' },
    { env: 'staging', label: 'Switch to Production', other: 'production' },
    { env: 'anything', label: 'Switch to Staging', other: 'staging' },
  ];
  for (const c of cases) {
    await t.test(c.env, async () => {
      const page = load(`?env=${c.env}&target=x&reason=load`);
      assert.equal(page.$('switch').textContent, c.label);
      page.$('switch').click();
      await flush();
      assert.deepEqual(page.calls('set_environment'), [{ environment: c.other }]);
    });
  }
});
