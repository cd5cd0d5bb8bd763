// Filler words, the final clean-up of both styles, and the clean-up summary
// shown to the clinician (numbers written, fillers and spoken deletions).
const FILLER = /(^|[\s,.;:!?])(?:u+m+|u+h+m*|erm|hm|m{2,}|euh|er)(?=$|[\s,.;:!?])(?:\s*,)?/giu;
const FILLER_JA = /(?:えーと|えっと|あのー)(?:[、,])?/gu;

// One segment -> {text, count}.
export function remove_fillers(segment) {
  let count = 0;
  let text = String(segment).replace(FILLER, (m, lead) => {
    count += 1;
    return lead;
  });
  text = text.replace(FILLER_JA, () => {
    count += 1;
    return '';
  });
  text = text
    .replace(/[^\S\n]+/g, ' ')
    .replace(/ +([,.;:!?])/g, '$1')
    .replace(/^[ ,]+/, '');
  return { text, count };
}

export function final_cleanup(text) {
  return String(text)
    .replace(/([.?!])\.+/g, '$1')
    .replace(/[ \t]*\n[ \t]*/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .replace(/(^|[.?!] +|\n)(\p{Ll})/gu, (m, a, b) => a + b.toUpperCase())
    .replace(/ {2,}/g, ' ')
    .trim();
}

const SIMPLE = /^[a-z0-9]*$/;
const bare = (word) => {
  const lower = word.toLowerCase();
  return SIMPLE.test(lower) ? lower : lower.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');
};
const trimMarks = (text) => text.replace(/[,.;:!?]+$/, '');

// The longest common subsequence of two key lists as matched index pairs, by
// Myers' difference walk: quick when the two differ in few places.
export function commonPairs(ka, kb) {
  const n = ka.length;
  const m = kb.length;
  const max = n + m;
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  // Per round d: v[-d..d] as the round began, one after another in one list.
  const saved = [];
  const starts = [];
  let done = false;
  for (let d = 0; d <= max && !done; d += 1) {
    starts.push(saved.length);
    for (let j = offset - d; j <= offset + d; j += 1) saved.push(v[j]);
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && ka[x] === kb[y]) {
        x += 1;
        y += 1;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        done = true;
        break;
      }
    }
  }
  // Walk back through the rounds; what round d began with is what round d - 1 left.
  const pairs = [];
  let x = n;
  let y = m;
  for (let d = starts.length - 1; d > 0; d -= 1) {
    const base = starts[d] + d;
    const at = (k) => (k < -d || k > d ? -1 : saved[base + k]);
    const k = x - y;
    const prevK = k === -d || (k !== d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const prevX = at(prevK);
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY && x > 0 && y > 0) {
      x -= 1;
      y -= 1;
      pairs.push([x, y]);
    }
    x = prevX;
    y = prevY;
  }
  while (x > 0 && y > 0) {
    x -= 1;
    y -= 1;
    pairs.push([x, y]);
  }
  return pairs.reverse();
}

// Stretches where the smart text differs from what was said and now holds a
// digit: [{said, written}], words compared in lower case without the marks
// around them.
export function number_changes(said, written) {
  // Sentence by sentence when both hold the same number of them (numbers and
  // notations never add or remove one): the walk stays short.
  const split = (text) => text.split(/(?<=[.?!])\s+|\n+/);
  const sa = split(said);
  const sb = split(written);
  if (sa.length > 1 && sa.length === sb.length) return sa.flatMap((s, i) => (s === sb[i] ? [] : wordChanges(s, sb[i])));
  return wordChanges(said, written);
}

function wordChanges(said, written) {
  const a = said.split(/\s+/).filter(Boolean);
  const b = written.split(/\s+/).filter(Boolean);
  const out = [];
  const add = (sa, sb) => {
    if (!sa.length && !sb.length) return;
    const s = trimMarks(sa.join(' '));
    const w = trimMarks(sb.join(' '));
    if (/\d/.test(w) && s !== w) out.push({ said: s, written: w });
  };
  // Equal words at both ends need no walk.
  const ka = a.map(bare);
  const kb = b.map(bare);
  let i = 0;
  let j = 0;
  while (i < a.length && i < b.length && ka[i] === kb[i]) i += 1;
  j = i;
  let ea = a.length;
  let eb = b.length;
  while (ea > i && eb > j && ka[ea - 1] === kb[eb - 1]) {
    ea -= 1;
    eb -= 1;
  }
  for (const [x, y] of commonPairs(ka.slice(i, ea), kb.slice(j, eb)).map(([x, y]) => [x + i, y + j])) {
    add(a.slice(i, x), b.slice(j, y));
    i = x + 1;
    j = y + 1;
  }
  add(a.slice(i, ea), b.slice(j, eb));
  return out;
}

// The summary line, or null when nothing was cleaned up.
export function cleanup_summary(cleanup) {
  if (!cleanup) return null;
  const parts = [];
  const numbers = cleanup.numbers || [];
  if (numbers.length) {
    const more = numbers.length > 1 ? ` and ${numbers.length - 1} more` : '';
    parts.push(`"${numbers[0].said}" → ${numbers[0].written}${more}`);
  }
  const fillers = cleanup.fillers || 0;
  if (fillers) parts.push(`${fillers} filler ${fillers === 1 ? 'word' : 'words'}`);
  const removed = cleanup.removed || 0;
  if (removed) parts.push(`${removed} ${removed === 1 ? 'sentence' : 'sentences'} removed`);
  return parts.length ? `Cleaned up: ${parts.join(', ')}` : null;
}
