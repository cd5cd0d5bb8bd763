import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { cookieFetch } from '../../tests/fake/service.mjs';
import { createApiClient, ApiError } from '../src/api.js';
import { accountLanguages, createAccountKeeper } from '../src/account.js';
import { createReportSession } from '../src/report_session.js';
import { useFakeService } from './helpers.mjs';

let service;
let cookie;
useFakeService({
  started: (s) => (service = s),
  reset: () => {
    for (const route of ['me', 'settingsOptions', 'templates', 'macros', 'dictationReports']) service.heal(route);
    service.fillRejectsLanguage = false;
    service.templatePageSize = 100;
    cookie = service.signIn();
  },
});

function keeper({ ui = null, visit = { present: false, staging: false }, now = () => Date.now(), signedIn = true } = {}) {
  const events = [];
  const api = createApiClient({ apiBase: service.url, fetch: cookieFetch(signedIn ? cookie : null) });
  const session = createReportSession();
  const account = createAccountKeeper({ api, session, readInterfaceLanguage: () => ui, visitInfo: () => visit, send: (e) => events.push(e), now });
  return { account, events, api, session };
}

const dictationTemplate = (id, name, meta = { v: 1 }) => ({
  public_id: id,
  name,
  headers: [],
  optionalText: `<!-- mivo:dictation ${JSON.stringify(meta)} -->\nFINDINGS: [ ]`,
  isDefault: false,
  createdAt: '2026-01-01T00:00:00Z',
});

describe('account refresh outcomes', () => {
  const cases = [
    { name: 'enabled account', setup: () => {}, result: true, ready: { signedIn: true, enabled: true }, templatesRead: true },
    {
      name: 'account without radiology dictation',
      setup: () => (service.data.me.earlyAccess = ['desktop-visit']),
      result: false,
      ready: { signedIn: true, enabled: false, templates: [] },
      templatesRead: false,
    },
    { name: '401', setup: () => service.fail('me', 401), result: false, ready: { signedIn: false, enabled: false, error: 'signed-out', templates: [], current: null, visit: false } },
    { name: '403', setup: () => service.fail('me', 403), result: false, ready: { signedIn: false, error: 'signed-out' } },
    { name: 'network failure', setup: () => service.drop('me'), result: false, ready: { signedIn: true, enabled: false, error: 'unavailable' } },
    { name: 'server error', setup: () => service.fail('me', 500), result: false, ready: { signedIn: true, error: 'unavailable' } },
    { name: 'templates failing', setup: () => service.fail('templates', 502), result: false, ready: { signedIn: true, error: 'unavailable' } },
    { name: 'no session cookie', signedIn: false, setup: () => {}, result: false, ready: { signedIn: false, error: 'signed-out' } },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      c.setup();
      const { account, events } = keeper({ signedIn: c.signedIn !== false });
      assert.equal(await account.refresh(), c.result);
      assert.equal(events.length, 1);
      const ready = events[0];
      assert.equal(ready.type, 'ready');
      for (const [key, value] of Object.entries(c.ready)) assert.deepEqual(ready[key], value, key);
      if (c.templatesRead !== undefined) assert.equal(service.count('templates') > 0, c.templatesRead);
      if (c.result) assert.equal(account.account().accountId, 'acct_1');
      if (!c.result && c.ready.error) assert.equal(account.account(), null);
    });
  }

  test('an enabled ready lists the account templates, then the plain-dictation template', async () => {
    service.data.templates = [
      dictationTemplate('t1', 'CT head'),
      dictationTemplate('t2', 'SOAP note'),
      { ...dictationTemplate('t3', 'No marker'), optionalText: 'just text' },
      dictationTemplate('t4', 'Wrong version', { v: 2 }),
    ];
    const { account, events } = keeper();
    await account.refresh();
    assert.deepEqual(events[0].templates, [
      { id: 't1', name: 'CT head', kind: 'radiology' },
      { id: 't2', name: 'SOAP note', kind: 'clinical' },
      { id: 'plain-dictation', name: 'Plain dictation (no template)', kind: 'clinical' },
    ]);
    assert.equal(events[0].account, 'acct_1');
    assert.equal(events[0].style, 'smart');
    assert.equal(events[0].current, null);
  });

  test('visit is offered only with the page visit object and desktop-visit, or on staging', async () => {
    const rows = [
      { visit: { present: false, staging: true }, early: ['radiology-dictation', 'desktop-visit'], expect: false },
      { visit: { present: true, staging: false }, early: ['radiology-dictation'], expect: false },
      { visit: { present: true, staging: false }, early: ['desktop-visit'], expect: true },
      { visit: { present: true, staging: true }, early: [], expect: true },
    ];
    for (const row of rows) {
      service.data.me.earlyAccess = row.early;
      const { account, events } = keeper({ visit: row.visit });
      await account.refresh();
      assert.equal(events[0].visit, row.expect, JSON.stringify(row));
    }
  });
});

describe('refresh caching', () => {
  test('two refreshes at once make one account request', async () => {
    service.delay('me', 30);
    const { account, events } = keeper();
    const [a, b] = await Promise.all([account.refresh(), account.refresh()]);
    assert.deepEqual([a, b], [true, true]);
    assert.equal(service.count('me'), 1);
    assert.equal(service.count('templates'), 1);
    assert.equal(events.length, 2);
    service.heal('me');
  });

  test('a forced or stale refresh reads again; a fresh one does not', async () => {
    let clock = 1000;
    const { account } = keeper({ now: () => clock });
    await account.refresh();
    clock += 29000;
    await account.refresh();
    assert.equal(service.count('me'), 1);
    await account.refresh(true);
    assert.equal(service.count('me'), 2);
    assert.equal(service.count('templates'), 2);
    clock += 31000;
    await account.refresh();
    assert.equal(service.count('me'), 3);
    await account.refresh(false, true);
    assert.equal(service.count('me'), 4);
    assert.equal(service.count('templates'), 3, 'a reread within 30 s keeps the templates');
  });

  test('a failed refresh forgets the account so the next one reads again', async () => {
    let clock = 0;
    const { account } = keeper({ now: () => clock });
    await account.refresh();
    service.fail('templates', 500);
    clock += 31000;
    assert.equal(await account.refresh(), false);
    service.heal('templates');
    assert.equal(await account.refresh(), true);
    assert.equal(service.count('me'), 3);
  });
});

describe('languages', () => {
  const rows = [
    { name: 'supported account code', language: { code: 'spa', name: 'Spanish' }, ui: 'en-US', dictation: 'spa', note: 'spa' },
    { name: 'jpn counts as jap', language: { code: 'jpn', name: 'Japanese' }, ui: null, dictation: 'jap', note: 'jap' },
    { name: 'Mandarin by name', language: { code: 'zho', name: 'Mandarin Chinese' }, ui: null, dictation: 'cmn', note: 'cmn' },
    { name: 'unsupported code: interface language, note in lower case', language: { code: 'DEU', name: 'German' }, ui: 'pt-BR', dictation: 'por', note: 'deu' },
    { name: 'no account language: interface language', language: null, ui: 'fr', dictation: 'fra', note: null },
    { name: 'interface language with underscore', language: null, ui: 'zh_TW', dictation: 'cmn', note: null },
    { name: 'unknown interface language', language: null, ui: 'de-DE', dictation: 'eng', note: null },
    { name: 'nothing known', language: null, ui: null, dictation: 'eng', note: null },
  ];
  for (const row of rows) {
    test(row.name, () => {
      assert.deepEqual(accountLanguages(row.language, row.ui), { dictation: row.dictation, note: row.note });
    });
  }

  test('the account language reaches ready and the report session', async () => {
    service.data.me.preferences = { transcriptionLanguageId: 4, dictationStyle: 'verbatim' };
    const { account, events, session } = keeper({ ui: 'en' });
    await account.refresh();
    assert.equal(events[0].language, 'jap');
    assert.equal(events[0].style, 'verbatim');
    assert.equal(session.noteLanguage, 'jap');
  });

  test('failing language options give the interface language', async () => {
    service.fail('settingsOptions', 500);
    const { account, events, session } = keeper({ ui: 'es' });
    assert.equal(await account.refresh(), true);
    assert.equal(events[0].language, 'spa');
    assert.equal(session.noteLanguage, null);
    assert.equal(service.count('settingsOptions'), 1);
  });

  test('an account without a language id never reads the options', async () => {
    service.data.me.preferences = {};
    const { account, events } = keeper({ ui: null });
    await account.refresh();
    assert.equal(events[0].language, 'eng');
    assert.equal(service.count('settingsOptions'), 0);
  });
});

describe('API client', () => {
  test('templates are read page by page with the cursor', async () => {
    service.templatePageSize = 2;
    service.data.templates = ['a', 'b', 'c', 'd', 'e'].map((id) => dictationTemplate(id, `T ${id}`));
    const { api } = keeper();
    const items = await api.templates();
    assert.deepEqual(items.map((t) => t.public_id), ['a', 'b', 'c', 'd', 'e']);
    assert.deepEqual(
      service.requests.filter((r) => r.route === 'templates').map((r) => r.path),
      [
        '/api/v2/templates?limit=100&kind=dictation',
        '/api/v2/templates?limit=100&kind=dictation&cursor=2',
        '/api/v2/templates?limit=100&kind=dictation&cursor=4',
      ],
    );
  });

  test('macros keep only a non-blank name with details', async () => {
    service.data.macros = [
      { public_id: 'm1', name: '  Normal chest ', section: null, details: ['Lungs are clear.', 'No effusion.'] },
      { public_id: 'm2', name: '   ', section: null, details: ['text'] },
      { public_id: 'm3', name: 'No details', section: null, details: null },
      { public_id: 'm4', name: 'Blank details', section: null, details: ['  ', ''] },
    ];
    const { api } = keeper();
    assert.deepEqual(await api.macros(), [{ name: 'Normal chest', text: 'Lungs are clear.\nNo effusion.' }]);
  });

  test('a fill answered 400 is retried once without the language', async () => {
    service.fillRejectsLanguage = true;
    const { api } = keeper();
    const answer = await api.fill({ template: 'FINDINGS:', dictation: 'no acute findings', continuing: false, language: 'eng' });
    assert.equal(answer.report, 'report: no acute findings');
    const sent = service.requests.filter((r) => r.route === 'dictationReports').map((r) => r.body);
    assert.equal(sent.length, 2);
    assert.equal(sent[0].language, 'eng');
    assert.equal('language' in sent[1], false);
  });

  test('a fill answered 400 without a language is not retried', async () => {
    service.fail('dictationReports', 400);
    const { api } = keeper();
    await assert.rejects(api.fill({ template: 'X', dictation: 'y', continuing: false }), (e) => e instanceof ApiError && e.status === 400);
    assert.equal(service.count('dictationReports'), 1);
  });

  test('an empty realtime token is ApiError 401 NO_TOKEN', async () => {
    service.data.realtimeToken = '';
    const { api } = keeper();
    await assert.rejects(api.realtimeToken(), (e) => e instanceof ApiError && e.status === 401 && e.code === 'NO_TOKEN' && e.message === 'MIVO API 401 NO_TOKEN');
    service.data.realtimeToken = 'tok';
    assert.equal(await api.realtimeToken(), 'tok');
  });

  const errorBodies = [
    { name: 'code inside error', body: { error: { code: 'NOPE' } }, code: 'NOPE' },
    { name: 'code at the top', body: { code: 'TOP' }, code: 'TOP' },
    { name: 'no code', body: { message: 'x' }, code: '' },
  ];
  for (const row of errorBodies) {
    test(`ApiError code: ${row.name}`, async () => {
      service.fail('me', 418, row.body);
      const { api } = keeper();
      await assert.rejects(api.me(), (e) => e.name === 'ApiError' && e.status === 418 && e.code === row.code && e.message === `MIVO API 418 ${row.code}`);
    });
  }

  test('requests carry the page sign-in and JSON headers', async () => {
    const seen = [];
    const api = createApiClient({
      apiBase: 'https://api.example.test',
      fetch: async (url, init) => {
        seen.push({ url, init });
        return new Response(null, { status: 204 });
      },
    });
    assert.equal(await api.setDictationStyle('verbatim'), null);
    assert.equal(await api.me(), null);
    assert.equal(seen[0].url, 'https://api.example.test/api/v2/me/preferences');
    assert.equal(seen[0].init.method, 'PATCH');
    assert.equal(seen[0].init.credentials, 'include');
    assert.equal(seen[0].init.cache, 'no-store');
    assert.equal(seen[0].init.headers['Content-Type'], 'application/json');
    assert.equal(seen[0].init.body, '{"dictationStyle":"verbatim"}');
    assert.equal(seen[1].init.method, 'GET');
    assert.equal(seen[1].init.headers.Accept, 'application/json');
    assert.equal('Content-Type' in seen[1].init.headers, false);
  });
});
