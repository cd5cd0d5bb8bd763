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

const bare = (word) => word.toLowerCase().replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');
const trimMarks = (text) => text.replace(/[,.;:!?]+$/, '');

// Stretches where the smart text differs from what was said and now holds a
// digit: [{said, written}], by a longest common subsequence on words.
export function number_changes(said, written) {
  const a = said.split(/\s+/).filter(Boolean);
  const b = written.split(/\s+/).filter(Boolean);
  const ka = a.map(bare);
  const kb = b.map(bare);
  const n = a.length;
  const m = b.length;
  const table = Array.from({ length: n + 1 }, () => new Uint16Array(m + 1));
  for (let i = n - 1; i >= 0; i -= 1) {
    for (let j = m - 1; j >= 0; j -= 1) {
      table[i][j] = ka[i] === kb[j] ? table[i + 1][j + 1] + 1 : Math.max(table[i + 1][j], table[i][j + 1]);
    }
  }
  const out = [];
  let i = 0;
  let j = 0;
  let da = [];
  let db = [];
  const flush = () => {
    if (da.length || db.length) {
      const s = trimMarks(da.join(' '));
      const w = trimMarks(db.join(' '));
      if (/\d/.test(w) && s !== w) out.push({ said: s, written: w });
    }
    da = [];
    db = [];
  };
  while (i < n || j < m) {
    if (i < n && j < m && ka[i] === kb[j]) {
      flush();
      i += 1;
      j += 1;
    } else if (j < m && (i === n || table[i][j + 1] >= table[i + 1][j])) {
      db.push(b[j]);
      j += 1;
    } else {
      da.push(a[i]);
      i += 1;
    }
  }
  flush();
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
