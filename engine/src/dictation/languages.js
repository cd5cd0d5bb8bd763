// Dictation languages of the formatter: the codes it knows, short codes and
// language records mapped onto them, and text helpers shared by its steps.
export const DICTATION_LANGUAGES = Object.freeze(['eng', 'spa', 'fra', 'por', 'jap', 'cmn']);
const SHORT = Object.freeze({ en: 'eng', es: 'spa', fr: 'fra', pt: 'por', ja: 'jap', zh: 'cmn', jpn: 'jap' });

// A code ("eng", "pt", "jpn") or a language record ({code, name}) -> a
// dictation language code, or null.
export function dictationLanguage(value) {
  if (value && typeof value === 'object') {
    if (typeof value.name === 'string' && /mandarin/i.test(value.name)) return 'cmn';
    return dictationLanguage(value.code);
  }
  if (typeof value !== 'string') return null;
  const code = value.trim().toLowerCase();
  if (DICTATION_LANGUAGES.includes(code)) return code;
  return SHORT[code] || SHORT[code.split(/[-_]/)[0]] || null;
}

// The language for number handling: the given one, else guessed from the
// script (kana: Japanese; other Han characters: Chinese).
export function numberLanguage(language, text) {
  const code = dictationLanguage(language);
  if (code) return code;
  if (/[\u3040-\u30ff]/.test(text)) return 'jap';
  if (/\p{Script=Han}/u.test(text)) return 'cmn';
  return 'eng';
}

const PLAIN = /^[\x00-\x7f]*$/;
export const stripAccents = (text) => (PLAIN.test(text) ? text : text.normalize('NFD').replace(/\p{M}+/gu, '').normalize('NFC'));
// Keys of words seen lately: a dictation says the same words again and again.
const keys = new Map();
export function wordKey(text) {
  let k = keys.get(text);
  if (k === undefined) {
    k = stripAccents(String(text).toLowerCase()).replace(/’/g, "'");
    if (keys.size > 20000) keys.clear();
    keys.set(text, k);
  }
  return k;
}
export const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A regular-expression source matching any of the phrases, each with and
// without its accents, longest first, spaces standing for any white space.
export function phrasePattern(phrases) {
  const all = new Set();
  for (const phrase of phrases) {
    all.add(phrase);
    all.add(stripAccents(phrase));
  }
  return [...all]
    .sort((a, b) => b.length - a.length)
    .map((p) => escapeRegExp(p).replace(/ /g, '\\s+').replace(/'/g, "['’]"))
    .join('|');
}

// Word edges for letters of any script.
export const WORD_START = '(?<![\\p{L}\\p{N}])';
export const WORD_END = '(?![\\p{L}\\p{N}])';

// Entries with a words list, grouped by their first word (order kept).
export function byFirstWord(list) {
  const map = new Map();
  for (const entry of list) {
    if (!map.has(entry.words[0])) map.set(entry.words[0], []);
    map.get(entry.words[0]).push(entry);
  }
  return map;
}
