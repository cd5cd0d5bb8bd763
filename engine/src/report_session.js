// The report session: the report that grows over one or more dictations, the
// template it fills (picked from the menu or by voice), its saves to the
// account, and the plain dictation that the engine formats itself.
import { LIMITS } from './routes.js';
import { PLAIN_DICTATION } from './templates.js';
import { pick_template_by_voice } from './voice_picker.js';
import { apply_spoken_corrections, cleanup_summary, format_dictation } from './dictation/formatter.js';
import { DICTATION_LANGUAGES } from './dictation/languages.js';

export const PLAIN_CLEANUP = 'Cleaned up punctuation and capitals';
export const REPORT_FULL = 'This report is full. Say "new report" to start another.';

// A fill or save past the service's limits: the report must start anew.
export class ReportFullError extends Error {
  constructor() {
    super(REPORT_FULL);
    this.name = 'ReportFullError';
    this.code = 'report-full';
  }
}

// The word verify in square brackets (either bracket may carry a backslash),
// with the spaces or tabs before it.
const VERIFY_MARKER = /[ \t]*\\?\[verify\\?\]/gi;
export function removeVerifyMarkers(text) {
  let count = 0;
  const clean = String(text).replace(VERIFY_MARKER, () => {
    count += 1;
    return '';
  });
  return { text: clean, count };
}

// A leading "new report", "start a new visit", "next patient"... followed by a
// mark or the end, so "New patient presents with" keeps its words.
const NEW_REPORT = /^\s*(?:(?:start\s+(?:a\s+)?)?new\s+(?:report|visit|patient|study|case|note)|next\s+(?:patient|report|visit|study|case))(?=\s*(?:[,.;:!?-]|$))[\s,.;:!?-]*/i;
export function cutNewReportPhrase(text) {
  const m = NEW_REPORT.exec(text);
  return m ? { cut: true, rest: text.slice(m[0].length) } : { cut: false, rest: text };
}

// The body as a starting report: "[ ]" removed, other brackets opened, spaces
// made one line by line, trimmed.
export function cleanBody(body) {
  return String(body ?? '')
    .split('\n')
    .map((line) =>
      line
        .replace(/\[ *\]/g, '')
        .replace(/\[([^\]]*)\]/g, '$1')
        .replace(/ {2,}/g, ' '),
    )
    .join('\n')
    .trim();
}

const normaliseLine = (line) => line.toLowerCase().replace(/\s+/g, ' ').trim();
export function changedLines(report, body) {
  const known = new Set(cleanBody(body).split('\n').map(normaliseLine));
  const out = [];
  report.split('\n').forEach((line, i) => {
    if (!known.has(normaliseLine(line))) out.push(i);
  });
  return out;
}

const ref = (template) => (template ? { id: template.id, name: template.name } : null);
const isPlain = (template) => Boolean(template) && template.id === PLAIN_DICTATION.id;
const isConversation = (template) => Boolean(template) && template.source === 'conversation';
const squash = (text) => String(text).replace(/\s+/g, '');
const HAN_KANA = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;

export function createReportSession({ api = null, now = () => Date.now() } = {}) {
  let generation = 0;
  let replacing = false;
  let savedId = null;
  let saveChain = Promise.resolve();
  let language = null;

  const emptyState = () => ({ template: null, pickedBy: null, dictations: [], report: null, changedLines: [], lastChangedLines: [], guard: null });
  let state = emptyState();

  const session = {
    account: null,
    dictationLanguage: 'eng',
    noteLanguage: null,
    style: 'smart',
    get template() {
      return state.template;
    },
    get state() {
      return state;
    },
    get replacing() {
      return replacing;
    },
    get savedId() {
      return savedId;
    },
    currentTemplateId() {
      return state.template ? state.template.id : null;
    },
    setAccount(account, noteLanguage, style) {
      session.account = account;
      session.dictationLanguage = account.language;
      session.noteLanguage = noteLanguage;
      session.style = style;
    },
    hasReport() {
      return Boolean(state.report) && state.dictations.length > 0;
    },
    canContinue() {
      return session.hasReport() && !isConversation(state.template);
    },
    reset(template, pickedBy = 'menu') {
      generation += 1;
      replacing = false;
      saveChain = Promise.resolve();
      savedId = null;
      state = template ? startState(template, pickedBy, []).state : emptyState();
    },
    templateFor(text, templates, lang) {
      const pick = pick_template_by_voice(text, templates, 0.5, lang, state.dictations.length === 0);
      if (pick.template) return { template: pick.template, byVoice: true };
      return { template: state.template, byVoice: Boolean(state.template) && state.pickedBy === 'voice' };
    },
    chooseTemplate,
    useTemplateNext,
    dictate,
    save,
  };

  // A template's start state; with dictations also the fill input.
  function startState(template, pickedBy, dictations) {
    const next = { ...emptyState(), template, pickedBy, dictations: dictations.slice(), report: null };
    if (!dictations.length) {
      next.report = cleanBody(template.body) || null;
      return { state: next, input: null };
    }
    return { state: next, input: fillInput(template, template.body, dictations.join('\n\n'), false) };
  }

  function fillInput(template, text, dictation, continuing) {
    const input = { template: text, dictation, continuing };
    if (template.rules && template.rules.trim()) input.rules = template.rules;
    if (template.source === 'conversation') input.source = 'conversation';
    return input;
  }

  function checkLimits(input, dictations) {
    if (input.template.length > LIMITS.fillTextMax || input.dictation.length > LIMITS.fillTextMax) throw new ReportFullError();
    if (dictations.length > LIMITS.reportDictationsMax || dictations.some((d) => d.length > LIMITS.fillTextMax)) throw new ReportFullError();
  }

  // Sends the input; the state (with the dictations it holds) becomes the
  // session's only when the fill succeeded.
  async function fill(next, input, hadReport) {
    checkLimits(input, next.dictations);
    const body = { ...input };
    if (language && DICTATION_LANGUAGES.includes(language)) body.language = language;
    const started = now();
    const answer = await api.fill(body);
    const fillMs = Math.round(now() - started);
    const { text: report, count: verifyCount } = removeVerifyMarkers(answer.report);
    const updated = hadReport || replacing;
    state = {
      ...next,
      report,
      changedLines: changedLines(report, next.template.body),
      lastChangedLines: answer.changedLines.slice(),
      guard: answer.guard,
    };
    replacing = false;
    return {
      kind: 'report',
      report,
      template: next.template ? ref(next.template) : { id: '', name: '' },
      pickedBy: next.pickedBy,
      guard: answer.guard,
      verifyCount,
      updated,
      fillMs,
      route: answer.route,
    };
  }

  async function chooseTemplate(template) {
    if (state.template && state.template.id === template.id) return { kind: 'template', template: ref(template) };
    if (isPlain(template) || isConversation(template)) {
      session.reset(template);
      return { kind: 'template', template: ref(template) };
    }
    const hadReport = session.hasReport();
    const { state: next, input } = startState(template, 'menu', state.dictations);
    if (!input) {
      state = next;
      return { kind: 'template', template: ref(template) };
    }
    return fill(next, input, hadReport);
  }

  function useTemplateNext(template) {
    if (state.template && state.template.id === template.id) return;
    if (!session.hasReport() || isPlain(template) || isConversation(template)) {
      session.reset(template);
      return;
    }
    const { state: next } = startState(template, 'menu', []);
    state = { ...next, dictations: state.dictations.slice(), report: null };
    replacing = true;
  }

  function needsTranslation(text, dictationLanguage) {
    const note = session.noteLanguage;
    if (!note || !text.trim()) return false;
    if (dictationLanguage && DICTATION_LANGUAGES.includes(dictationLanguage)) return dictationLanguage !== note;
    const cjk = HAN_KANA.test(text);
    if (note === 'cmn' || note === 'jap') return !cjk && /\p{Script=Latin}/u.test(text);
    return cjk;
  }

  async function translate(text, dictationLanguage) {
    if (!needsTranslation(text, dictationLanguage)) return { text, translated: false, ms: 0 };
    const started = now();
    try {
      const answer = await api.translate({ text, language: session.noteLanguage });
      const out = answer.text.trim();
      return { text: out || text, translated: Boolean(out), ms: Math.round(now() - started) };
    } catch {
      return { text, translated: false, ms: Math.round(now() - started) };
    }
  }

  async function dictate(text, templates, lang, finalSegments = []) {
    // 1.
    if (!text || !String(text).trim()) return { kind: 'nothing' };
    language = lang && lang !== 'detect' ? lang : null;
    // 2.
    const { cut, rest: afterCut } = cutNewReportPhrase(String(text));
    // 3.
    const pick = pick_template_by_voice(afterCut, templates, 0.5, language, state.dictations.length === 0);
    const named = pick.template;
    const rest = named ? pick.body : afterCut;
    // 4.
    // A chosen next template has no report yet but must keep what was said.
    if ((session.hasReport() || replacing) && (cut || named || (session.hasReport() && !session.canContinue()))) {
      const keep = named || state.template;
      const pickedBy = named ? 'voice' : state.pickedBy || 'menu';
      session.reset(keep, pickedBy);
    }
    const target = named || state.template;
    // 5.
    if (isPlain(target)) {
      const whole = !named && !cut && finalSegments.length > 0 && squash(finalSegments.join(' ')) === squash(text);
      const source = whole ? finalSegments : rest;
      const formatted = format_dictation(source, session.style, language);
      session.reset(target, named ? 'voice' : 'menu');
      if (!formatted.text) return { kind: 'template', template: ref(target) };
      const translated = await translate(formatted.text, language);
      const outcome = {
        kind: 'report',
        report: translated.text,
        template: ref(target),
        pickedBy: state.pickedBy,
        guard: null,
        verifyCount: 0,
        updated: false,
        fillMs: translated.translated ? translated.ms : 0,
        route: null,
      };
      const said = Array.isArray(source) ? source.join(' ') : source;
      if (!translated.translated && formatted.text !== said.trim()) {
        outcome.original = formatted.original;
        outcome.cleanup = cleanup_summary(formatted.cleanup) || PLAIN_CLEANUP;
      }
      return outcome;
    }
    // 6.
    if (!rest.trim()) {
      if (named && (!state.template || state.template.id !== named.id)) state = startState(named, 'voice', state.dictations).state;
      return state.template ? { kind: 'template', template: ref(state.template) } : { kind: 'nothing' };
    }
    // 7.
    const part = apply_spoken_corrections(rest, language).text;
    if (named && (!state.template || state.template.id !== named.id)) {
      if (!part) {
        state = startState(named, 'voice', state.dictations).state;
        return { kind: 'template', template: ref(named) };
      }
      const hadReport = session.hasReport();
      const { state: next, input } = startState(named, 'voice', [...state.dictations, part]);
      return fill(next, input, hadReport);
    }
    if (!part) {
      if (!state.template) return { kind: 'needs-template' };
      return state.dictations.length ? { kind: 'nothing' } : { kind: 'template', template: ref(state.template) };
    }
    if (!state.template) {
      state = { ...state, dictations: [...state.dictations, part] };
      return { kind: 'needs-template' };
    }
    const dictations = [...state.dictations, part];
    const hadReport = session.hasReport();
    if (hadReport && !replacing) {
      return fill({ ...state, dictations }, fillInput(state.template, state.report, part, true), true);
    }
    return fill({ ...state, dictations }, fillInput(state.template, state.template.body, dictations.join('\n\n'), false), hadReport);
  }

  // Saves the report after any earlier save: created the first time, updated
  // by its id afterwards. Resolves with the saved id, or null.
  function save() {
    const template = state.template;
    if (!template || !state.report || !state.report.trim() || !state.dictations.length) return Promise.resolve(null);
    const at = generation;
    const body = {
      title: String(template.name).slice(0, LIMITS.reportTitleMax),
      report: state.report,
      dictations: state.dictations.slice(),
      templatePublicId: template.id,
    };
    const run = saveChain.then(async () => {
      if (at !== generation) return null;
      if (body.dictations.length > LIMITS.reportDictationsMax) return null;
      try {
        const id = await api.save(body, savedId);
        if (at !== generation || !id) return null;
        savedId = id;
        return id;
      } catch {
        return null;
      }
    });
    saveChain = run.catch(() => null);
    return run;
  }

  return session;
}
