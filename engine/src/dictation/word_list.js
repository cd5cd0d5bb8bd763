// The English dictionary of the capital rule: a front-coded text decoded once
// into a set, and the stems under which a word counts as known.
import { ENGLISH_WORDS } from './english_words_data.js';
import { stemsOf } from './stems.js';

export { stemsOf };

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
