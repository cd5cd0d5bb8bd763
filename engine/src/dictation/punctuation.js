// Spoken punctuation and layout: "comma", "new paragraph", "open paren"... become
// marks; guarded words ("period", "colon") stay words where they mean one.
import { byFirstWord, dictationLanguage, wordKey } from './languages.js';
import { applyCapitalRule, isCapitalised } from './capitals.js';

const list = (text) => text.split(', ');
const G = (before, after, heading = false) => ({ before: new Set(list(before)), after: new Set(list(after)), heading });

export const GUARDS = Object.freeze({
  period: G(
    'a, an, the, this, that, these, those, each, every, any, no, same, whole, entire, her, his, my, their, our, your, its, last, first, second, third, next, previous, prior, menstrual, week, day, month, year, hour, minute, time, trial, waiting, washout, grace, incubation, recovery, observation, refractory, postoperative, post-operative, postpartum, post-partum, perioperative, neonatal, follow-up, short, long, brief, extended, prolonged, symptom-free, asymptomatic, heavy, missed, light, irregular, painful, latent, silent, window, study, treatment, healing, initial, reporting, test, transition, rest',
    'of, was, were, is, has, had, lasted, lasting, started, began, ended, since, pain, cramps, flow, bleeding',
  ),
  colon: G(
    'the, a, an, his, her, their, its, sigmoid, rectosigmoid, ascending, descending, transverse, right, left, proximal, distal, entire, whole, redundant, spastic, irritable, of, in, into, distended, normal, remaining, residual, mid',
    'cancer, cancers, polyp, polyps, mass, masses, wall, resection, carcinoma, adenocarcinoma, and, was, is, were, are, appears, appeared, showed, shows, cleanse, cleansing, prep, biopsy, biopsies, lesion, lesions, mucosa',
    true,
  ),
  frPoint: G('le, un, ce, cet, du, au, de, chaque, premier, dernier, bon, mauvais, seul', "de, d', du, des, a, sur"),
  frDeuxPoints: G('les, des, de, ces, ses, sur, en, a', "de, d', du", true),
  fr2Points: G('les, des, de, ces, ses, sur, en, a, avec, score, echelle, glasgow, apgar, perdu, gagne, plus, moins', "de, d', du, a, et", true),
  esComa: G('en, un, el, del, de, estado, profundo', 'inducido, profundo, diabetico, hepatico, etilico, barbiturico'),
  esPunto: G('un, el, este, ese, cada, ningun, al, del, de, en, primer, buen, mal', 'de, del, en, a, al, y'),
  esDosPuntos: G('los, de, unos', 'de, del', true),
  es2Puntos: G('los, de, unos, en, con, escala, glasgow, apgar, puntuacion, perdio, gano, mas, menos', 'de, del, a, y', true),
  ptPonto: G('um, o, este, esse, cada, nenhum, do, no, de, em, primeiro, bom, ao', 'de, do, da, em, no, na, e'),
  ptDoisPontos: G('os, de, uns', 'de, do, da', true),
  pt2Pontos: G('os, de, uns, em, com, escore, escala, glasgow, apgar, nota, pontuacao, perdeu, ganhou, mais, menos, cerca, aproximadamente', 'de, do, da, a, e', true),
});

// [phrases, output, guard]. Output: a mark, or {layout}, or a mark then a layout.
const BREAK = { layout: '\n' };
const PARAGRAPH = { layout: '\n\n' };
const OPEN = { layout: '(' };
const CLOSE = { layout: ')' };
const DASH = { layout: ' - ' };
const HYPHEN = { layout: '-' };
const expand = (verbs, nouns) => verbs.flatMap((v) => nouns.map((n) => `${v} ${n}`));

const TABLES = {
  eng: [
    [['comma'], ','],
    [['full stop', 'full-stop'], '.'],
    [['semicolon', 'semi colon', 'semi-colon'], ';'],
    [['question mark'], '?'],
    [['exclamation mark', 'exclamation point'], '!'],
    [['period'], '.', 'period'],
    [['colon'], ':', 'colon'],
    [['new paragraph', 'next paragraph'], PARAGRAPH],
    [['new line', 'next line', 'newline'], BREAK],
    [['open paren', 'open parenthesis', 'open parentheses', 'open bracket', 'open brackets', 'left paren', 'left parenthesis', 'left bracket'], OPEN],
    [['close paren', 'close parenthesis', 'close parentheses', 'close bracket', 'close brackets', 'closed bracket', 'closed paren', 'right paren', 'right parenthesis', 'right bracket'], CLOSE],
    [['hyphen'], HYPHEN],
    [['dash'], DASH],
  ],
  fra: [
    [['virgule'], ','],
    [['point virgule', 'point-virgule'], ';'],
    [["point d'interrogation"], '?'],
    [["point d'exclamation"], '!'],
    [['point final'], '.'],
    [['point à la ligne'], ['.', BREAK]],
    [['point'], '.', 'frPoint'],
    [['deux points'], ':', 'frDeuxPoints'],
    [['2 points'], ':', 'fr2Points'],
    [['nouvelle ligne', 'retour à la ligne'], BREAK],
    [['nouveau paragraphe'], PARAGRAPH],
    [[...expand(['ouvrez', 'ouvrir', 'ouvre'], ['la parenthèse']), 'parenthèse ouvrante'], OPEN],
    [[...expand(['fermez', 'fermer', 'ferme'], ['la parenthèse']), 'parenthèse fermante'], CLOSE],
    [['tiret'], DASH],
  ],
  spa: [
    [['punto y coma'], ';'],
    [['signo de interrogación', 'cierre de interrogación', 'cerrar interrogación'], '?'],
    [['signo de exclamación', 'cierre de exclamación', 'cerrar exclamación'], '!'],
    [['punto y seguido', 'punto final'], '.'],
    [['punto y aparte'], ['.', BREAK]],
    [['coma'], ',', 'esComa'],
    [['punto'], '.', 'esPunto'],
    [['dos puntos'], ':', 'esDosPuntos'],
    [['2 puntos'], ':', 'es2Puntos'],
    [['nueva línea', 'nuevo renglón', 'siguiente línea'], BREAK],
    [['nuevo párrafo'], PARAGRAPH],
    [expand(['abrir', 'abre', 'abra'], ['paréntesis']), OPEN],
    [expand(['cerrar', 'cierra', 'cierre'], ['paréntesis']), CLOSE],
    [['guion', 'guión'], DASH],
  ],
  por: [
    [['vírgula'], ','],
    [['ponto e vírgula'], ';'],
    [['ponto de interrogação'], '?'],
    [['ponto de exclamação'], '!'],
    [['ponto final'], '.'],
    [['ponto parágrafo'], ['.', PARAGRAPH]],
    [['ponto'], '.', 'ptPonto'],
    [['dois pontos'], ':', 'ptDoisPontos'],
    [['2 pontos'], ':', 'pt2Pontos'],
    [['nova linha', 'próxima linha'], BREAK],
    [['novo parágrafo', 'próximo parágrafo'], PARAGRAPH],
    [expand(['abre', 'abrir'], ['parênteses', 'parêntese']), OPEN],
    [expand(['fecha', 'fechar'], ['parênteses', 'parêntese']), CLOSE],
    [['travessão'], DASH],
    [['hífen'], HYPHEN],
  ],
};

function phraseList(language) {
  const own = TABLES[language] && language !== 'eng' ? language : null;
  const rows = [...TABLES.eng.map((r) => [r, 'eng']), ...(own ? TABLES[own].map((r) => [r, own]) : [])];
  const out = [];
  for (const [[phrases, output, guard], lang] of rows) {
    for (const phrase of phrases) {
      const marks = Array.isArray(output) ? output : [output];
      out.push({ words: phrase.split(' ').map(wordKey), marks, guard: guard ? GUARDS[guard] : null, own: lang === (own || 'eng') });
    }
  }
  out.sort((a, b) => b.words.length - a.words.length);
  // Looked up by their first word, longest first.
  out.byFirst = byFirstWord(out);
  return out;
}
const phraseCache = new Map();
const phrasesFor = (language) => {
  if (!phraseCache.has(language)) phraseCache.set(language, phraseList(language));
  return phraseCache.get(language);
};

const OPENING = '([{"“‘«¿¡';
const CLOSING = '.,;:!?)]}"”’»';
const ABBREVIATIONS = new Set(['dr', 'mr', 'mrs', 'ms', 'st', 'vs', 'etc', 'jr', 'sr', 'approx']);
export const isAbbreviation = (word) => /\p{L}\.\p{L}/u.test(word) || ABBREVIATIONS.has(word.toLowerCase());

function tokenise(segments) {
  const tokens = [];
  segments.forEach((segment, seg) => {
    for (const part of String(segment).split(/(\n+)/)) {
      if (/^\n+$/.test(part)) {
        tokens.push({ layout: part.length > 1 ? '\n\n' : '\n', seg });
        continue;
      }
      for (const raw of part.split(/[ \t\r\f\v\u00a0]+/)) {
        if (!raw) continue;
        let a = 0;
        let b = raw.length;
        while (a < b && OPENING.includes(raw[a])) a += 1;
        while (b > a && CLOSING.includes(raw[b - 1])) b -= 1;
        if (a === b) {
          // Only marks: they close the token before.
          const last = tokens[tokens.length - 1];
          if (last && !last.layout) last.close += raw;
          continue;
        }
        const word = raw.slice(a, b);
        tokens.push({ open: raw.slice(0, a), word, close: raw.slice(b), key: wordKey(word), seg });
      }
    }
  });
  return tokens;
}

function matchAt(tokens, i, phrases) {
  const list = phrases.byFirst.get(tokens[i].key);
  if (!list) return null;
  for (const phrase of list) {
    const n = phrase.words.length;
    if (i + n > tokens.length) continue;
    let ok = true;
    for (let j = 0; j < n && ok; j += 1) {
      const t = tokens[i + j];
      if (t.layout || t.key !== phrase.words[j]) ok = false;
      else if (j > 0 && t.open) ok = false;
      else if (j < n - 1 && t.close && t.close !== ',') ok = false;
    }
    if (ok) return phrase;
  }
  return null;
}

const TIME_WORD = /(?:day|week|month|year|hour|minute)s?$/;
const inList = (set, key) => set.has(key) || [...set].some((e) => e.endsWith("'") && key.startsWith(e));

// Whether a guarded phrase at tokens[i..e] stands for its mark.
function guardedIsMark(tokens, i, e, phrase, found, words) {
  const { guard } = phrase;
  const prev = i > 0 ? tokens[i - 1] : null;
  const next = e + 1 < tokens.length ? tokens[e + 1] : null;
  const last = tokens[e];
  const prevIsMark = prev && found[i - 1] && found[i - 1].isMark;
  const prevWord = prev && !prev.layout && !prevIsMark && !prev.close ? prev : null;
  if (prevWord && (guard.before.has(prevWord.key) || TIME_WORD.test(prevWord.key))) return false;
  if (next && !next.layout && !last.close && inList(guard.after, next.key)) return false;
  if (prevIsMark || (prev && !prev.layout && /[.,;:!?]/.test(prev.close))) return true;
  if (/[.?!]/.test(last.close)) return true;
  if (!next || next.layout) return true;
  if (words(e + 1)) return true;
  if (phrase.own) {
    if (next.seg !== last.seg) return true;
    if (isCapitalised(tokens[i].word) && prev && !prev.layout && prev.seg === tokens[i].seg) return true;
    if (!isCapitalised(tokens[i].word) && isCapitalised(next.word)) return true;
  }
  if (guard.heading) {
    let count = 0;
    for (let k = i - 1; k >= 0; k -= 1) {
      const t = tokens[k];
      if (t.layout || (found[k] && found[k].isMark) || /[.?!:;]/.test(t.close)) break;
      count += 1;
      if (/[,]/.test(t.close) && k < i - 1) break;
    }
    if (count >= 1 && count <= 3) return true;
  }
  return false;
}

const SENTENCE = /[.?!]/;

// Which tokens are phrases and what the emission needs to know.
function analyse(segments, language) {
  const lang = dictationLanguage(language);
  const english = !lang || lang === 'eng' || !TABLES[lang];
  const phrases = phrasesFor(english ? 'eng' : lang);
  const tokens = tokenise(Array.isArray(segments) ? segments : [segments]);

  // Which tokens start a phrase, from the end backwards so a guard can see
  // whether a phrase follows.
  const found = new Array(tokens.length).fill(null);
  const starts = new Array(tokens.length).fill(null);
  for (let i = 0; i < tokens.length; i += 1) if (!tokens[i].layout) starts[i] = matchAt(tokens, i, phrases);
  for (let i = 0; i < tokens.length; ) {
    const phrase = starts[i];
    if (!phrase) {
      i += 1;
      continue;
    }
    const e = i + phrase.words.length - 1;
    const isMark = !phrase.guard || guardedIsMark(tokens, i, e, phrase, found, (k) => k < tokens.length && starts[k]);
    if (isMark) {
      found[i] = { phrase, end: e, isMark: true };
      for (let k = i + 1; k <= e; k += 1) found[k] = { skip: true, isMark: true };
      i = e + 1;
    } else i += 1;
  }

  // Words that stand capitalised mid-sentence keep their capital elsewhere.
  const writtenCapitalised = new Set();
  tokens.forEach((t, i) => {
    const prev = tokens[i - 1];
    if (t.layout || found[i] || !prev || prev.layout || prev.seg !== t.seg || SENTENCE.test(prev.close)) return;
    if (isCapitalised(t.word)) writtenCapitalised.add(t.word.toLowerCase());
  });

  let firstSpokenSegment = Infinity;
  tokens.forEach((t, i) => {
    if (found[i] && found[i].phrase && found[i].phrase.marks.some((m) => typeof m === 'string')) firstSpokenSegment = Math.min(firstSpokenSegment, t.seg);
  });

  return { tokens, found, writtenCapitalised, firstSpokenSegment, english, lang };
}

function emit({ tokens, found, writtenCapitalised, firstSpokenSegment, english, lang }, trustRecogniser) {
  // Edits only touch the end: the text is kept as finished pieces and a short tail.
  let out = '';
  const head = [];
  const any = () => head.length > 0 || out.length > 0;
  const settle = () => {
    if (out.length > 96) {
      head.push(out.slice(0, -32));
      out = out.slice(-32);
    }
  };
  let glue = ' ';
  let lastMark = null; // the spoken mark just written
  let lowerNext = false;
  const nextWord = (i) => {
    for (let k = i + 1; k < tokens.length; k += 1) if (!tokens[k].layout) return tokens[k].word;
    return '';
  };
  // Whether the text ends with a line break, kept as writes go.
  let atBreak = false;
  const endsWithBreak = () => atBreak;
  const lastWord = (text) => {
    let i = text.length;
    while (i > 0 && !/\s/.test(text[i - 1])) i -= 1;
    return text.slice(i);
  };
  const lastChar = () => {
    let i = out.length;
    while (i > 0 && /\s/.test(out[i - 1])) i -= 1;
    return i > 0 ? out[i - 1] : '';
  };
  const trimEnd = () => {
    let i = out.length;
    while (i > 0 && (out[i - 1] === ' ' || out[i - 1] === '\t')) i -= 1;
    out = out.slice(0, i);
  };
  const writeMark = (mark) => {
    if (lastMark !== null) {
      if (',;:'.includes(lastMark) && SENTENCE.test(mark)) {
        out = out.slice(0, -1) + mark;
        lastMark = mark;
      }
      return;
    }
    let cut = out.length;
    while (cut > 0 && '.,;:!?'.includes(out[cut - 1])) cut -= 1;
    if (cut < out.length) {
      const before = out.slice(0, cut);
      const word = lastWord(before);
      out = word && isAbbreviation(word) && out[cut] === '.' ? `${before}.` : before;
      if (out.endsWith('.') && mark === '.') {
        lastMark = mark;
        glue = ' ';
        return;
      }
    }
    out += mark;
    atBreak = false;
    lastMark = mark;
    glue = ' ';
  };
  const writeLayout = (layout) => {
    lastMark = null;
    if (layout === '\n' || layout === '\n\n') {
      trimEnd();
      if (any()) {
        out += layout;
        while (out.endsWith('\n\n\n')) out = out.slice(0, -1);
        atBreak = true;
      }
      glue = '';
    } else if (layout === '(') {
      out += any() && !endsWithBreak() ? ' (' : '(';
      atBreak = false;
      glue = '';
    } else if (layout === ')') {
      trimEnd();
      out += ')';
      atBreak = false;
      glue = ' ';
    } else if (layout === '-') {
      trimEnd();
      out += '-';
      atBreak = false;
      glue = '';
    } else {
      trimEnd();
      out += ' -';
      atBreak = false;
      glue = ' ';
    }
  };

  for (let i = 0; i < tokens.length; i += 1) {
    const t = tokens[i];
    if (t.layout) {
      writeLayout(t.layout);
      continue;
    }
    if (found[i] && found[i].skip) continue;
    if (found[i]) {
      for (const mark of found[i].phrase.marks) {
        if (typeof mark === 'string') writeMark(mark);
        else writeLayout(mark.layout);
      }
      continue;
    }
    let { word, close } = t;
    const prev = i > 0 ? tokens[i - 1] : null;
    if (english && !trustRecogniser && close) {
      const stripped = close.replace(/[.?!]/g, '');
      if (stripped !== close) {
        close = isAbbreviation(word) && close.includes('.') ? `.${stripped}` : stripped;
        if (!isAbbreviation(word) || !close.startsWith('.')) lowerNext = 'mark';
      }
      if (t.seg >= firstSpokenSegment) close = close.replace(/[,;:]/g, '');
    }
    const newSegment = prev && !prev.layout && prev.seg !== t.seg && !/[.?!]/.test(lastChar());
    if (lowerNext === true || newSegment) word = applyCapitalRule(word, { next: nextWord(i), language: lang || 'eng', writtenCapitalised });
    lowerNext = lowerNext === 'mark';
    out += (any() && !endsWithBreak() ? glue : '') + t.open + word + close;
    atBreak = false;
    settle();
    glue = ' ';
    lastMark = null;
  }

  return (head.join('') + out)
    .replace(/(^|[.?!] |\n)(\p{Ll})/gu, (m, a, b) => a + b.toUpperCase())
    .replace(/^(\p{Ll})/u, (m) => m.toUpperCase())
    .trim();
}


// segments: a text or a list of texts. language: the dictation language.
// trustRecogniser keeps every mark the recogniser wrote (the verbatim style).
export function apply_spoken_punctuation(segments, language, { trustRecogniser = false } = {}) {
  return emit(analyse(segments, language), trustRecogniser);
}

// Both forms of one input: {smart (recogniser marks dropped as above), verbatim (kept)}.
export function apply_spoken_punctuation_forms(segments, language) {
  const analysed = analyse(segments, language);
  return { smart: emit(analysed, false), verbatim: emit(analysed, true) };
}
