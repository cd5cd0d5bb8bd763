// The account refresh: reads who is signed in and what the account may use,
// keeps it for 30 s, and reports the outcome as the "ready" event. Refreshes run
// one after another, so a second one finds the first one's account.
import { ApiError } from './api.js';
import { dictationTemplates, templateRefs } from './templates.js';

export const SUPPORTED_LANGUAGES = Object.freeze(['eng', 'spa', 'fra', 'por', 'jap', 'cmn']);
const INTERFACE_LANGUAGES = Object.freeze({ en: 'eng', es: 'spa', fr: 'fra', pt: 'por', ja: 'jap', zh: 'cmn' });
const ACCOUNT_TTL_MS = 30000;
const TEMPLATES_TTL_MS = 30000;

// A transcription language of the service -> one of the supported codes, or null.
export function supportedCode(language) {
  if (!language || typeof language !== 'object') return null;
  if (typeof language.name === 'string' && /mandarin/i.test(language.name)) return 'cmn';
  const code = typeof language.code === 'string' ? language.code.trim().toLowerCase() : '';
  if (code === 'jpn') return 'jap';
  return SUPPORTED_LANGUAGES.includes(code) ? code : null;
}

// The page's interface language ("en-US", "pt_BR") -> a supported code, or null.
export function interfaceLanguageCode(tag) {
  if (typeof tag !== 'string') return null;
  const first = tag.trim().split(/[-_]/)[0].toLowerCase();
  return INTERFACE_LANGUAGES[first] || null;
}

// The dictation language and the note language of an account.
export function accountLanguages(language, interfaceTag) {
  const dictation = supportedCode(language) || interfaceLanguageCode(interfaceTag) || 'eng';
  let note = null;
  if (language && typeof language === 'object') {
    note = supportedCode(language);
    if (!note && typeof language.code === 'string' && language.code.trim()) note = language.code.trim().toLowerCase();
  }
  return { dictation, note };
}

function texts(list) {
  return Array.isArray(list) ? list.filter((item) => typeof item === 'string') : [];
}

export function createAccountKeeper({ api, session, readInterfaceLanguage, visitInfo, send, now = () => Date.now() }) {
  let cached = null; // {account, at}
  let templates = [];
  let templatesAt = null;
  let macros = [];
  let chain = Promise.resolve();

  async function readAccount() {
    const me = await api.me();
    if (!me || typeof me !== 'object') throw new Error('MIVO answered without an account');
    const earlyAccess = texts(me.earlyAccess);
    const preferences = me.preferences && typeof me.preferences === 'object' ? me.preferences : {};
    let language = null;
    if (typeof preferences.transcriptionLanguageId === 'number') {
      try {
        const list = await api.languages();
        language = list.find((item) => item && item.id === preferences.transcriptionLanguageId) || null;
      } catch {
        language = null;
      }
    }
    const languages = accountLanguages(language, readInterfaceLanguage());
    const account = {
      email: typeof me.email === 'string' ? me.email : '',
      accountId: typeof me.public_id === 'string' ? me.public_id : '',
      earlyAccess,
      enabled: earlyAccess.includes('radiology-dictation'),
      language: languages.dictation,
    };
    const style = preferences.dictationStyle === 'verbatim' ? 'verbatim' : 'smart';
    session.setAccount(account, languages.note, style);
    cached = { account, at: now() };
  }

  async function run(force, reread) {
    try {
      if (!cached || force || reread || now() - cached.at > ACCOUNT_TTL_MS) await readAccount();
      const { account } = cached;
      if (account.enabled && (force || templatesAt === null || now() - templatesAt > TEMPLATES_TTL_MS)) {
        templates = dictationTemplates(await api.templates());
        try {
          macros = await api.macros();
        } catch {
          // the old list stays
        }
        templatesAt = now();
      }
      const visit = visitInfo();
      send({
        type: 'ready',
        signedIn: true,
        enabled: account.enabled,
        templates: account.enabled ? templateRefs(templates) : [],
        current: session.currentTemplateId(),
        language: account.language,
        style: session.style,
        account: account.accountId,
        visit: visit.present && (visit.staging || account.earlyAccess.includes('desktop-visit')),
      });
      return account.enabled;
    } catch (error) {
      cached = null;
      const signedOut = error instanceof ApiError && (error.status === 401 || error.status === 403);
      send({
        type: 'ready',
        signedIn: !signedOut,
        enabled: false,
        templates: [],
        current: null,
        visit: false,
        error: signedOut ? 'signed-out' : 'unavailable',
      });
      return false;
    }
  }

  function refresh(force = false, reread = false) {
    const next = chain.then(() => run(force, reread));
    chain = next.catch(() => {});
    return next;
  }

  return {
    refresh,
    account: () => (cached ? cached.account : null),
    templates: () => templates,
    macros: () => macros,
  };
}
