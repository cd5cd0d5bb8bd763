// Picking a template by voice: command phrases ("use the CT head template",
// "switch to MRI knee") in English, Portuguese, Spanish, French, Japanese and
// Chinese, and a fuzzy fit of the spoken name to each template's name.
import { stripAccents } from './dictation/languages.js';

const key = (w) => stripAccents(w.toLowerCase()).replace(/’/g, "'");

const VERBS = ['use', 'load', 'open', 'start', 'apply', 'select', 'pick', 'choose'];
const VERB_PAIRS = [['switch', 'to'], ['change', 'to'], ['go', 'to'], ['pull', 'up'], ['bring', 'up']];
const LEAD_SINGLE = new Set("ok okay so now then alright uh um er ah please just actually let's lets let me i i'll we'll can could you and".split(' '));
const LEAD_SEQUENCES = [
  ['go', 'ahead', 'and'],
  [['i', 'we'], ['want', 'need'], 'to'],
  [['want', 'need'], 'to'],
  [['i', 'we'], 'wanna'],
  [["i'd", "we'd"], 'like', 'to'],
  [['i', 'we'], 'would', 'like', 'to'],
  [["i'm", "we're"], 'going', 'to'],
  [['i', 'we'], ['am', 'are'], 'going', 'to'],
  ['going', 'to'],
  [['i', 'we'], 'will'],
  ['for', 'this', ['one', 'patient', 'study', 'case', 'exam', 'report']],
  [['next', 'new'], ['one', 'patient', 'study', 'case', 'exam', 'report']],
];
const DETERMINERS = new Set(['my', 'the', 'a', 'our']);
const TEMPLATE_WORDS = new Set(['template', 'templates']);
const NAME_LINKS = new Set(['for', 'of', 'called', 'named']);
const NOT_PRIOR = new Set(
  'prior previous last old older earlier comparison compare compared yesterday today january february march april may june july august september october november december'.split(' '),
);
const BODY_FILLERS = new Set(['ok', 'okay', 'so', 'now', 'alright', 'uh', 'um', 'er', 'ah']);
const COMMON = new Set(['the', 'a', 'an', 'of', 'for', 'and', 'to', 'in', 'on', 'my', 'template', 'templates', 'report', 'de', 'do', 'da', 'del', 'la', 'le', 'el', 'du', 'des', 'et', 'e', 'y']);
const SOFT = new Set(['normal', 'usual', 'standard', 'regular', 'default', 'with']);
const SIDES = {
  left: 'left', right: 'right', both: 'both', bilateral: 'both',
  izquierdo: 'left', izquierda: 'left', derecho: 'right', derecha: 'right', ambos: 'both', bilaterales: 'both',
  esquerdo: 'left', esquerda: 'left', direito: 'right', direita: 'right', ambas: 'both', bilaterais: 'both',
  gauche: 'left', droit: 'right', droite: 'right', deux: 'both', bilateraux: 'both', bilaterale: 'both',
};

// Portuguese, Spanish and French: leads, verbs, small words, the word template.
const ROMANCE = {
  leads: new Set('ok okay então entao agora bom por favor pues bueno ahora vale alors bon maintenant daccord'.split(' ')),
  verbs: new Set(
    'use usa usar usa carrega carregar aplica aplicar muda mudar troca trocar abre abrir seleciona selecionar escolhe escolher utiliza utilizar cambia cambiar carga cargar selecciona seleccionar elige elegir pon poner utilise utiliser prends prendre ouvre ouvrir charge charger applique appliquer passe passer bascule basculer mets mettre choisis choisir selectionne selectionner'.split(
      ' ',
    ),
  ),
  small: new Set('a ao o os para pra el la al le les un una au sur vers mon ma mi mis meu minha de en'.split(' ')),
  template: new Set(['modelo', 'plantilla', 'template', 'modele', 'gabarit', 'masque', 'formulario', 'formato']),
  after: new Set(['de', 'do', 'da', 'du', 'des', 'para', "d'"]),
};

const CJK_TEMPLATE = /(テンプレート|テンプレ|ひな形|雛形|ひながた|模板|样板)/u;

// Imaging words for a phrase that named nothing.
const MODALITIES = {
  us: 'us', ultrasound: 'us', sonogram: 'us', sonography: 'us', echo: 'us', doppler: 'us',
  ct: 'ct', cat: 'ct', cta: 'ct', mr: 'mr', mri: 'mr', mra: 'mr', xr: 'xr', xray: 'xr', 'x-ray': 'xr', radiograph: 'xr', film: 'xr',
  nm: 'nm', nuclear: 'nm', pet: 'nm', mammo: 'mammo', mammogram: 'mammo', mammography: 'mammo', fluoro: 'fluoro', fluoroscopy: 'fluoro',
};
const BODY_PARTS = new Set(
  'head brain neck chest thorax lung lungs abdomen abdominal pelvis pelvic spine cervical thoracic lumbar knee hip shoulder ankle wrist elbow hand foot breast thyroid kidney renal liver heart cardiac sinus orbit face leg arm'.split(' '),
);

function tokenise(text) {
  const tokens = [];
  const re = /[\p{L}\p{N}'’-]+/gu;
  let m;
  let sentence = 0;
  let clause = 0;
  let last = 0;
  while ((m = re.exec(text))) {
    const gap = text.slice(last, m.index);
    if (/[.!?](\s|$)|\n/u.test(gap) || (tokens.length && /[.!?]$/.test(gap))) {
      sentence += 1;
      clause += 1;
    } else if (/[,;:()]/.test(gap)) clause += 1;
    tokens.push({ word: m[0], key: key(m[0]).replace(/^-+|-+$/g, ''), start: m.index, end: m.index + m[0].length, sentence, clause });
    last = m.index + m[0].length;
  }
  return tokens;
}

// Sound key: letters only; ph f, ck k, c before e/i/y s, other c and q k, x ks,
// z s; first letter kept, vowels and y, w, h dropped from the rest, doubles collapsed.
export function soundKey(word) {
  let w = key(word).replace(/[^a-z]/g, '');
  w = w.replace(/ph/g, 'f').replace(/ck/g, 'k').replace(/c(?=[eiy])/g, 's').replace(/[cq]/g, 'k').replace(/x/g, 'ks').replace(/z/g, 's');
  if (!w) return '';
  const rest = w.slice(1).replace(/[aeiouywh]/g, '');
  return (w[0] + rest).replace(/(.)\1+/g, '$1');
}

export function wordsMatch(a, b) {
  if (a === b) return true;
  if (a.length < 3 || b.length < 3 || Math.abs(a.length - b.length) > 2) return false;
  const ka = soundKey(a);
  return ka.length >= 2 && ka === soundKey(b);
}

function matchesAny(word, keyWords) {
  if (keyWords.some((k) => wordsMatch(word, k))) return true;
  if (word.length >= 6) {
    for (let i = 3; i <= word.length - 3; i += 1) {
      if (keyWords.some((k) => wordsMatch(word.slice(0, i), k)) && keyWords.some((k) => wordsMatch(word.slice(i), k))) return true;
    }
  }
  return false;
}

// Fit of spoken words to a key: {recall, precision, overlap, score, hits}.
export function fit(spoken, keyWords) {
  if (!spoken.length || !keyWords.length) return { recall: 0, precision: 0, overlap: 0, score: 0, hits: 0 };
  const hits = spoken.filter((w) => matchesAny(w, keyWords)).length;
  const matchedKeys = keyWords.filter((k) => spoken.some((w) => matchesAny(w, [k]))).length;
  const recall = hits / spoken.length;
  const precision = matchedKeys / keyWords.length;
  const overlap = (hits + matchedKeys) / (spoken.length + keyWords.length);
  return { recall, precision, overlap, score: Math.max(overlap, recall * (0.5 + 0.5 * precision)), hits };
}

const nameWords = (name) => key(name).split(/[^\p{L}\p{N}'-]+/u).filter(Boolean);

// Each template's keys: its name and aliases without common words; the soft
// words stay only where they tell two templates apart.
export function templateKeys(templates) {
  const raw = templates.map((t) => [t.name, ...(t.aliases || [])].map((n) => nameWords(n).filter((w) => !COMMON.has(w))));
  const hard = raw.map((forms) => forms.map((f) => f.filter((w) => !SOFT.has(w))));
  const signature = (f) => f.join(' ');
  return templates.map((t, i) => ({
    template: t,
    forms: raw[i].map((form, j) => {
      const without = hard[i][j];
      const clash = hard.some((other, k) => k !== i && other.some((o) => signature(o) === signature(without)));
      return (clash || !without.length ? form : without).filter(Boolean);
    }),
    words: new Set(raw[i].flat()),
  }));
}

const sidesOf = (words) => new Set(words.map((w) => SIDES[w]).filter(Boolean));
function sidesDisagree(a, b) {
  if (!a.size || !b.size) return false;
  return ![...a].some((s) => b.has(s));
}

// The best template for a spoken name, or null.
function bestFor(spoken, keys, threshold) {
  const words = spoken.filter((w) => !COMMON.has(w));
  if (!words.length) return null;
  const spokenSides = sidesOf(words);
  const rows = [];
  for (const k of keys) {
    let best = null;
    for (const form of k.forms) {
      if (!form.length || sidesDisagree(spokenSides, sidesOf(form))) continue;
      const f = fit(words, form);
      f.raw = fit(spoken, form).score;
      if (!best || f.score > best.score || (f.score === best.score && f.hits > best.hits)) best = f;
    }
    if (best && best.hits) rows.push({ ...best, template: k.template });
  }
  if (!rows.length) return null;
  let winner = null;
  const full = rows.filter((r) => r.recall === 1);
  if (full.length > 1) {
    const exact = full.filter((r) => r.precision === 1).sort((a, b) => b.hits - a.hits);
    if (!exact.length || (exact.length > 1 && exact[0].hits === exact[1].hits)) return null;
    winner = exact[0];
  } else {
    rows.sort((a, b) => b.score - a.score || b.overlap - a.overlap || b.raw - a.raw);
    winner = rows[0];
    for (const other of rows.slice(1)) {
      if (winner.score - other.score > 0.1) continue;
      if (winner.score - other.score >= 0.1 || winner.overlap - other.overlap >= 0.1 || winner.raw - other.raw >= 0.1) continue;
      return null;
    }
  }
  if (winner.score < threshold || winner.recall <= 0.5) return null;
  return winner;
}

// Among the candidate names of one phrase: higher score, then more hits.
function bestName(candidates, keys, threshold, refuse) {
  let best = null;
  for (const c of candidates) {
    const r = bestFor(c.words, keys, threshold);
    if (!r || (refuse && refuse(c, r))) continue;
    if (!best || r.score > best.result.score || (r.score === best.result.score && r.hits > best.result.hits)) best = { ...c, result: r };
  }
  return best;
}

function leadStart(tokens, verbAt) {
  // Walk back over lead words: sequences first, then single words; at most 8.
  let start = verbAt;
  let guard = 0;
  while (start > 0 && verbAt - start < 8 && guard < 16) {
    guard += 1;
    const before = tokens[start - 1];
    if (before.sentence !== tokens[verbAt].sentence) break;
    let moved = false;
    for (const seq of LEAD_SEQUENCES) {
      const n = seq.length;
      if (start - n < 0) continue;
      const ok = seq.every((part, j) => {
        const t = tokens[start - n + j];
        return Array.isArray(part) ? part.includes(t.key) : part === t.key;
      });
      if (ok && tokens[start - n].sentence === tokens[verbAt].sentence) {
        start -= n;
        moved = true;
        break;
      }
    }
    if (!moved && LEAD_SINGLE.has(before.key)) {
      start -= 1;
      moved = true;
    }
    if (!moved) break;
  }
  return start;
}

// Words taken into the phrase after the name: please, now, instead (of the...), for this one.
function phraseTail(tokens, at, text) {
  let k = at;
  for (;;) {
    const t = tokens[k];
    if (!t) break;
    if (t.key === 'please' || t.key === 'now') k += 1;
    else if (t.key === 'instead') {
      k += 1;
      if (tokens[k] && tokens[k].key === 'of') {
        const from = tokens[k].start;
        let j = k + 1;
        if (tokens[j] && ['the', 'my'].includes(tokens[j].key)) j += 1;
        let seenTemplate = false;
        while (tokens[j] && tokens[j].end - from <= 40 && tokens[j].sentence === t.sentence) {
          if (TEMPLATE_WORDS.has(tokens[j].key)) {
            if (seenTemplate) break;
            seenTemplate = true;
            j += 1;
            break;
          }
          j += 1;
        }
        k = seenTemplate ? j : k;
      }
    } else if (t.key === 'for' && tokens[k + 1] && tokens[k + 1].key === 'this' && tokens[k + 2] && ['one', 'patient', 'study', 'case', 'exam', 'report'].includes(tokens[k + 2].key)) k += 3;
    else break;
  }
  return k;
}

function englishPhrases(tokens, keys, threshold) {
  const found = [];
  const contentSentences = [...new Set(tokens.map((t) => t.sentence))].slice(0, 2);
  for (let i = 0; i < tokens.length; i += 1) {
    let verb = null;
    let after = i;
    const pair = VERB_PAIRS.find(([a, b]) => tokens[i].key === a && tokens[i + 1] && tokens[i + 1].key === b);
    if (pair) {
      verb = pair.join(' ');
      after = i + 2;
    } else if (VERBS.includes(tokens[i].key)) {
      verb = tokens[i].key;
      after = i + 1;
    } else continue;
    const start = leadStart(tokens, i);
    let k = after;
    let my = false;
    let dets = 0;
    while (dets < 2 && tokens[k] && DETERMINERS.has(tokens[k].key) && tokens[k].clause === tokens[i].clause) {
      if (tokens[k].key === 'my') my = true;
      k += 1;
      dets += 1;
    }
    const clause = tokens[i].clause;
    const clauseEnd = (() => {
      let j = k;
      while (tokens[j] && tokens[j].clause === clause) j += 1;
      return j;
    })();
    const candidates = [];
    const words = (a, b) => tokens.slice(a, b).map((t) => t.key);
    // "template for NAME"
    if (tokens[k] && TEMPLATE_WORDS.has(tokens[k].key)) {
      let n = k + 1;
      if (tokens[n] && NAME_LINKS.has(tokens[n].key)) n += 1;
      for (let e = n + 1; e <= Math.min(clauseEnd, n + 7); e += 1) candidates.push({ words: words(n, e), end: e, refuseNext: tokens[e] });
    }
    // "NAME template", "NAME temple" at the clause end, "my NAME report"
    for (let e = k + 1; e <= Math.min(clauseEnd, k + 8); e += 1) {
      const last = tokens[e - 1];
      if (!last || e - 1 === k && TEMPLATE_WORDS.has(last.key)) continue;
      if (TEMPLATE_WORDS.has(last.key) && e - 1 > k) candidates.push({ words: words(k, e - 1), end: e });
      if (/^temples?$/.test(last.key) && e === clauseEnd && e - 1 > k) candidates.push({ words: words(k, e - 1), end: e });
      const reportVerb = ['use', 'load', 'switch to', 'change to'].includes(verb) && (verb.includes(' ') || my);
      if (reportVerb && /^reports?$/.test(last.key) && e === clauseEnd && e - 1 > k && !tokens.slice(k, clauseEnd).some((t) => NOT_PRIOR.has(t.key) || /\d/.test(t.key))) {
        candidates.push({ words: words(k, e - 1), end: e });
        candidates.push({ words: words(k, e), end: e });
      }
    }
    // "switch to NAME" opening the first or second sentence.
    const opener = ['switch to', 'change to', 'go to'].includes(verb) || (['use', 'load'].includes(verb) && my);
    const sentenceStart = start === 0 || tokens[start - 1].sentence !== tokens[start].sentence;
    if (opener && sentenceStart && contentSentences.includes(tokens[i].sentence)) {
      let e = k;
      while (tokens[e] && tokens[e].sentence === tokens[i].sentence) e += 1;
      const sameClause = tokens.slice(k, e).every((t) => t.clause === clause);
      if (sameClause && e - k > 0 && e - k < 6) candidates.push({ words: words(k, e), end: e, full: true });
    }
    const refuse = (c, r) => {
      if (c.full && (r.recall < 1 || r.precision < 0.5)) return true;
      if (c.refuseNext) {
        const next = c.refuseNext;
        const chosen = keys.find((kk) => kk.template === r.template);
        if (next && next.clause === clause && !SIDES[next.key] && chosen && !chosen.words.has(next.key) && c.end < clauseEnd) return true;
      }
      return false;
    };
    const best = bestName(candidates, keys, threshold, refuse);
    if (best) found.push({ start, end: phraseTail(tokens, best.end), result: best.result, named: true });
    else if (candidates.length) found.push({ start, end: Math.max(...candidates.map((c) => c.end)), result: null, named: false, words: candidates[0].words });
  }
  return found;
}

// "NAME template" anywhere in its clause, and "template for NAME" at the start.
function templateWordPhrases(tokens, keys, threshold) {
  const found = [];
  tokens.forEach((t, i) => {
    if (!TEMPLATE_WORDS.has(t.key)) return;
    const candidates = [];
    for (let a = i - 1; a >= 0 && i - a <= 7 && tokens[a].clause === t.clause; a -= 1) candidates.push({ words: tokens.slice(a, i).map((x) => x.key), start: a, end: i + 1 });
    if (i === 0) {
      let n = 1;
      if (tokens[n] && NAME_LINKS.has(tokens[n].key)) n += 1;
      for (let e = n + 1; e <= Math.min(tokens.length, n + 7); e += 1) candidates.push({ words: tokens.slice(n, e).map((x) => x.key), start: 0, end: e });
    }
    const best = bestName(candidates, keys, threshold);
    if (best) found.push({ start: best.start, end: phraseTail(tokens, best.end), result: best.result, named: true });
  });
  return found;
}

function romancePhrases(tokens, keys, threshold) {
  const found = [];
  tokens.forEach((t, i) => {
    if (i > 0 && tokens[i - 1].sentence === t.sentence) return;
    let k = i;
    let leads = 0;
    while (leads < 2 && tokens[k] && ROMANCE.leads.has(tokens[k].key)) {
      k += 1;
      leads += 1;
    }
    if (tokens[k] && tokens[k].key === 'favor' && tokens[k - 1] && tokens[k - 1].key === 'por') k += 1;
    if (!tokens[k] || !ROMANCE.verbs.has(tokens[k].key)) return;
    k += 1;
    let small = 0;
    while (small < 3 && tokens[k] && ROMANCE.small.has(tokens[k].key.replace(/'.*/, "'").replace(/'$/, ''))) {
      k += 1;
      small += 1;
    }
    if (!tokens[k] || !ROMANCE.template.has(tokens[k].key)) return;
    k += 1;
    if (tokens[k] && ROMANCE.after.has(tokens[k].key)) k += 1;
    const from = tokens[k] ? tokens[k].start : 0;
    const candidates = [];
    for (let e = k + 1; e <= Math.min(tokens.length, k + 7); e += 1) {
      if (tokens[e - 1].clause !== tokens[k].clause || tokens[e - 1].end - from > 120) break;
      candidates.push({ words: tokens.slice(k, e).map((x) => x.key), end: e });
    }
    const best = bestName(candidates, keys, threshold);
    if (best) found.push({ start: i, end: best.end, result: best.result, named: true });
  });
  return found;
}

const cjkNormal = (s) =>
  s
    .normalize('NFKC')
    .toLowerCase()
    .replace(new RegExp(CJK_TEMPLATE.source, 'gu'), '')
    .replace(/[\s\p{P}\p{S}]+/gu, '');

function pairs(s) {
  const chars = [...s];
  if (chars.length < 2) return chars.length ? [s] : [];
  const out = [];
  for (let i = 0; i + 1 < chars.length; i += 1) out.push(chars[i] + chars[i + 1]);
  return out;
}

export function pairOverlap(a, b) {
  if (a === b) return 1;
  const pa = pairs(a);
  const pb = pairs(b);
  if (!pa.length || !pb.length) return 0;
  const pool = [...pb];
  let shared = 0;
  for (const p of pa) {
    const at = pool.indexOf(p);
    if (at >= 0) {
      shared += 1;
      pool.splice(at, 1);
    }
  }
  return (2 * shared) / (pa.length + pb.length);
}

// Japanese and Chinese: the name said around the word for template.
function cjkPhrase(text, templates, threshold) {
  const patterns = [
    /(?:请|請|帮我|幫我)?(?:使用|用|切换到|切換到|换成|換成|选择|選擇|打开|打開)(.{1,30}?)(?:的)?(?:模板|样板)/u,
    /(.{1,30}?)(?:の)?(?:テンプレート|テンプレ|ひな形|雛形|ひながた)(?:を|に|で)?(?:使って|使用して|使う|開いて|選んで|切り替えて|して)?(?:ください|下さい|お願いします)?/u,
    /(?:テンプレート|テンプレ|模板)(?:は|を|:|：)?(.{1,30})/u,
    /(.{1,30}?)(?:的)?(?:模板|样板)/u,
  ];
  for (const re of patterns) {
    const m = re.exec(text);
    if (!m) continue;
    const spoken = cjkNormal(m[1]);
    if (!spoken) continue;
    // Each template by its best name; two at the top score pick nothing.
    const scored = templates
      .map((t) => ({ template: t, score: Math.max(...[t.name, ...(t.aliases || [])].map((n) => pairOverlap(spoken, cjkNormal(n)))) }))
      .filter((r) => r.score >= threshold)
      .sort((a, b) => b.score - a.score);
    if (scored.length > 1 && scored[0].score === scored[1].score) return null;
    if (scored.length) return { ...scored[0], start: m.index, end: m.index + m[0].length };
  }
  return null;
}

function imagingWords(words) {
  return words.map((w) => MODALITIES[w.replace(/-/g, '')] || MODALITIES[w] || (BODY_PARTS.has(w) ? w : null)).filter(Boolean);
}

function byImaging(words, keys) {
  const spoken = imagingWords(words);
  if (!spoken.length) return null;
  const rows = keys
    .map((k) => ({ template: k.template, ...fit(spoken, imagingWords(k.forms[0] || [])) }))
    .filter((r) => r.score > 0)
    .sort((a, b) => b.score - a.score);
  if (!rows.length || rows[0].score < 0.55) return null;
  if (rows[1] && rows[0].score - rows[1].score < 0.05) return null;
  return rows[0];
}

function bodyWithout(text, start, end) {
  let before = text.slice(0, start);
  const after = text.slice(end).replace(/^[\s,.;:!?。、，！？-]+/u, '');
  const beforeWords = before.split(/[^\p{L}\p{N}'’]+/u).filter(Boolean);
  if (beforeWords.every((w) => BODY_FILLERS.has(key(w)))) before = '';
  else {
    before = before.replace(/[\s,;:-]+$/, '');
    if (!/[.!?]$/.test(before)) before += '.';
  }
  return `${before} ${after}`.replace(/\s+/g, ' ').trim();
}

// -> {template or null, score, phrase, body}
export function pick_template_by_voice(text, templates, threshold = 0.5, language = null, sessionEmpty = false) {
  const source = String(text ?? '');
  const none = { template: null, score: 0, phrase: '', body: source.trim() };
  if (!source.trim() || !templates || !templates.length) return none;
  const tokens = tokenise(source);
  const keys = templateKeys(templates);
  const phrases = [...englishPhrases(tokens, keys, threshold), ...templateWordPhrases(tokens, keys, threshold)];
  if (language && language !== 'eng') phrases.push(...romancePhrases(tokens, keys, threshold));
  phrases.sort((a, b) => a.start - b.start);
  const finish = (template, score, start, end) => ({
    template,
    score,
    phrase: source.slice(start, end).trim(),
    body: bodyWithout(source, start, end),
  });
  const named = phrases.find((p) => p.named);
  if (named) {
    // A command phrase around the name ("use the ... template") goes with it.
    const around = phrases.find((p) => !p.named && p.start < named.start && p.end >= named.end);
    const start = around ? around.start : named.start;
    return finish(named.result.template, named.result.score, tokens[start].start, tokens[named.end - 1].end);
  }
  const unnamed = phrases.find((p) => !p.named && p.words && p.words.length);
  if (unnamed) {
    const r = byImaging(unnamed.words, keys);
    if (r) return finish(r.template, r.score, tokens[unnamed.start].start, tokens[unnamed.end - 1].end);
  }
  // A short first sentence may be a bare name.
  const first = tokens.filter((t) => t.sentence === tokens[0].sentence);
  if (first.length && first.length <= 7) {
    const r = bestFor(first.map((t) => t.key), keys, threshold);
    // Only a perfect fit: a short opening sentence is usually findings.
    if (r && r.recall === 1 && r.precision === 1 && (sessionEmpty || first.length < tokens.length)) return finish(r.template, r.score, first[0].start, first[first.length - 1].end);
  }
  const cjk = cjkPhrase(source, templates, threshold);
  if (cjk) return finish(cjk.template, cjk.score, cjk.start, cjk.end);
  return none;
}
