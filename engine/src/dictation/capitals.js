// The capital rule: when a word written with a capital loses it after a
// sentence mark was removed or at the start of a later segment.
import { FUNCTION_WORDS, NAME_WORDS, BEFORE_NAME_WORDS } from './function_words.js';
import { isKnownWord } from './word_list.js';

const OTHER_FUNCTION_WORDS = {
  spa: 'el la los las un una unos unas de del al a en con por para y o pero que se su sus es son fue esta este esto ese esa lo le les no sin sobre entre hay muy mas',
  por: 'o a os as um uma uns umas de do da dos das no na nos nas em com por para e ou mas que se seu sua é são foi está este esta isso esse essa ao não sem sobre entre há muito mais',
  fra: 'le la les un une des de du au aux à en dans avec par pour et ou mais que qui se sa son ses est sont était ce cet cette ces il elle ils elles on ne pas sans sur entre très plus',
};
const otherSets = Object.fromEntries(Object.entries(OTHER_FUNCTION_WORDS).map(([k, v]) => [k, new Set(v.split(' '))]));

const ONE_CAPITAL = /^\p{Lu}\p{Ll}*(?:['’-]\p{Ll}+)*$/u;
export const isCapitalised = (word) => /^\p{Lu}/u.test(word);

// word: as written; next: the word after it (or ''); writtenCapitalised: lower-case
// words that stand capitalised mid-sentence elsewhere in the text.
export function losesCapital(word, { next = '', language = 'eng', writtenCapitalised = new Set() } = {}) {
  if (!ONE_CAPITAL.test(word)) return false;
  const key = word.toLowerCase();
  // "I" and its contractions are always written with a capital.
  if (key === 'i' || key.startsWith("i'") || key.startsWith('i’')) return false;
  if (language === 'spa' || language === 'por' || language === 'fra') return otherSets[language].has(key);
  if (writtenCapitalised.has(key) || NAME_WORDS.has(key)) return false;
  if (BEFORE_NAME_WORDS.has(key) && isCapitalised(next)) return false;
  return FUNCTION_WORDS.has(key) || isKnownWord(key);
}

export function applyCapitalRule(word, context) {
  return losesCapital(word, context) ? word.toLowerCase() : word;
}
