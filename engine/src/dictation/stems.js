// The stems under which an English word counts as known: plural, past, -ing
// and -ly forms taken back to the word they come from.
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
