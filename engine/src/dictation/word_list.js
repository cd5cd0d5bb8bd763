// The English dictionary of the capital rule: a front-coded text decoded once
// into a set, and the stems under which a word counts as known.
import { ENGLISH_WORDS } from './english_words_data.js';

let words = null;

// Front-coded text -> set: each entry is a digit (letters shared with the
// entry before) followed by the letters that differ.
export function decodeFrontCoded(text) {
  const set = new Set();
  let previous = '';
  let i = 0;
  while (i < text.length) {
    const shared = text.charCodeAt(i) - 48;
    let j = i + 1;
    while (j < text.length && (text.charCodeAt(j) < 48 || text.charCodeAt(j) > 57)) j += 1;
    previous = previous.slice(0, shared) + text.slice(i + 1, j);
    set.add(previous);
    i = j;
  }
  return set;
}

function englishWords() {
  if (!words) words = decodeFrontCoded(ENGLISH_WORDS);
  return words;
}

const VOWELS = new Set(['a', 'e', 'i', 'o', 'u']);
const doubled = (s) => s.length > 2 && s[s.length - 1] === s[s.length - 2] && !VOWELS.has(s[s.length - 1]);

// The stems a word may be found under; stems of one letter are ignored.
export function stemsOf(word) {
  const out = [];
  const add = (s) => {
    if (s.length > 1) out.push(s);
  };
  const cut = (suffix) => (word.endsWith(suffix) ? word.slice(0, word.length - suffix.length) : null);
  let s;
  if ((s = cut('ies')) !== null) add(`${s}y`);
  if ((s = cut('es')) !== null) add(s);
  if ((s = cut('s')) !== null) add(s);
  if ((s = cut('ied')) !== null) add(`${s}y`);
  if ((s = cut('ed')) !== null) {
    add(s);
    add(word.slice(0, -1));
    if (doubled(s)) add(s.slice(0, -1));
  }
  if ((s = cut('ing')) !== null) {
    add(s);
    add(`${s}e`);
    if (doubled(s)) add(s.slice(0, -1));
  }
  if ((s = cut('ily')) !== null) add(`${s}y`);
  if ((s = cut('ly')) !== null) add(s);
  return out;
}

function knownPart(part, set) {
  if (!part) return false;
  if (set.has(part)) return true;
  return stemsOf(part).some((stem) => set.has(stem));
}

// Whether a word (any case) is a known English word: it or a stem of it is in
// the list; a hyphenated word when every part is; a possessive "'s" is ignored.
export function isKnownWord(word, set = englishWords()) {
  let w = String(word).toLowerCase().replace(/[’]/g, "'");
  if (w.endsWith("'s")) w = w.slice(0, -2);
  if (!w) return false;
  return w.split('-').every((part) => knownPart(part, set));
}
