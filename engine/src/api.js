// The client of the services API: every call goes from the page with its own
// sign-in (credentials "include"), never cached. A failed answer raises ApiError.
import {
  ROUTES,
  checkAnswer,
  fillAnswer,
  macrosAnswer,
  routeAnswer,
  selectionEditAnswer,
  settingsOptions,
  templatesPage,
  translationAnswer,
} from './routes.js';

export class ApiError extends Error {
  constructor(status, code) {
    super(`MIVO API ${status} ${code}`);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
  }
}

async function readJson(response) {
  const text = await response.text();
  if (!text.trim()) return null;
  return JSON.parse(text);
}

function errorCode(body) {
  if (body && typeof body === 'object') {
    if (body.error && typeof body.error === 'object' && typeof body.error.code === 'string') return body.error.code;
    if (typeof body.code === 'string') return body.code;
  }
  return '';
}

// One request: path resolved against apiBase; a body makes it a JSON POST unless
// a method is given. 204 and an empty body answer null.
export async function apiFetch(fetchImpl, apiBase, path, { body, method, signal } = {}) {
  const headers = { Accept: 'application/json' };
  const init = { credentials: 'include', cache: 'no-store', headers, signal };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
    init.method = method || 'POST';
  } else {
    init.method = method || 'GET';
  }
  const response = await fetchImpl(new URL(path, apiBase).toString(), init);
  return response;
}

// A request that the service leaves unanswered fails after a while, so that
// no caller waits for ever; fills, edits and the request bridges' calls may
// take long, account reads, tokens, routes and saves may not.
export const QUICK_REQUEST_TIMEOUT_MS = 30000;
export const SLOW_REQUEST_TIMEOUT_MS = 90000;

export class ServiceTimeoutError extends Error {
  constructor(path) {
    super(`MIVO API ${path} timed out`);
    this.name = 'ServiceTimeoutError';
  }
}

export function createApiClient({ apiBase, fetch: fetchImpl, setTimeout: later = setTimeout, clearTimeout: cancel = clearTimeout }) {
  async function request(path, { timeoutMs = SLOW_REQUEST_TIMEOUT_MS, ...options } = {}) {
    const controller = new AbortController();
    let timedOut = false;
    const timer = later(() => {
      timedOut = true;
      controller.abort();
    }, timeoutMs);
    try {
      return await answerOf(await apiFetch(fetchImpl, apiBase, path, { ...options, signal: controller.signal }));
    } catch (error) {
      if (timedOut) throw new ServiceTimeoutError(path);
      throw error;
    } finally {
      cancel(timer);
    }
  }

  async function answerOf(response) {
    if (!response.ok) {
      let body = null;
      try {
        body = await readJson(response);
      } catch {
        body = null;
      }
      throw new ApiError(response.status, errorCode(body));
    }
    if (response.status === 204) return null;
    return readJson(response);
  }

  async function templates() {
    const items = [];
    let path = ROUTES.templates;
    for (;;) {
      const page = checkAnswer(templatesPage, await request(path, { timeoutMs: QUICK_REQUEST_TIMEOUT_MS }));
      items.push(...page.items);
      if (!page.nextCursor) return items;
      path = `${ROUTES.templates}&cursor=${encodeURIComponent(page.nextCursor)}`;
    }
  }

  async function macros() {
    const answer = checkAnswer(macrosAnswer, await request(ROUTES.macros, { timeoutMs: QUICK_REQUEST_TIMEOUT_MS }));
    const list = [];
    for (const item of answer.items) {
      const name = typeof item.name === 'string' ? item.name.trim() : '';
      if (!name || !Array.isArray(item.details)) continue;
      if (!item.details.some((line) => line.trim())) continue;
      list.push({ name, text: item.details.join('\n') });
    }
    return list;
  }

  async function fill(input) {
    try {
      return checkAnswer(fillAnswer, await request(ROUTES.dictationReports, { body: input }));
    } catch (error) {
      if (!(error instanceof ApiError) || error.status !== 400 || input.language === undefined) throw error;
      const { language: _dropped, ...withoutLanguage } = input;
      return checkAnswer(fillAnswer, await request(ROUTES.dictationReports, { body: withoutLanguage }));
    }
  }

  async function realtimeToken() {
    const answer = await request(ROUTES.realtimeToken, { body: {}, timeoutMs: QUICK_REQUEST_TIMEOUT_MS });
    const token = answer && typeof answer.token === 'string' ? answer.token : '';
    if (!token) throw new ApiError(401, 'NO_TOKEN');
    return token;
  }

  async function save(report, id) {
    const answer = id
      ? await request(`${ROUTES.dictatedReports}/${encodeURIComponent(id)}`, { body: report, method: 'PUT', timeoutMs: QUICK_REQUEST_TIMEOUT_MS })
      : await request(ROUTES.dictatedReports, { body: report, timeoutMs: QUICK_REQUEST_TIMEOUT_MS });
    return answer && typeof answer.public_id === 'string' ? answer.public_id : null;
  }

  return {
    apiBase,
    request,
    me: () => request(ROUTES.me, { timeoutMs: QUICK_REQUEST_TIMEOUT_MS }),
    setDictationStyle: (dictationStyle) => request(ROUTES.preferences, { body: { dictationStyle }, method: 'PATCH', timeoutMs: QUICK_REQUEST_TIMEOUT_MS }),
    editSelection: async (input) =>
      checkAnswer(selectionEditAnswer, await request(ROUTES.selectionEdits, { body: input })),
    macros,
    languages: async () => checkAnswer(settingsOptions, await request(ROUTES.settingsOptions, { timeoutMs: QUICK_REQUEST_TIMEOUT_MS })).transcriptionLanguages,
    templates,
    fill,
    translate: async (input) =>
      checkAnswer(translationAnswer, await request(ROUTES.dictationTranslations, { body: input })),
    save,
    realtimeToken,
    route: async () => checkAnswer(routeAnswer, await request(ROUTES.transcriptionRoutes, { body: {}, timeoutMs: QUICK_REQUEST_TIMEOUT_MS })),
  };
}
