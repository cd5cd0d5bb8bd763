// A fake of the MIVO web app for end-to-end tests, on loopback only:
//  - an HTTPS server with a throw-away certificate made at start (openssl) for
//    the test hosts, answering by Host header;
//  - a small HTTP proxy that answers CONNECT only for hosts ending in ".test",
//    piping them to that server; every other request is refused.
//
//   const app = await startFakeWebApp();          // app.proxyUrl, app.certPath, app.certHosts
//   app.note = 'Plan: rest';                      // what /copy copies and /send hands over
//   app.noteHtml = '<p>Plan: rest</p>';           // the HTML form /send hands over (null: none)
//   app.mode = 'error500' | 'hang' | 'ok';        // how the web app pages answer
//   app.home = '/copy';                           // where "/" redirects (none: the plain page)
//   const service = createFakeService(); await startFakeWebApp({ service });  // api host mounted
//   app.fakeEmr = false;                          // /emr leaves __mivoEmr to the injected engine
//   app.signIn = false;                           // pages hand out no session (see below)
//   await app.close();
//
// With a service mounted, a web app page requested without a live session sets
// one: the service's session cookie for the whole test domain, so that the
// engine's credentialed calls from the page to the api host are signed in.
//
// Pages of the web app host (and the staging one):
//   /, /visits, /visits/{id}   a plain signed-in page
//   /copy                      copies app.note through a copy event once loaded
//   /send                      hands app.note (and app.noteHtml) to window.mivoDesktop.sendNote
//                              once loaded, leaving the clipboard alone
//   /desktop-signed-in         the browser sign-in return: reports the code and state of
//                              its address's fragment as the query of a request for
//                              /desktop-signed-in/seen
//   /emr                       defines a fake window.__mivoEmr that answers every
//                              request with {echo: request} through emr_event
//                              (with app.fakeEmr false, a plain page: the engine's)
// The status page's reachability probe ("/?mivo-desktop-check=...") is always answered.
import https from 'node:https';
import http from 'node:http';
import net from 'node:net';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const TEST_DOMAIN = 'mivo.test';

// A self-signed certificate for the test domain and its hosts, in a fresh folder.
export function makeTestCertificate(domain = TEST_DOMAIN) {
  const dir = mkdtempSync(join(tmpdir(), 'mivo-cert-'));
  const certPath = join(dir, 'cert.pem');
  const keyPath = join(dir, 'key.pem');
  execFileSync(
    'openssl',
    [
      'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
      '-keyout', keyPath, '-out', certPath,
      '-subj', `/CN=app.${domain}`,
      '-addext', `subjectAltName=DNS:${domain},DNS:*.${domain}`,
    ],
    { stdio: 'ignore' },
  );
  return { dir, certPath, keyPath, cert: readFileSync(certPath), key: readFileSync(keyPath) };
}

function page(title, body, script = '') {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>${title}</title>
<style>body{font-family:sans-serif;margin:40px;color:#111}h1{font-size:22px}</style></head>
<body><h1>${title}</h1>${body}<script>${script}</script></body></html>`;
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// Selects the note and fires the page's copy, the way a copy button does.
const COPY_SCRIPT = `
window.addEventListener('load', function () {
  var note = document.getElementById('note');
  var range = document.createRange();
  range.selectNodeContents(note);
  var sel = document.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  document.dispatchEvent(new Event('copy', { bubbles: true }));
});`;

// The web app's "send to desktop": the note goes over without the clipboard.
const SEND_SCRIPT = `
window.addEventListener('load', function () {
  var note = document.getElementById('note');
  var html = note.getAttribute('data-html');
  window.mivoDesktop.sendNote(note.textContent, html === null ? undefined : html);
});`;

// The fragment never reaches the server; the page hands it over.
const SIGNED_IN_SCRIPT = `
fetch('/desktop-signed-in/seen?' + location.hash.slice(1), { cache: 'no-store' });`;

const EMR_SCRIPT = `
Object.defineProperty(window, '__mivoEmr', { value: Object.freeze({ command: function (request) {
  window.__MIVO__.invoke('emr_event', { event: { id: request.id, ok: true, result: { echo: request } } });
} }) });`;

export async function startFakeWebApp({
  domain = TEST_DOMAIN,
  webAppHost = `app.${domain}`,
  stagingHost = `staging.${domain}`,
  apiHost = `api.${domain}`,
  service = null,
} = {}) {
  const cert = makeTestCertificate(domain);
  const hanging = new Set();
  const app = {
    note: 'Assessment: stable. Plan: rest and fluids.',
    noteHtml: null,
    mode: 'ok',
    home: null,
    fakeEmr: true,
    signIn: true,
    requests: [],
    certPath: cert.certPath,
    certHosts: [webAppHost, stagingHost, apiHost, domain],
    proxyUrl: '',
    refusedConnects: [],
  };

  function webAppPage(req, res, url) {
    if (url.searchParams.has('mivo-desktop-check')) {
      res.writeHead(204, { 'cache-control': 'no-store' });
      res.end();
      return;
    }
    if (app.mode === 'hang') {
      hanging.add(res);
      return; // never answered
    }
    if (app.mode === 'error500') {
      res.writeHead(500, { 'content-type': 'text/html; charset=utf-8' });
      res.end(req.method === 'HEAD' ? undefined : page('Something went wrong', '<p>Internal error.</p>'));
      return;
    }
    if (url.pathname === '/' && app.home) {
      res.writeHead(302, { location: app.home, 'cache-control': 'no-store' });
      res.end();
      return;
    }
    let html;
    if (url.pathname === '/copy') {
      html = page('Visit note', `<p id="note">${escapeHtml(app.note)}</p>`, COPY_SCRIPT);
    } else if (url.pathname === '/send') {
      const attr = app.noteHtml === null ? '' : ` data-html="${escapeHtml(app.noteHtml)}"`;
      html = page('Visit note', `<p id="note"${attr}>${escapeHtml(app.note)}</p>`, SEND_SCRIPT);
    } else if (url.pathname === '/desktop-signed-in') {
      html = page('Signing in', '<p>Completing the sign-in…</p>', SIGNED_IN_SCRIPT);
    } else if (url.pathname === '/desktop-signed-in/seen') {
      res.writeHead(204, { 'cache-control': 'no-store' });
      res.end();
      return;
    } else if (url.pathname === '/emr') {
      html = page('Visit', '<p>Ready for Send to EMR.</p>', app.fakeEmr ? EMR_SCRIPT : '');
    } else if (url.pathname === '/' || url.pathname === '/visits' || url.pathname.startsWith('/visits/')) {
      html = page('Visits', '<p>Signed in as doctor@example.test</p>');
    } else {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    const headers = { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' };
    if (service && app.signIn && !service.hasSession(req)) {
      headers['set-cookie'] = `${service.signIn()}; Domain=${domain}; Path=/; Secure; HttpOnly; SameSite=Lax`;
    }
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : html);
  }

  const server = https.createServer({ cert: cert.cert, key: cert.key }, (req, res) => {
    const host = String(req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
    const url = new URL(req.url, `https://${host}`);
    app.requests.push({ host, method: req.method, path: url.pathname, search: url.search });
    if (host === webAppHost || host === stagingHost) return webAppPage(req, res, url);
    if (host === apiHost && service) return service.handle(req, res);
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('unknown host');
  });
  // The realtime socket of the mounted service answers on the same server.
  const realtimeSocket = service ? service.attachRealtime(server) : null;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const httpsPort = server.address().port;

  const sockets = new Set();
  const proxy = http.createServer((req, res) => {
    // Plain proxied requests never leave the machine either.
    res.writeHead(403, { 'content-type': 'text/plain' });
    res.end('only CONNECT to test hosts');
  });
  proxy.on('connect', (req, client, head) => {
    sockets.add(client);
    client.on('close', () => sockets.delete(client));
    client.on('error', () => {});
    const [host] = String(req.url).split(':');
    if (!host.toLowerCase().endsWith('.test')) {
      app.refusedConnects.push(req.url);
      client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const upstream = net.connect(httpsPort, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head && head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    sockets.add(upstream);
    upstream.on('close', () => sockets.delete(upstream));
    upstream.on('error', () => client.destroy());
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  app.proxyUrl = `http://127.0.0.1:${proxy.address().port}`;
  app.httpsPort = httpsPort;

  // Releases the hanging requests (they then fail) so a page can load again.
  app.release = () => {
    for (const res of hanging) res.destroy();
    hanging.clear();
  };
  app.close = async () => {
    app.release();
    if (realtimeSocket) realtimeSocket.close();
    for (const s of sockets) s.destroy();
    server.closeAllConnections?.();
    await Promise.all([new Promise((r) => server.close(r)), new Promise((r) => proxy.close(r))]);
    rmSync(cert.dir, { recursive: true, force: true });
  };
  return app;
}
