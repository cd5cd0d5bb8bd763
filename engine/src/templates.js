// Dictation templates of the account: which templates are dictation templates
// (a marker on the first line of optionalText), the built-in plain-dictation
// template, and the kind of each template.
export const PLAIN_DICTATION = Object.freeze({
  id: 'plain-dictation',
  name: 'Plain dictation (no template)',
  aliases: Object.freeze(['plain', 'plain dictation', 'free text', 'dragon']),
  body: '',
  rules: '',
  source: 'dictation',
});

const MARKER_START = '<!-- mivo:dictation ';
const MARKER_END = ' -->';

function cleanAliases(list) {
  if (!Array.isArray(list)) return [];
  const seen = new Set();
  const out = [];
  for (const alias of list.slice(0, 10)) {
    if (typeof alias !== 'string') continue;
    const clean = alias.replace(/\s+/g, ' ').trim().slice(0, 80);
    const key = clean.toLowerCase();
    if (!clean || seen.has(key)) continue;
    seen.add(key);
    out.push(clean);
    if (out.length === 10) break;
  }
  return out;
}

// An account template item -> a dictation template, or null when its marker is
// missing or does not parse.
export function parseDictationTemplate(item) {
  if (!item || typeof item.optionalText !== 'string' || !item.optionalText.startsWith(MARKER_START)) return null;
  const text = item.optionalText;
  const lineEnd = text.indexOf('\n');
  const firstLine = (lineEnd < 0 ? text : text.slice(0, lineEnd)).replace(/\r$/, '');
  if (!firstLine.endsWith(MARKER_END)) return null;
  let meta;
  try {
    meta = JSON.parse(firstLine.slice(MARKER_START.length, firstLine.length - MARKER_END.length));
  } catch {
    return null;
  }
  if (!meta || typeof meta !== 'object' || Array.isArray(meta) || meta.v !== 1) return null;
  const rules = typeof meta.rules === 'string' ? meta.rules.replace(/\r\n?/g, '\n').trim().slice(0, 4000) : '';
  return {
    id: item.public_id,
    name: item.name,
    aliases: cleanAliases(meta.aliases),
    body: lineEnd < 0 ? '' : text.slice(lineEnd + 1),
    rules,
    source: meta.source === 'conversation' ? 'conversation' : 'dictation',
  };
}

const CLINICAL_WORDS = [
  'soap', 'subjective', 'objective', 'plan', 'hpi', 'history of present illness', 'history of presenting illness',
  'physical exam', 'physical examination', 'review of systems', 'progress note', 'clinical note', 'consult note',
  'consultation note', 'chief complaint', 'subjetivo', 'subjetiva', 'objetivo', 'objetiva', 'evolucao', 'anamnese',
  'anamnesis', 'exame fisico', 'examen fisico', 'subjectif', 'objectif',
];

function normaliseName(name) {
  return String(name)
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

export function templateKind(template) {
  if (template.id === PLAIN_DICTATION.id || template.source === 'conversation') return 'clinical';
  const padded = ` ${normaliseName(template.name)} `;
  return CLINICAL_WORDS.some((word) => padded.includes(` ${word} `)) ? 'clinical' : 'radiology';
}

// The account's dictation templates with the plain-dictation template appended.
export function dictationTemplates(items) {
  const list = [];
  for (const item of items) {
    const template = parseDictationTemplate(item);
    if (template) list.push(template);
  }
  list.push(PLAIN_DICTATION);
  return list;
}

export function templateRefs(templates) {
  return templates.map((t) => ({ id: t.id, name: t.name, kind: templateKind(t) }));
}

// The templates of a kind (all when there is none).
export function templatesOfKind(templates, kind) {
  if (kind !== 'clinical' && kind !== 'radiology') return templates.slice();
  return templates.filter((t) => templateKind(t) === kind);
}

// The list offered for dictation: a clinical list that holds only the
// plain-dictation template gets the other templates after it.
export function offeredTemplates(templates, kind) {
  const list = templatesOfKind(templates, kind);
  if (kind === 'clinical' && list.length === 1 && list[0].id === PLAIN_DICTATION.id) {
    return [...list, ...templates.filter((t) => t.id !== PLAIN_DICTATION.id)];
  }
  return list;
}

// By id: the kind's templates first, then the rest.
export function findTemplate(templates, id, kind) {
  if (id === null || id === undefined) return null;
  return templatesOfKind(templates, kind).find((t) => t.id === id) || templates.find((t) => t.id === id) || null;
}
