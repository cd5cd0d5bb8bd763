// The fake web app used by the end-to-end tests: its proxy only tunnels to test
// hosts, and its pages answer as the tests set them.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import https from 'node:https';
import { readFileSync } from 'node:fs';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { createFakeService } from '../fake/service.mjs';

const app = await startFakeWebApp();
after(() => app.close());
const proxy = new URL(app.proxyUrl);

// Opens a tunnel through the proxy; resolves the CONNECT status and the socket.
function connect(target, via = app) {
  const through = new URL(via.proxyUrl);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: through.hostname, port: through.port, method: 'CONNECT', path: target });
    req.on('connect', (res, socket) => resolve({ status: res.statusCode, socket }));
    req.on('error', reject);
    req.end();
  });
}

async function get(host, path, method = 'GET', { via = app, headers = {} } = {}) {
  const { status, socket } = await connect(`${host}:443`, via);
  assert.equal(status, 200);
  return new Promise((resolve, reject) => {
    const req = https.request(
      { host, path, method, headers, socket, ca: readFileSync(via.certPath), servername: host, agent: false },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (c) => (body += c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
      },
    );
    req.on('error', reject);
    req.end();
  });
}

test('the proxy tunnels only to hosts ending in .test', async (t) => {
  const cases = [
    { target: 'app.mivo.test:443', status: 200 },
    { target: 'example.com:443', status: 403 },
    { target: 'mivo.test.example.com:443', status: 403 },
  ];
  for (const c of cases) {
    await t.test(c.target, async () => {
      const { status, socket } = await connect(c.target);
      socket.destroy();
      assert.equal(status, c.status);
    });
  }
  const plain = await new Promise((resolve) => {
    http.get({ host: proxy.hostname, port: proxy.port, path: 'http://example.com/' }, (res) => resolve(res.statusCode));
  });
  assert.equal(plain, 403);
});

test('pages answer by mode and path', async (t) => {
  await t.test('copy page carries the note, escaped', async () => {
    app.note = 'Plan: <rest> & fluids';
    const res = await get('app.mivo.test', '/copy');
    assert.equal(res.status, 200);
    assert.match(res.body, /<p id="note">Plan: &lt;rest&gt; &amp; fluids<\/p>/);
  });
  await t.test('server error mode', async () => {
    app.mode = 'error500';
    try {
      assert.equal((await get('app.mivo.test', '/visits')).status, 500);
      assert.equal((await get('app.mivo.test', '/?mivo-desktop-check=1')).status, 204, 'the probe still answers');
    } finally {
      app.mode = 'ok';
    }
  });
  await t.test('hang mode never answers until released', async () => {
    app.mode = 'hang';
    app.requests.length = 0;
    const pending = get('app.mivo.test', '/visits').then(
      () => 'answered',
      () => 'dropped',
    );
    // Released once the server holds the request.
    while (!app.requests.some((r) => r.path === '/visits' && r.method === 'GET')) {
      await new Promise((r) => setTimeout(r, 5));
    }
    app.mode = 'ok';
    app.release();
    assert.equal(await pending, 'dropped');
  });
  await t.test('unknown host', async () => {
    assert.equal((await get('other.mivo.test', '/')).status, 404);
  });
});

test('home redirects the start page', async () => {
  app.home = '/copy';
  try {
    const res = await get('app.mivo.test', '/');
    assert.equal(res.status, 302);
  } finally {
    app.home = null;
  }
  assert.equal((await get('app.mivo.test', '/')).status, 200);
});

test('with a service mounted, pages hand out a session the api host accepts', async () => {
  const service = createFakeService();
  const signed = await startFakeWebApp({ service });
  try {
    const first = await get('app.mivo.test', '/emr', 'GET', { via: signed });
    const [cookie] = first.headers['set-cookie'] ?? [];
    assert.match(cookie ?? '', /^mivo_session=[^;]+; Domain=mivo\.test; Path=\/; Secure; HttpOnly; SameSite=Lax$/);
    const session = cookie.split(';')[0];
    const me = await get('api.mivo.test', '/api/v2/me', 'GET', { via: signed, headers: { cookie: session } });
    assert.equal(me.status, 200);
    // A page that already has a live session gets no new one.
    const again = await get('app.mivo.test', '/visits', 'GET', { via: signed, headers: { cookie: session } });
    assert.equal(again.headers['set-cookie'], undefined);
    signed.signIn = false;
    assert.equal((await get('app.mivo.test', '/visits', 'GET', { via: signed })).headers['set-cookie'], undefined);
  } finally {
    await signed.close();
  }
});

test('the emr page carries the fake __mivoEmr unless it is switched off', async () => {
  assert.match((await get('app.mivo.test', '/emr')).body, /__mivoEmr/);
  app.fakeEmr = false;
  try {
    const res = await get('app.mivo.test', '/emr');
    assert.equal(res.status, 200);
    assert.doesNotMatch(res.body, /__mivoEmr/);
  } finally {
    app.fakeEmr = true;
  }
  // Without a service no page sets a cookie.
  assert.equal((await get('app.mivo.test', '/emr')).headers['set-cookie'], undefined);
});

test('the plain pages publish the visit object, with its knobs and records at the page origin', async () => {
  const res = await get('app.mivo.test', '/visits');
  assert.match(res.body, /__mivoDesktopVisit/);
  assert.match(res.body, /"apiBase":"https:\/\/api\.mivo\.test"/);
  app.visit.startNever = true;
  const knobs = JSON.parse((await get('app.mivo.test', '/fake-visit/knobs')).body);
  assert.equal(knobs.startNever, true);
  assert.equal(knobs.template, 'SOAP Template');
  const { status, socket } = await connect('app.mivo.test:443');
  assert.equal(status, 200);
  const posted = await new Promise((resolve, reject) => {
    const body = JSON.stringify({ op: 'start', stream: 'page' });
    const req = https.request(
      { host: 'app.mivo.test', path: '/fake-visit/record', method: 'POST', socket, ca: readFileSync(app.certPath), servername: 'app.mivo.test', agent: false, headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) } },
      (r) => {
        r.resume();
        r.on('end', () => resolve(r.statusCode));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
  assert.equal(posted, 204);
  assert.deepEqual(app.visitCalls('start'), [{ op: 'start', stream: 'page' }]);
  app.visit.publish = false;
  try {
    assert.doesNotMatch((await get('app.mivo.test', '/visits')).body, /__mivoDesktopVisit/);
  } finally {
    app.visit.publish = true;
    app.visit.startNever = false;
  }
});
