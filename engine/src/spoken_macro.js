// Spoken macros: "insert the normal chest please" names the macro "Normal chest".
// match_spoken_macro (text, macros) -> {macro} | {ambiguous: true} | null.
const LEADING_FILLERS = new Set(['um', 'umm', 'uh', 'uhm', 'er', 'erm', 'okay', 'ok']);
const ARTICLES = new Set(['the', 'my', 'a', 'an', 'our']);
const TRAILING = new Set(['please', 'macro', 'thanks']);

export function macroWords(text) {
  return String(text)
    .normalize('NFKD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .replace(/['’]/g, '')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim()
    .split(' ')
    .filter(Boolean);
}

// The spoken name after "insert", or null.
export function spokenMacroName(text) {
  const w = macroWords(text);
  let i = 0;
  while (i < w.length && LEADING_FILLERS.has(w[i])) i += 1;
  if (w[i] !== 'insert') return null;
  i += 1;
  while (i < w.length && ARTICLES.has(w[i])) i += 1;
  let end = w.length;
  while (end > i && TRAILING.has(w[end - 1])) end -= 1;
  const name = w.slice(i, end);
  return name.length ? name : null;
}

const dePlural = (w) => (w.length > 3 && w.endsWith('s') && !w.endsWith('ss') ? w.slice(0, -1) : w);

function editDistance(a, b) {
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i += 1) {
    const row = [i];
    for (let j = 1; j <= b.length; j += 1) {
      row[j] = Math.min(prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    prev = row;
  }
  return prev[b.length];
}

// Distance of two words, or null when they do not match.
export function wordDistance(a, b) {
  if (a === b || dePlural(a) === dePlural(b)) return 0;
  if (/\p{N}/u.test(a) || /\p{N}/u.test(b)) return null;
  const x = dePlural(a);
  const y = dePlural(b);
  const shorter = Math.min(x.length, y.length);
  const allowed = shorter >= 8 ? 2 : shorter >= 5 ? 1 : 0;
  const d = editDistance(x, y);
  return d <= allowed ? d : null;
}

function formScore(form, spoken) {
  if (form.length !== spoken.length) return null;
  let sum = 0;
  for (let i = 0; i < form.length; i += 1) {
    const d = wordDistance(spoken[i], form[i]);
    if (d === null) return null;
    sum += d;
  }
  return sum;
}

function macroForms(name) {
  let w = macroWords(name);
  if (w[0] === 'insert') w = w.slice(1);
  const forms = [w];
  let i = 0;
  while (i < w.length && ARTICLES.has(w[i])) i += 1;
  if (i > 0) forms.push(w.slice(i));
  return forms;
}

export function matchSpokenMacro(text, macros) {
  const spoken = spokenMacroName(text);
  if (!spoken) return null;
  const scored = [];
  for (const macro of macros) {
    if (!macro || typeof macro.text !== 'string' || !macro.text.trim()) continue;
    let best = null;
    for (const form of macroForms(macro.name)) {
      const s = formScore(form, spoken);
      if (s !== null && (best === null || s < best)) best = s;
    }
    if (best !== null) scored.push({ macro, score: best });
  }
  if (!scored.length) return null;
  const lowest = Math.min(...scored.map((s) => s.score));
  const atLowest = scored.filter((s) => s.score === lowest);
  if (atLowest.length > 1 || (lowest > 0 && scored.length > 1)) return { ambiguous: true };
  return { macro: atLowest[0].macro };
}
