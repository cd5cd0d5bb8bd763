// window.__mivoEmr: the Send to EMR requests of the native side ("visit",
// "locate", "verify"), answered from the page with its own sign-in.
import { apiFetch } from './api.js';
import { ROUTES, checkAnswer, locateAnswer, verifyAnswer } from './routes.js';
import { defineEntryPoint, makeRequestHandler, thrownText } from './bridge.js';

export const VISIT_ID_FORM = /^[A-Za-z0-9_-]{6,64}$/;
const PATH_VISIT_ID = /^\/visits\/([A-Za-z0-9_-]{6,64})(?:\/|$)/;
export const LATEST_VISIT_WINDOW_MS = 720 * 60 * 1000;
const VISIT_VERIFY_MARKER = /(?:[ \t]*\(pre-chart\))?[ \t]*\\?\[verify\\?\]/gi;
export const NOTE_NOT_READY = "The note's checks are still running. Send it when the note is ready.";

// Failures of this handler travel as the texts the review card shows.
export class EmrFailure extends Error {}

export function emrFailureText(status, body) {
  if (status === 503) return 'Send to EMR is not available for this account yet';
  if (status === 401 || status === 403) return 'Sign in to MIVO first';
  if ((status === 404 || status === 409) && body && body.error && typeof body.error.message === 'string') {
    return body.error.message.slice(0, 300);
  }
  return `MIVO API ${status}`;
}

// A service time: trimmed, its first space made "T", "Z" added without a zone.
// NaN when it cannot be read.
export function parseServiceTime(text) {
  if (typeof text !== 'string') return NaN;
  let value = text.trim().replace(' ', 'T');
  if (!/(?:Z|[+-]\d{2}(?::?\d{2})?)$/i.test(value)) value += 'Z';
  return Date.parse(value);
}

export function stripVisitMarkers(text) {
  let count = 0;
  const note = text.replace(VISIT_VERIFY_MARKER, () => {
    count += 1;
    return '';
  });
  return { note, verifyCount: count };
}

export const BAD_VISIT_ID = 'The visit id is not valid';

// A visit id that was asked for but has not the id form fails: the page's own
// visit, or the newest one, may be another patient's.
export function visitIdFrom(body, pathname) {
  if (body && body.visitId !== undefined && body.visitId !== null) {
    if (typeof body.visitId === 'string' && VISIT_ID_FORM.test(body.visitId)) return body.visitId;
    throw new EmrFailure(BAD_VISIT_ID);
  }
  const match = typeof pathname === 'string' ? PATH_VISIT_ID.exec(pathname) : null;
  return match ? match[1] : null;
}

// The newest "Ready" visit of the last 12 hours, or null.
export function latestReadyVisit(items, now) {
  let best = null;
  let bestAt = -Infinity;
  for (const item of Array.isArray(items) ? items : []) {
    if (!item || item.status !== 'Ready' || typeof item.public_id !== 'string') continue;
    const at = parseServiceTime(item.createdAt);
    if (Number.isNaN(at) || now - at > LATEST_VISIT_WINDOW_MS) continue;
    if (at > bestAt) {
      best = item;
      bestAt = at;
    }
  }
  return best;
}

export function installEmrBridge(win, { apiBase, fetch: fetchImpl, channel, now = () => Date.now() }) {
  if (Object.prototype.hasOwnProperty.call(win, '__mivoEmr')) return;

  async function call(path, body) {
    const response = await apiFetch(fetchImpl, apiBase, path, body === undefined ? {} : { body });
    const text = await response.text();
    let json = null;
    try {
      json = text.trim() ? JSON.parse(text) : null;
    } catch {
      if (response.ok) throw new EmrFailure('MIVO answered with something that is not JSON');
    }
    if (!response.ok) throw new EmrFailure(emrFailureText(response.status, json));
    return response.status === 204 ? null : json;
  }

  async function visit(body) {
    let id = visitIdFrom(body, win.location && win.location.pathname);
    let latest = null;
    if (!id) {
      const list = await call(ROUTES.visits);
      const chosen = latestReadyVisit(list && list.items, now());
      if (!chosen) return null;
      id = chosen.public_id;
      latest = { title: chosen.title ?? null, createdAt: chosen.createdAt ?? null };
    }
    const answer = await call(ROUTES.visit(id));
    const status = answer && answer.status;
    if (status === 'Processing' || status === 'Generating') throw new EmrFailure(NOTE_NOT_READY);
    const { note, verifyCount } = stripVisitMarkers(answer && typeof answer.result === 'string' ? answer.result : '');
    const result = { visitId: id, note, verifyCount };
    if (latest) result.latest = latest;
    return result;
  }

  const handlers = {
    visit,
    locate: async (body) => checkAnswer(locateAnswer, await call(ROUTES.emrLocate, body ?? null)),
    verify: async (body) => checkAnswer(verifyAnswer, await call(ROUTES.emrVerify, body ?? null)),
  };

  const command = makeRequestHandler({
    replyCommand: 'emr_event',
    channel,
    handle: (request) => {
      const handler = Object.prototype.hasOwnProperty.call(handlers, request.type) ? handlers[request.type] : null;
      if (!handler) throw new EmrFailure('request failed');
      return handler(request.body);
    },
    failureText: thrownText,
  });
  defineEntryPoint(win, '__mivoEmr', command);
}
