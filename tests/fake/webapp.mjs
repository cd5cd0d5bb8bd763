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
//   /dictate                   a plain page that counts the microphone streams the page
//                              opens and reports them every 300 ms as the query of a
//                              request for /dictate/tracks (app.tracks: {opened, live})
//   /emr                       defines a fake window.__mivoEmr that answers every
//                              request with {echo: request} through emr_event
//                              (with app.fakeEmr false, a plain page: the engine's)
// The status page's reachability probe ("/?mivo-desktop-check=...") is always answered.
//
// The plain pages (/, /visits, /visits/{id}) publish the page's visit object
// window.__mivoDesktopVisit (visit_page.mjs), backed by the mounted service (the
// account needs "desktop-visit" in its early access for the engine to offer
// visits). Its knobs, read by the page at every step:
//   app.visit.publish = false;              // no visit object
//   app.visit.startDelayMs = 3000;          // start answers late
//   app.visit.startNever = true;            // start never answers
//   app.visit.startError = 'storage';       // start fails with that message
//   app.visit.reloadAfterMs = 2000;         // the page reloads during the recording
//   app.visit.uploadRetries = 2;            // the first uploads fail and are retried
//   app.visit.uploadRetryMs = 1000;         //   after this pause
//   app.visit.uploadGiveUp = true;          // the upload fails without retrying
//   app.visit.templates, template, noteLanguages, noteLanguage, consent: what setup offers
//   service.data.visitNote = { text, title, delayMs, fails }   // the note (the service's)
// What the page did lands in app.visitLog, one record per call ({op: "setup",
// "setMicrophone", "setNoteLanguage", "start", "microphone" (open, released),
// "recording", "level" (every second), "pause", "resume", "stop", "discard",
// "upload", "note", "reload", ...}); "level" and "stop" carry the samples
// recorded, their rate, the level (root mean square) and the peak;
// app.visitCalls(op) filters it.
import https from 'node:https';
import http from 'node:http';
import net from 'node:net';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { installFakeVisit } from './visit_page.mjs';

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

// Keeps every stream getUserMedia hands out and reports how many tracks still run.
const TRACKS_SCRIPT = `
(function () {
  var md = navigator.mediaDevices, streams = [];
  if (md && md.getUserMedia) {
    var open = md.getUserMedia.bind(md);
    md.getUserMedia = function (c) { return open(c).then(function (s) { streams.push(s); return s; }); };
  }
  setInterval(function () {
    var live = 0;
    streams.forEach(function (s) { s.getTracks().forEach(function (t) { if (t.readyState === 'live') live++; }); });
    fetch('/dictate/tracks?opened=' + streams.length + '&live=' + live, { cache: 'no-store' }).catch(function () {});
  }, 300);
})();`;

const EMR_SCRIPT = `
Object.defineProperty(window, '__mivoEmr', { value: Object.freeze({ command: function (request) {
  window.__MIVO__.invoke('emr_event', { event: { id: request.id, ok: true, result: { echo: request } } });
} }) });`;

const VISIT_KNOBS_PATH = '/fake-visit/knobs';
const VISIT_RECORD_PATH = '/fake-visit/record';

export function defaultVisitKnobs() {
  return {
    publish: true,
    templates: [
      { value: 'SOAP Template', name: 'SOAP note', group: 'Standard' },
      { value: 'Follow-up Template', name: 'Follow-up', group: 'Standard' },
    ],
    template: 'SOAP Template',
    noteLanguages: [
      { id: 1, label: 'English' },
      { id: 2, label: 'French' },
    ],
    noteLanguage: 1,
    consent: true,
    startDelayMs: 0,
    startNever: false,
    startError: null,
    reloadAfterMs: null,
    uploadRetries: 0,
    uploadRetryMs: 1000,
    uploadGiveUp: false,
  };
}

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
    visit: defaultVisitKnobs(),
    visitLog: [],
    visitCalls: (op) => app.visitLog.filter((r) => r.op === op),
    tracks: null,
  };
  const visitScript = `(${installFakeVisit.toString()})(window, ${JSON.stringify({
    apiBase: `https://${apiHost}`,
    knobsPath: VISIT_KNOBS_PATH,
    recordPath: VISIT_RECORD_PATH,
  })});`;

  function webAppPage(req, res, url) {
    if (url.searchParams.has('mivo-desktop-check')) {
      res.writeHead(204, { 'cache-control': 'no-store' });
      res.end();
      return;
    }
    if (url.pathname === VISIT_KNOBS_PATH) {
      res.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
      res.end(JSON.stringify(app.visit));
      return;
    }
    if (url.pathname === VISIT_RECORD_PATH && req.method === 'POST') {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        try {
          app.visitLog.push(JSON.parse(Buffer.concat(chunks).toString('utf8')));
        } catch {
          // not a record
        }
        res.writeHead(204, { 'cache-control': 'no-store' });
        res.end();
      });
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
    } else if (url.pathname === '/dictate') {
      html = page('Dictation', '<p>Signed in as doctor@example.test</p>', TRACKS_SCRIPT);
    } else if (url.pathname === '/dictate/tracks') {
      app.tracks = { opened: Number(url.searchParams.get('opened')), live: Number(url.searchParams.get('live')) };
      res.writeHead(204, { 'cache-control': 'no-store' });
      res.end();
      return;
    } else if (url.pathname === '/emr') {
      html = page('Visit', '<p>Ready for Send to EMR.</p>', app.fakeEmr ? EMR_SCRIPT : '');
    } else if (url.pathname === '/' || url.pathname === '/visits' || url.pathname.startsWith('/visits/')) {
      html = page('Visits', '<p>Signed in as doctor@example.test</p>', app.visit.publish === false ? '' : visitScript);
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
