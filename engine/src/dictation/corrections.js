// Spoken corrections: "5 I mean 6", "scratch that", "change X to Y", in English
// and in the dictation language.
import { dictationLanguage, phrasePattern, WORD_START, WORD_END, escapeRegExp } from './languages.js';

export const CORRECTION_PHRASES = Object.freeze({
  eng: {
    scratch: { verbs: ['scratch', 'strike', 'delete', 'erase', 'cancel'], objects: ['that'] },
    iMean: ['i mean'],
    meanLeads: ['no', 'sorry', 'correction'],
    change: ['change', 'correct', 'replace'],
    articles: ['the'],
    into: ['to', 'with', 'should be', 'into'],
    changeLeads: ['please', 'okay', 'ok', 'now'],
  },
  por: {
    scratch: {
      verbs: ['apague', 'apaga', 'apagar', 'cancele', 'cancela', 'cancelar', 'risque', 'risca', 'riscar', 'anule', 'anula', 'anular', 'desconsidere', 'desconsidera', 'esqueça', 'esquece'],
      objects: ['isso', 'isto'],
    },
    iMean: ['quer dizer', 'quero dizer', 'digo', 'ou melhor'],
    meanLeads: ['não', 'desculpa', 'desculpe', 'perdão', 'correção'],
    change: ['mude', 'muda', 'mudar', 'altere', 'altera', 'alterar', 'corrija', 'corrige', 'corrigir', 'troque', 'troca', 'trocar', 'substitua', 'substitui', 'substituir'],
    articles: ['o', 'a', 'os', 'as'],
    into: ['para', 'pra', 'por'],
    changeLeads: ['por favor', 'ok', 'okay', 'agora'],
  },
  spa: {
    scratch: {
      verbs: ['borra', 'borre', 'borrar', 'tacha', 'tache', 'tachar', 'cancela', 'cancele', 'cancelar', 'elimina', 'elimine', 'eliminar', 'anula', 'anule', 'anular', 'olvida', 'olvide'],
      objects: ['eso', 'esto'],
    },
    iMean: ['quiero decir', 'digo', 'mejor dicho'],
    meanLeads: ['no', 'perdón', 'perdona', 'disculpa', 'corrijo', 'corrección'],
    change: ['cambia', 'cambie', 'cambiar', 'corrige', 'corrija', 'corregir', 'reemplaza', 'reemplace', 'reemplazar', 'sustituye', 'sustituya', 'sustituir'],
    articles: ['el', 'la', 'los', 'las'],
    into: ['a', 'por', 'en'],
    changeLeads: ['por favor', 'ok', 'okay', 'ahora'],
  },
  fra: {
    scratch: {
      verbs: ['efface', 'effacez', 'effacer', 'annule', 'annulez', 'annuler', 'supprime', 'supprimez', 'supprimer', 'raye', 'rayez', 'oublie', 'oubliez'],
      objects: ['ça', 'ca', 'cela', 'ceci'],
    },
    iMean: ['je veux dire', 'je voulais dire', 'pardon'],
    meanLeads: ['non', 'pardon', 'désolé', 'correction'],
    change: ['change', 'changez', 'changer', 'corrige', 'corrigez', 'corriger', 'remplace', 'remplacez', 'remplacer', 'modifie', 'modifiez', 'modifier'],
    articles: ['le', 'la', 'les', "l'"],
    into: ['en', 'par', 'à'],
    changeLeads: ["s'il te plaît", "s'il vous plaît", 'ok', 'okay', 'maintenant', 'alors'],
  },
});

const UNITS = [
  'cm', 'mm', 'cc', 'ml', '%', 'percent', 'per cent', 'centimeter', 'centimeters', 'centimetre', 'centimetres', 'millimeter',
  'millimeters', 'millimetre', 'millimetres', 'milliliter', 'milliliters', 'millilitre', 'millilitres', 'por ciento', 'por cento',
  'pour cent', 'centímetro', 'centímetros', 'milímetro', 'milímetros', 'mililitro', 'mililitros', 'centimètre', 'centimètres',
  'millimètre', 'millimètres', 'millilitre', 'millilitres',
];

const cache = new Map();

function merged(language) {
  const own = CORRECTION_PHRASES[language];
  const eng = CORRECTION_PHRASES.eng;
  if (!own || own === eng) return eng;
  const join = (a, b) => [...new Set([...a, ...b])];
  return {
    scratch: { verbs: join(eng.scratch.verbs, own.scratch.verbs), objects: join(eng.scratch.objects, own.scratch.objects) },
    iMean: join(eng.iMean, own.iMean),
    meanLeads: join(eng.meanLeads, own.meanLeads),
    change: join(eng.change, own.change),
    articles: join(eng.articles, own.articles),
    into: join(eng.into, own.into),
    changeLeads: join(eng.changeLeads, own.changeLeads),
  };
}

function patterns(language) {
  if (cache.has(language)) return cache.get(language);
  const p = merged(language);
  const number = language === 'eng' ? '\\d+(?:\\.\\d+)?' : '\\d+(?:[.,]\\d+)?';
  const unit = `(?:\\s*(${phrasePattern(UNITS.filter((u) => u !== '%'))})${WORD_END}|\\s*(%))?`;
  const iMean = new RegExp(
    `${WORD_START}(${number})${unit}\\s*[,.;]?\\s*(?:(?:${phrasePattern(p.meanLeads)})${WORD_END}\\s*[,]?\\s*)?` +
      `(?:${phrasePattern(p.iMean)})${WORD_END}\\s*[,:]?\\s*(${number})${unit}`,
    'giu',
  );
  const scratch = new RegExp(
    `${WORD_START}(?:${phrasePattern(p.scratch.verbs)})\\s+(?:${phrasePattern(p.scratch.objects)})${WORD_END}[\\s.,;:!?]*`,
    'iu',
  );
  const lead = `(?:(?:${phrasePattern(p.changeLeads)})${WORD_END}[,]?\\s+)?`;
  const change = new RegExp(
    `(^|[.!?;]\\s+|,\\s*|\\n\\s*)${lead}(?:${phrasePattern(p.change)})\\s+(?:(?:${phrasePattern(p.articles)})(?:\\s+|(?<=')))?` +
      `((?:[^.!?;,\\n]|\\.(?=\\d)){1,60}?)\\s+(?:${phrasePattern(p.into)})\\s+((?:[^.!?;,:\\n]|[.,](?=\\d)){1,60})([.!?;,:])?`,
    'iu',
  );
  const made = { iMean, scratch, change };
  cache.set(language, made);
  return made;
}

const isNumber = (text) => /^\d+(?:[.,]\d+)?$/.test(text.trim());

// Scratch: drop back to the last comma of a long sentence, else the sentence.
function deleteBack(before) {
  const text = before.replace(/[\s.,;:!?]+$/u, '');
  let start = 0;
  const ends = /(?:[.?!;] |\n)/g;
  let m;
  while ((m = ends.exec(text))) start = m.index + m[0].length;
  const sentence = text.slice(start);
  const words = sentence.split(/\s+/).filter(Boolean).length;
  let comma = -1;
  for (let i = sentence.length - 1; i >= 0; i -= 1) {
    if (sentence[i] === ',' && !/\d/.test(sentence[i + 1] || '')) {
      comma = i;
      break;
    }
  }
  if (words >= 10 && comma >= 0) return { kept: `${text.slice(0, start)}${sentence.slice(0, comma)},`, whole: false };
  return { kept: text.slice(0, start).replace(/\s+$/, ''), whole: true };
}

function findWholePhrase(text, phrase) {
  const re = new RegExp(`(?<![\\p{L}\\p{N}]|\\d[.,])${escapeRegExp(phrase).replace(/\s+/g, '\\s+')}(?![\\p{L}\\p{N}]|[.,]\\d)`, 'giu');
  let last = null;
  let m;
  while ((m = re.exec(text))) last = { index: m.index, text: m[0] };
  return last;
}

function cleanUp(text) {
  return text
    .replace(/[ \t]+/g, ' ')
    .replace(/ +([,.;:])/g, '$1')
    .replace(/([.;:]),/g, '$1')
    .replace(/^[\s,.;:!?]+/u, '')
    .trim();
}

// -> {text, applied, pending [{from, to}], checkText, removed (spans deleted by a scratch)}
export function apply_spoken_corrections(input, language) {
  const lang = CORRECTION_PHRASES[dictationLanguage(language)] ? dictationLanguage(language) : 'eng';
  const { iMean, scratch, change } = patterns(lang);
  let text = String(input ?? '');
  let applied = 0;
  let removed = 0;
  const pending = [];

  text = text.replace(iMean, (...m) => {
    applied += 1;
    const unit = m[5] || m[6] || m[2] || m[3];
    if (!unit) return m[4];
    return unit === '%' ? `${m[4]}%` : `${m[4]} ${unit}`;
  });

  for (let round = 0; round < 50; round += 1) {
    const m = scratch.exec(text);
    if (!m) break;
    const { kept } = deleteBack(text.slice(0, m.index));
    const rest = text.slice(m.index + m[0].length);
    text = kept && rest ? `${kept} ${rest}` : kept || rest;
    applied += 1;
    removed += 1;
  }

  // Change commands: each is looked for after the last one left pending.
  let from = 0;
  for (let round = 0; round < 50; round += 1) {
    const tail = text.slice(from);
    const m = change.exec(tail);
    if (!m) break;
    const at = from + m.index + m[1].length;
    const end = from + m.index + m[0].length;
    const old = m[2].trim();
    const next = m[3].trim();
    const found = findWholePhrase(text.slice(0, at), old);
    if (!found) {
      pending.push({ from: old, to: next });
      from = end;
      continue;
    }
    let replacement = next;
    if (isNumber(next) && /\d/.test(found.text) && isNumber(old)) {
      replacement = found.text.replace(/\d+(?:[.,]\d+)?(?!.*\d)/u, next.trim());
    }
    const before = text.slice(0, found.index) + replacement + text.slice(found.index + found.text.length, at);
    const afterCommand = text.slice(end);
    text = `${before.replace(/\s+$/, '')}${afterCommand ? ` ${afterCommand.replace(/^\s+/, '')}` : ''}`;
    from = Math.min(before.length, text.length);
    applied += 1;
  }

  text = cleanUp(text);
  const checkText = pending.reduce((acc, p) => `${acc} ${p.to}.`, text);
  return { text, applied, pending, checkText, removed };
}
