// The bundled engine as the application carries it, evaluated in a page of the
// test web app host: it starts, and its EMR entry answers from the fake service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { build } from 'esbuild';
import { JSDOM } from 'jsdom';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFakeService } from '../../tests/fake/service.mjs';
import { TEST_HOSTS } from '../test-hosts.mjs';
import { waitFor } from './helpers.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
let bundle;
let service;

before(async () => {
  const out = await build({
    entryPoints: [join(root, 'src', 'index.js')],
    bundle: true,
    format: 'iife',
    platform: 'browser',
    target: ['safari15'],
    write: false,
    define: { 'globalThis.__MIVO_BUILD_HOSTS__': JSON.stringify(TEST_HOSTS) },
    logLevel: 'silent',
  });
  bundle = out.outputFiles[0].text;
  service = await startFakeService();
});
after(() => service.close());

// A jsdom page at url whose fetch goes to the fake service for the API host,
// carrying the signed-in cookie the way the page's own fetch would.
function pageAt(url, cookie) {
  const dom = new JSDOM('<!doctype html><html><body></body></html>', { url, runScripts: 'outside-only' });
  const win = dom.window;
  const calls = [];
  win.__MIVO__ = {
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      return Promise.resolve(null);
    },
    listen() {
      return Promise.resolve(() => {});
    },
  };
  win.fetch = (target, init = {}) => {
    const parsed = new URL(target);
    if (parsed.host !== TEST_HOSTS.api) return Promise.reject(new TypeError('blocked host'));
    const headers = { ...(init.headers || {}), Origin: new URL(url).origin };
    if (init.credentials === 'include') headers.Cookie = cookie;
    return fetch(`${service.url}${parsed.pathname}${parsed.search}`, { ...init, headers });
  };
  return { win, calls, dom };
}

test('the bundle starts on the web app host and answers a visit request', async () => {
  service.data.visitDetails.visit_e2e_1 = { status: 'Ready', result: 'Assessment: stable [verify]\nPlan: rest' };
  const page = pageAt('https://app.mivo.test/visits/visit_e2e_1', service.signIn());
  page.win.eval(bundle);
  assert.equal(page.win.__mivoPtt.version, 1);
  page.win.eval('window.__mivoEmr.command({type: "visit", id: 41, body: {}})');
  const reply = await waitFor(() => page.calls.find((c) => c.command === 'emr_event'), 'emr_event');
  assert.deepEqual(reply.args.event, { id: 41, ok: true, result: { visitId: 'visit_e2e_1', note: 'Assessment: stable\nPlan: rest', verifyCount: 1 } });
  const sent = service.requests.find((r) => r.route === 'visit');
  assert.equal(sent.origin, 'https://app.mivo.test');
  const maintenance = await waitFor(() => page.calls.find((c) => c.command === 'ptt_event' && c.args.event.type === 'maintenance'), 'maintenance');
  assert.deepEqual(maintenance.args.event, { type: 'maintenance', enabled: false });
  page.dom.window.close();
});

test('the bundle defines nothing on another host, and a second evaluation changes nothing', async () => {
  const other = pageAt('https://www.mivo.test/', service.signIn());
  other.win.eval(bundle);
  assert.equal(other.win.__mivoPtt, undefined);
  assert.equal(other.win.__mivoEmr, undefined);
  other.dom.window.close();

  const page = pageAt('https://staging.mivo.test/', service.signIn());
  page.win.eval(bundle);
  const first = page.win.__mivoPtt;
  page.win.eval(bundle);
  assert.equal(first.version, 1);
  assert.equal(page.win.__mivoPtt, first);
  page.dom.window.close();
});
