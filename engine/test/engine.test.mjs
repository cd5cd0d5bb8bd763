import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { cookieFetch } from '../../tests/fake/service.mjs';
import { startEngine, runsAtOnce } from '../src/engine.js';
import { engineConfigFor } from '../src/config.js';
import { PRODUCT_HOSTS } from '../src/hosts.js';
import { fakeAudio, fakeMediaDevices, manualTimers, memoryStorage, recordingChannel, useFakeService, waitFor } from './helpers.mjs';

let service;
useFakeService({
  started: (s) => (service = s),
  reset: () => {
    service.maintenance = false;
  },
});

let pages = 0;
function page({ hostname = PRODUCT_HOSTS.webApp, framed = false, channel = recordingChannel(), devices } = {}) {
  const win = { location: { hostname, pathname: '/' } };
  win.self = win;
  win.top = framed ? {} : win;
  if (channel) win.__MIVO__ = channel;
  const timers = manualTimers();
  const tag = String(++pages);
  const signedIn = cookieFetch(service.signIn());
  const mediaDevices = devices || fakeMediaDevices({ devices: [{ kind: 'audioinput', deviceId: 'a', label: 'Mic A' }] });
  const overrides = {
    config: { ...engineConfigFor(hostname), apiBase: service.url },
    fetch: (url, init = {}) => signedIn(url, { ...init, headers: { ...(init.headers || {}), 'X-Test-Tag': tag } }),
    mediaDevices,
    storage: memoryStorage({ i18nextLng: 'en' }),
    audio: fakeAudio([0.1], timers),
    ...timers,
    now: () => Date.now(),
  };
  if (!engineConfigFor(hostname)) delete overrides.config;
  const count = (route) => service.requests.filter((r) => r.route === route && r.tag === tag).length;
  return { win, channel, timers, mediaDevices, count, start: () => startEngine(win, overrides) };
}

describe('engine config', () => {
  const rows = [
    { host: PRODUCT_HOSTS.webApp, apiBase: `https://${PRODUCT_HOSTS.api}`, socketPath: '/socket/a/' },
    { host: PRODUCT_HOSTS.stagingWebApp, apiBase: `https://${PRODUCT_HOSTS.stagingApi}`, socketPath: '/socket' },
    { host: `x.${PRODUCT_HOSTS.webApp}`, none: true },
    { host: PRODUCT_HOSTS.api, none: true },
  ];
  for (const row of rows) {
    test(row.host, () => {
      const config = engineConfigFor(row.host);
      if (row.none) return assert.equal(config, null);
      assert.equal(config.apiBase, row.apiBase);
      assert.equal(config.socketUrl, row.apiBase);
      assert.equal(config.socketPath, row.socketPath);
      assert.equal(config.routing, true);
    });
  }
});

describe('start_engine', () => {
  const refusals = [
    { name: 'another host', opts: { hostname: 'example.org' } },
    { name: 'inside a frame', opts: { framed: true } },
    { name: 'without the page-command channel', opts: { channel: null } },
  ];
  for (const row of refusals) {
    test(`defines nothing ${row.name}`, () => {
      const p = page(row.opts);
      assert.equal(p.start(), null);
      for (const name of ['__mivoPtt', '__mivoEmr', '__mivoAssist']) assert.equal(p.win[name], undefined, name);
      assert.equal(p.timers.pending(), 0);
    });
  }

  test('a second evaluation does nothing', () => {
    const p = page();
    assert.ok(p.start());
    const first = p.win.__mivoPtt;
    const pending = p.timers.pending();
    assert.equal(p.start(), null);
    assert.equal(p.win.__mivoPtt, first);
    assert.equal(p.timers.pending(), pending);
  });

  test('defines frozen entry points of version 1', () => {
    const p = page();
    p.start();
    for (const name of ['__mivoPtt', '__mivoEmr', '__mivoAssist']) {
      const entry = p.win[name];
      assert.equal(entry.version, 1);
      assert.equal(typeof entry.command, 'function');
      assert.equal(Object.isFrozen(entry), true);
      const d = Object.getOwnPropertyDescriptor(p.win, name);
      assert.equal(d.configurable, false);
      assert.equal(d.writable, false);
    }
  });

  test('ready after 1.5 s, maintenance at once, microphones after 1.5 s and on device change', async () => {
    service.maintenance = true;
    const p = page();
    p.start();
    await waitFor(() => p.channel.events('maintenance').length === 1, 'maintenance');
    assert.deepEqual(p.channel.events('maintenance')[0], { type: 'maintenance', enabled: true });
    assert.equal(p.channel.events('ready').length, 0);
    p.timers.advance(1499);
    assert.equal(p.count('me'), 0);
    p.timers.advance(1);
    const [ready] = await waitFor(() => p.channel.events('ready').length && p.channel.events('ready'), 'ready');
    assert.equal(ready.signedIn, true);
    assert.equal(ready.enabled, true);
    assert.equal(ready.language, 'eng');
    assert.equal(ready.visit, false);
    await waitFor(() => p.channel.events('microphones').length === 1, 'microphones');
    p.mediaDevices.fire('devicechange');
    await waitFor(() => p.channel.events('microphones').length === 2, 'second microphones');
    p.timers.advance(30000);
    await waitFor(() => p.count('maintenance') === 2, 'second maintenance read');
  });

  test('the visit object found later forces a refresh that reports visits', async () => {
    service.data.me.earlyAccess.push('desktop-visit');
    const p = page();
    p.start();
    p.timers.advance(1500);
    await waitFor(() => p.channel.events('ready').length === 1, 'ready');
    assert.equal(p.channel.events('ready')[0].visit, false);
    p.win.__mivoDesktopVisit = { version: 1 };
    p.timers.advance(1000);
    await waitFor(() => p.channel.events('ready').length === 2, 'forced ready');
    assert.equal(p.channel.events('ready')[1].visit, true);
    assert.equal(p.count('me'), 2);
    p.timers.advance(40000);
    assert.equal(p.channel.events('ready').length, 2, 'it stops looking once found');
  });

  test('the visit lookup gives up after 30 tries', () => {
    const p = page();
    p.start();
    p.timers.advance(30000);
    const pending = p.timers.pending();
    p.win.__mivoDesktopVisit = { version: 1 };
    p.timers.advance(5000);
    assert.equal(p.timers.pending(), pending);
  });
});

describe('commands', () => {
  test('the command order: what overtakes the queue', () => {
    for (const t of ['stop', 'cancel', 'pause', 'resume', 'micPreview', 'setMicrophone', 'micList', 'visitStop', 'visitSystemAudio']) assert.equal(runsAtOnce(t), true, t);
    for (const t of ['start', 'visitStart', 'prepare', 'setTemplate', 'micCheck', 'newReport']) assert.equal(runsAtOnce(t), false, t);
  });

  test('start under maintenance sends the maintenance error', async () => {
    service.maintenance = true;
    const p = page();
    p.start();
    await waitFor(() => p.channel.events('maintenance').length, 'maintenance');
    p.win.__mivoPtt.command({ type: 'start', id: 7 });
    p.win.__mivoPtt.command({ type: 'visitStart', id: 8 });
    await waitFor(() => p.channel.events('error').length && p.channel.events('visitError').length, 'errors');
    assert.deepEqual(p.channel.events('error'), [{ type: 'error', id: 7, code: 'maintenance' }]);
    assert.deepEqual(p.channel.events('visitError'), [{ type: 'visitError', id: 8, code: 'maintenance' }]);
  });

  test('unknown commands are ignored', async () => {
    const p = page();
    p.start();
    p.win.__mivoPtt.command({ type: 'nonsense', id: 1 });
    p.win.__mivoPtt.command(null);
    p.win.__mivoPtt.command({ type: 'prepare' });
    await waitFor(() => p.channel.events('ready').length, 'ready after the ignored ones');
  });

  test('setMicrophone stores the choice, restarts a running preview and reports the list', async () => {
    const p = page();
    p.start();
    p.win.__mivoPtt.command({ type: 'micPreview', on: true });
    await waitFor(() => p.mediaDevices.requests.length === 1, 'preview open');
    p.win.__mivoPtt.command({ type: 'setMicrophone', microphone: 'a' });
    await waitFor(() => p.mediaDevices.requests.length === 2, 'preview reopened');
    assert.deepEqual(p.mediaDevices.requests[1].audio.deviceId, { exact: 'a' });
    const mics = p.channel.events('microphones');
    assert.equal(mics.at(-1).microphone, 'a');
    await waitFor(() => {
      p.timers.advance(80);
      return p.channel.events('micLevel').length;
    }, 'micLevel');
    p.win.__mivoPtt.command({ type: 'setMicrophone', microphone: '' });
    await waitFor(() => p.channel.events('microphones').at(-1).microphone === null, 'cleared');
  });

  test('micCheck reports permission and other failures', async () => {
    const rows = [
      [null, { type: 'micChecked', ok: true }],
      ['NotAllowedError', { type: 'micChecked', ok: false, code: 'permission' }],
      ['NotReadableError', { type: 'micChecked', ok: false, code: 'microphone' }],
    ];
    for (const [deny, expect] of rows) {
      const p = page({ devices: fakeMediaDevices({ deny }) });
      p.start();
      p.win.__mivoPtt.command({ type: 'micCheck' });
      const [event] = await waitFor(() => p.channel.events('micChecked').length && p.channel.events('micChecked'), 'micChecked');
      assert.deepEqual(event, expect);
    }
  });
});
