// A fake MIVO service for tests: the API routes the page engine calls, signed in
// by a session cookie, with CORS for the web app origins (credentials allowed).
// Every route can be switched to fail with a status, to drop the connection, or
// to answer late; the maintenance flag is a field.
//
//   const service = await startFakeService();       // listens on http://127.0.0.1:PORT
//   const service = createFakeService(options);     // no server: mount service.handle
//   service.fail('me', 401); service.delay('visit', 200); service.drop('macros');
//   service.data.me.earlyAccess.push('desktop-visit');
//
// `service.handle(req, res)` is the bare request handler, so another server (an
// HTTPS one chosen by host name, the fake web app) can mount it;
// `service.attachRealtime(server)` adds the realtime transcription socket to any
// HTTP(S) server (startFakeService does it for its own, the fake web app for its
// api host); `service.realtime` holds its knobs and sessions (./realtime.mjs).
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { attachRealtime as attachRealtimeSocket, defaultRealtime } from './realtime.mjs';
import { contractProblem, fillRequest, locateRequest, savedReportRequest, verifyRequest } from './contract.mjs';

export const SESSION_COOKIE = 'mivo_session';
export const DEFAULT_ORIGINS = Object.freeze(['https://app.mivo.test', 'https://staging.mivo.test']);

export function defaultData() {
  return {
    me: {
      email: 'doctor@example.test',
      public_id: 'acct_1',
      earlyAccess: ['radiology-dictation'],
      preferences: { transcriptionLanguageId: 1, dictationStyle: 'smart' },
    },
    options: {
      visitRetentionPeriods: [{ id: 1, label: '30 days', value: 30 }],
      transcriptionLanguages: [
        { id: 1, code: 'eng', name: 'English' },
        { id: 2, code: 'spa', name: 'Spanish' },
        { id: 3, code: 'zho', name: 'Mandarin Chinese' },
        { id: 4, code: 'jpn', name: 'Japanese' },
        { id: 5, code: 'DEU', name: 'German' },
      ],
    },
    templates: [],
    macros: [],
    translations: {},
    fillAnswer: null,
    visits: [],
    visitDetails: {},
    realtimeToken: 'realtime-token-1',
    locate: {
      decision: 'proceed',
      stops: [],
      patient: { name: 'Ada Lovelace', dateOfBirth: '1815-12-10', healthCard: null, confidence: 0.9 },
      match: { name: 'match', dateOfBirth: 'match', healthCard: 'unknown' },
      layout: 'separate_fields',
      targets: [
        {
          key: 'plan',
          action: 'paste',
          reason: null,
          fieldLabel: 'Plan',
          kind: 'multi_line',
          box: { x: 10, y: 20, width: 300, height: 80 },
          click: { x: 40, y: 50 },
          hasExistingText: false,
          confidence: 0.8,
        },
      ],
      durationMs: 120,
    },
    verify: { results: [{ key: 'plan', landed: true, confidence: 0.95 }], durationMs: 80 },
    flows: [{ id: 'referral', name: 'Referral', fields: ['reason'] }],
    recipes: {},
    step: { action: { action: 'click', x: 10, y: 20, why: 'the field' }, modelMs: 420 },
    patientCheck: { decision: 'proceed', stops: [], patient: { name: 'Ada Lovelace', dateOfBirth: null, healthCard: null, confidence: 0.7 } },
  };
}

// The fill answer; data.fillAnswer (body -> fields) reshapes it.
function fillAnswerFor(body, data) {
  const base = {
    report: `${body.continuing ? 'continued' : 'report'}: ${body.dictation}`,
    changedLines: [0],
    guard: { pass: true, missing: [], unexpected: [], duplicated: [], format: false, notStated: [] },
    route: 'primary',
    model: 'fake-model',
    durationMilliseconds: 12,
  };
  return typeof data.fillAnswer === 'function' ? { ...base, ...data.fillAnswer(body) } : base;
}

// Bodies checked against the contract (a body that breaks it is answered 400).
const CONTRACT = { emrLocate: locateRequest, emrVerify: verifyRequest, dictationReports: fillRequest, dictatedReports: savedReportRequest };

export function createFakeService({ origins = DEFAULT_ORIGINS, secureCookie = false } = {}) {
  const sessions = new Set();
  const failures = new Map(); // route -> {status, body}
  const drops = new Set();
  const delays = new Map(); // route -> ms
  const savedReports = new Map();
  const reservations = new Map(); // reservationId -> socket path
  const service = {
    data: defaultData(),
    maintenance: false,
    fillRejectsLanguage: false,
    checkContract: true,
    templatePageSize: 100,
    requests: [],
    savedReports,
    fail(route, status, body) {
      failures.set(route, { status, body });
    },
    drop(route) {
      drops.add(route);
    },
    delay(route, ms) {
      delays.set(route, ms);
    },
    heal(route) {
      failures.delete(route);
      drops.delete(route);
      delays.delete(route);
    },
    // A session for callers that keep their own cookie jar: "name=value".
    signIn() {
      const token = randomUUID();
      sessions.add(token);
      return `${SESSION_COOKIE}=${token}`;
    },
    signOutAll() {
      sessions.clear();
    },
    // Whether a request carries a live session cookie.
    hasSession(req) {
      return sessions.has(cookieToken(req));
    },
    count(route) {
      return service.requests.filter((r) => r.route === route).length;
    },
    // The bodies a route received, oldest first.
    bodies(route, method) {
      return service.requests.filter((r) => r.route === route && (!method || r.method === method)).map((r) => r.body);
    },
    handle,
    // The realtime transcription socket: its knobs (./realtime.mjs), what each
    // session received, and reset() for the defaults and no sessions.
    realtime: {
      ...defaultRealtime(),
      slot: 'a',
      sessions: [],
      reset() {
        Object.assign(service.realtime, defaultRealtime(), { slot: 'a', sessions: [] });
        reservations.clear();
      },
    },
    attachRealtime,
  };

  // The realtime transcription socket (./realtime.mjs) on any HTTP(S) server.
  function attachRealtime(server) {
    return attachRealtimeSocket(server, { service, origins, reservations });
  }

  function cookieToken(req) {
    const header = req.headers.cookie || '';
    for (const part of header.split(';')) {
      const [name, ...rest] = part.trim().split('=');
      if (name === SESSION_COOKIE) return rest.join('=');
    }
    return null;
  }

  function cors(req, res) {
    const origin = req.headers.origin;
    if (origin && origins.includes(origin)) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Access-Control-Allow-Credentials', 'true');
      res.setHeader('Vary', 'Origin');
    }
  }

  function send(res, status, body) {
    if (body === undefined || status === 204) {
      res.writeHead(status);
      res.end();
      return;
    }
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  }

  const routes = [
    ['GET', /^\/api\/v2\/maintenance$/, 'maintenance', false, () => [200, { enabled: service.maintenance }]],
    ['GET', /^\/api\/v2\/me$/, 'me', true, () => [200, service.data.me]],
    ['PATCH', /^\/api\/v2\/me\/preferences$/, 'preferences', true, (m, body) => {
      service.data.me.preferences.dictationStyle = body.dictationStyle;
      return [204];
    }],
    ['GET', /^\/api\/v2\/settings\/options$/, 'settingsOptions', true, () => [200, service.data.options]],
    ['GET', /^\/api\/v2\/templates$/, 'templates', true, (m, body, url) => {
      const start = Number(url.searchParams.get('cursor') || 0);
      const size = Math.min(Number(url.searchParams.get('limit') || 100), service.templatePageSize);
      const items = service.data.templates.slice(start, start + size);
      const next = start + size < service.data.templates.length ? String(start + size) : null;
      return [200, { items, nextCursor: next }];
    }],
    ['GET', /^\/api\/v2\/macros$/, 'macros', true, () => [200, { items: service.data.macros }]],
    ['POST', /^\/api\/v2\/dictation-reports$/, 'dictationReports', true, (m, body) => {
      if (service.fillRejectsLanguage && body.language !== undefined) return [400, { error: { code: 'BAD_LANGUAGE' } }];
      return [200, fillAnswerFor(body, service.data)];
    }],
    ['POST', /^\/api\/v2\/dictation-translations$/, 'dictationTranslations', true, (m, body) => {
      const translated = service.data.translations[body.text];
      return [
        200,
        { text: translated ?? body.text, translated: translated !== undefined, language: body.language ?? null, durationMilliseconds: 5 },
      ];
    }],
    ['POST', /^\/api\/v2\/dictated-reports$/, 'dictatedReports', true, (m, body) => {
      const id = `rep_${savedReports.size + 1}`;
      savedReports.set(id, body);
      return [200, { public_id: id }];
    }],
    ['PUT', /^\/api\/v2\/dictated-reports\/([^/]+)$/, 'dictatedReports', true, (m, body) => {
      const id = decodeURIComponent(m[1]);
      if (!savedReports.has(id)) return [404, { error: { code: 'NOT_FOUND', message: 'Report not found' } }];
      savedReports.set(id, body);
      return [200, { public_id: id }];
    }],
    ['POST', /^\/api\/v2\/selection-edits$/, 'selectionEdits', true, (m, body) => [
      200,
      { text: `${body.text} (${body.instruction})`, changed: true, blocked: false, facts: [], durationMilliseconds: 7 },
    ]],
    ['POST', /^\/api\/auth\/realtime-token$/, 'realtimeToken', true, () => [200, { token: service.data.realtimeToken }]],
    ['POST', /^\/api\/v2\/transcription-routes$/, 'transcriptionRoutes', true, () => {
      const { slot } = service.realtime;
      const reservationId = randomUUID();
      reservations.set(reservationId, `/socket/${slot}/`);
      return [
        200,
        { reservationId, generation: randomUUID(), slot, path: `/socket/${slot}/`, expiresAt: new Date(Date.now() + 60000).toISOString() },
      ];
    }],
    ['GET', /^\/api\/v2\/visits$/, 'visits', true, () => [200, { items: service.data.visits }]],
    ['GET', /^\/api\/v2\/visits\/([^/]+)$/, 'visit', true, (m) => {
      const visit = service.data.visitDetails[decodeURIComponent(m[1])];
      return visit ? [200, visit] : [404, { error: { code: 'NOT_FOUND', message: 'Visit not found' } }];
    }],
    ['POST', /^\/api\/v2\/emr\/locate$/, 'emrLocate', true, () => [200, service.data.locate]],
    ['POST', /^\/api\/v2\/emr\/verify$/, 'emrVerify', true, () => [200, service.data.verify]],
    ['POST', /^\/api\/v2\/emr-assist\/step$/, 'assistStep', true, () => [200, service.data.step]],
    ['GET', /^\/api\/v2\/emr-assist\/flows$/, 'assistFlows', true, () => [200, service.data.flows]],
    ['POST', /^\/api\/v2\/emr-assist\/patient-check$/, 'assistPatientCheck', true, () => [200, service.data.patientCheck]],
    ['GET', /^\/api\/v2\/emr-assist\/recipes\/([^/]+)\/([^/]+)$/, 'assistRecipe', true, (m) => {
      const recipe = service.data.recipes[`${decodeURIComponent(m[1])}/${decodeURIComponent(m[2])}`];
      return recipe === undefined ? [204] : [200, recipe];
    }],
    ['PUT', /^\/api\/v2\/emr-assist\/recipes$/, 'assistRecipes', true, (m, body) => {
      if (body && typeof body.emr === 'string' && typeof body.flow === 'string') service.data.recipes[`${body.emr}/${body.flow}`] = body;
      return [200, { saved: true }];
    }],
    ['POST', /^\/api\/auth\/test-sign-in$/, 'signIn', false, (m, body, url, res) => {
      const cookie = service.signIn();
      const attributes = secureCookie ? '; Secure; SameSite=None' : '; SameSite=Lax';
      res.setHeader('Set-Cookie', `${cookie}; Path=/; HttpOnly${attributes}`);
      return [200, { ok: true }];
    }],
  ];

  async function readBody(req) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const text = Buffer.concat(chunks).toString('utf8');
    if (!text) return { ok: true, value: undefined };
    try {
      return { ok: true, value: JSON.parse(text) };
    } catch {
      return { ok: false };
    }
  }

  async function handle(req, res) {
    cors(req, res);
    const url = new URL(req.url, 'http://fake.invalid');
    if (req.method === 'OPTIONS') {
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, OPTIONS');
      res.setHeader('Access-Control-Allow-Headers', 'Content-Type, Accept');
      res.setHeader('Access-Control-Max-Age', '600');
      send(res, 204);
      return;
    }
    const found = routes.map((r) => [r, r[1].exec(url.pathname)]).find(([r, m]) => m && r[0] === req.method);
    if (!found) {
      send(res, 404, { error: { code: 'NOT_FOUND', message: 'No such route' } });
      return;
    }
    const [[, , route, needsSession, answer], match] = found;
    const body = await readBody(req);
    service.requests.push({
      route,
      method: req.method,
      path: url.pathname + url.search,
      body: body.value,
      origin: req.headers.origin ?? null,
      cookie: req.headers.cookie ?? null,
      tag: req.headers['x-test-tag'] ?? null,
    });
    const wait = delays.get(route);
    if (wait) await new Promise((resolve) => setTimeout(resolve, wait));
    if (drops.has(route)) {
      req.socket.destroy();
      return;
    }
    if (failures.has(route)) {
      const { status, body: failBody } = failures.get(route);
      send(res, status, failBody === undefined ? { error: { code: `FAKE_${status}`, message: `fake failure ${status}` } } : failBody);
      return;
    }
    if (needsSession && !sessions.has(cookieToken(req))) {
      send(res, 401, { error: { code: 'UNAUTHENTICATED', message: 'Sign in first' } });
      return;
    }
    if (!body.ok) {
      send(res, 400, { error: { code: 'BAD_JSON', message: 'Body is not JSON' } });
      return;
    }
    const schema = CONTRACT[route];
    const problem = schema && service.checkContract ? contractProblem(schema, body.value) : null;
    if (problem) {
      send(res, 400, { error: { code: 'BAD_REQUEST', message: problem } });
      return;
    }
    const [status, payload] = answer(match, body.value ?? {}, url, res);
    send(res, status, payload);
  }

  return service;
}

export async function startFakeService({ host = '127.0.0.1', ...options } = {}) {
  const service = createFakeService(options);
  const server = http.createServer((req, res) => {
    service.handle(req, res).catch(() => {
      if (!res.headersSent) {
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end('{"error":{"code":"FAKE_CRASH"}}');
      } else res.destroy();
    });
  });
  const io = service.attachRealtime(server);
  await new Promise((resolve) => server.listen(0, host, resolve));
  service.port = server.address().port;
  service.url = `http://${host}:${service.port}`;
  service.close = () =>
    new Promise((resolve) => {
      io.close();
      server.closeAllConnections?.();
      server.close(() => resolve());
    });
  return service;
}

// A fetch for node callers that sends the service's session cookie when the
// request asks for credentials "include", as the page's own fetch would.
export function cookieFetch(cookie) {
  return (url, init = {}) => {
    const headers = { ...(init.headers || {}) };
    if (init.credentials === 'include' && cookie) headers.Cookie = cookie;
    return fetch(url, { ...init, headers });
  };
}
