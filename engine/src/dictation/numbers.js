// Numbers the way notes write them: number words read per language, blood
// pressure and other ratios, colloquial times, units, counted words, ranges.
import { byFirstWord, dictationLanguage, wordKey } from './languages.js';

const words = (text, start = 0, step = 1) => Object.fromEntries(text.split(' ').map((w, i) => [w, start + i * step]));

// Per language: additive number words, multipliers, the connector inside a
// number, ratio words, range words, articles, counted words, grade words.
export const NUMBER_WORDS = Object.freeze({
  eng: {
    values: {
      ...words('zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen'),
      ...words('twenty thirty forty fifty sixty seventy eighty ninety', 20, 10),
    },
    hundred: ['hundred'],
    thousand: ['thousand'],
    connector: 'and',
    decimal: 'point',
    ratio: ['over', 'slash'],
    range: ['to', 'or', 'through', 'out of'],
    articles: ['a', 'an', 'the'],
    grades: ['type', 'grade', 'stage', 'class'],
    counted: 'tablet tablets capsule capsules puff puffs drop drops dose doses unit units spray sprays time times day days week weeks month months year years hour hours minute minutes second seconds meter meters metre metres inch inches foot feet cycle cycles pack packs serving servings drink drinks episode episodes beat beats breath breaths a.m. p.m. am pm o\'clock',
    corrections: ['sorry', 'i mean', 'no', 'correction', 'scratch that', 'make that', 'actually'],
  },
  spa: {
    values: {
      ...words('cero uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece catorce quince dieciseis diecisiete dieciocho diecinueve'),
      un: 1, una: 1,
      ...words('veinte veintiuno veintidos veintitres veinticuatro veinticinco veintiseis veintisiete veintiocho veintinueve', 20),
      ...words('treinta cuarenta cincuenta sesenta setenta ochenta noventa', 30, 10),
      cien: 100, ciento: 100,
      ...words('doscientos trescientos cuatrocientos quinientos seiscientos setecientos ochocientos novecientos', 200, 100),
      ...words('doscientas trescientas cuatrocientas quinientas seiscientas setecientas ochocientas novecientas', 200, 100),
    },
    hundred: [],
    thousand: ['mil'],
    connector: 'y',
    ratio: ['sobre'],
    range: ['a', 'o', 'hasta'],
    articles: ['un', 'una', 'el', 'la', 'los', 'las', 'unos', 'unas'],
    grades: ['tipo', 'grado', 'estadio', 'clase'],
    counted: 'tableta tabletas comprimido comprimidos capsula capsulas gota gotas dosis unidad unidades vez veces dia dias semana semanas mes meses año años hora horas minuto minutos segundo segundos ciclo ciclos episodio episodios latido latidos',
    corrections: ['perdon', 'quiero decir', 'no', 'correccion', 'mejor dicho'],
  },
  por: {
    values: {
      ...words('zero um dois tres quatro cinco seis sete oito nove dez onze doze treze catorze quinze dezesseis dezessete dezoito dezenove'),
      uma: 1, duas: 2, quatorze: 14, dezasseis: 16, dezassete: 17, dezanove: 19,
      ...words('vinte trinta quarenta cinquenta sessenta setenta oitenta noventa', 20, 10),
      cem: 100, cento: 100,
      ...words('duzentos trezentos quatrocentos quinhentos seiscentos setecentos oitocentos novecentos', 200, 100),
      ...words('duzentas trezentas quatrocentas quinhentas seiscentas setecentas oitocentas novecentas', 200, 100),
    },
    hundred: [],
    thousand: ['mil'],
    connector: 'e',
    ratio: ['por', 'sobre'],
    range: ['a', 'ou', 'ate'],
    articles: ['um', 'uma', 'o', 'a', 'os', 'as'],
    grades: ['tipo', 'grau', 'estagio', 'estadio', 'classe'],
    counted: 'comprimido comprimidos capsula capsulas gota gotas dose doses unidade unidades vez vezes dia dias semana semanas mes meses ano anos hora horas minuto minutos segundo segundos ciclo ciclos episodio episodios',
    corrections: ['desculpa', 'quer dizer', 'nao', 'correcao', 'ou melhor'],
  },
  fra: {
    values: {
      ...words('zero un deux trois quatre cinq six sept huit neuf dix onze douze treize quatorze quinze seize'),
      une: 1,
      ...words('vingt trente quarante cinquante soixante', 20, 10),
    },
    hundred: ['cent', 'cents'],
    thousand: ['mille'],
    connector: 'et',
    ratio: ['sur'],
    range: ['a', 'ou'],
    articles: ['un', 'une', 'le', 'la', 'les'],
    grades: ['type', 'grade', 'stade', 'classe'],
    counted: 'comprime comprimes gelule gelules goutte gouttes dose doses unite unites fois jour jours semaine semaines mois an ans annee annees heure heures minute minutes seconde secondes cycle cycles episode episodes',
    corrections: ['pardon', 'je veux dire', 'non', 'correction'],
  },
});

// Spoken and written units after a number -> their symbol. Longest first.
const SPOKEN_UNITS = {
  eng: [
    ['millimeters of mercury|millimetres of mercury|millimeter of mercury', 'mmHg'],
    ['millimoles per liter|millimoles per litre|millimole per liter', 'mmol/L'],
    ['milligrams per deciliter|milligrams per decilitre|milligram per deciliter', 'mg/dL'],
    ['milligrams per kilogram|milligram per kilogram|milligrams per kilo', 'mg/kg'],
    ['micrograms per kilogram|microgram per kilogram', 'mcg/kg'],
    ['beats per minute', 'bpm'],
    ['breaths per minute', 'breaths/min'],
    ['degrees celsius|degree celsius|degrees centigrade', '°C'],
    ['degrees fahrenheit|degree fahrenheit', '°F'],
    ['degrees|degree', '°'],
    ['percent|per cent', '%'],
    ['milligrams|milligram', 'mg'],
    ['micrograms|microgram', 'mcg'],
    ['kilograms|kilogram|kilos', 'kg'],
    ['grams|gram', 'g'],
    ['milliliters|milliliter|millilitres|millilitre', 'mL'],
    ['liters|liter|litres|litre', 'L'],
    ['milliequivalents|milliequivalent', 'mEq'],
    ['millimoles|millimole', 'mmol'],
    ['millimeters|millimeter|millimetres|millimetre', 'mm'],
    ['centimeters|centimeter|centimetres|centimetre', 'cm'],
    ['pounds|pound', 'lb'],
  ],
  spa: [
    ['milimetros de mercurio', 'mmHg'],
    ['latidos por minuto', 'lpm'],
    ['respiraciones por minuto', 'rpm'],
    ['grados centigrados|grados celsius', '°C'],
    ['grados', '°'],
    ['por ciento', '%'],
    ['miligramos|miligramo', 'mg'],
    ['microgramos|microgramo', 'mcg'],
    ['kilogramos|kilogramo|kilos', 'kg'],
    ['gramos|gramo', 'g'],
    ['mililitros|mililitro', 'mL'],
    ['litros|litro', 'L'],
    ['miliequivalentes', 'mEq'],
    ['milimetros|milimetro', 'mm'],
    ['centimetros|centimetro', 'cm'],
  ],
  por: [
    ['milimetros de mercurio', 'mmHg'],
    ['batimentos por minuto', 'bpm'],
    ['incursoes respiratorias por minuto|respiracoes por minuto', 'irpm'],
    ['graus celsius|graus centigrados', '°C'],
    ['graus', '°'],
    ['por cento', '%'],
    ['miligramas|miligrama', 'mg'],
    ['microgramas|micrograma', 'mcg'],
    ['quilogramas|quilograma|quilos', 'kg'],
    ['gramas|grama', 'g'],
    ['mililitros|mililitro', 'mL'],
    ['litros|litro', 'L'],
    ['milimetros|milimetro', 'mm'],
    ['centimetros|centimetro', 'cm'],
  ],
  fra: [
    ['millimetres de mercure', 'mmHg'],
    ['battements par minute', 'bpm'],
    ['degres celsius', '°C'],
    ['degres', '°'],
    ['pour cent', '%'],
    ['milligrammes|milligramme', 'mg'],
    ['microgrammes|microgramme', 'mcg'],
    ['kilogrammes|kilogramme|kilos', 'kg'],
    ['grammes|gramme', 'g'],
    ['millilitres|millilitre', 'mL'],
    ['litres|litre', 'L'],
    ['millimetres|millimetre', 'mm'],
    ['centimetres|centimetre', 'cm'],
  ],
};
const WRITTEN_UNITS = { mg: 'mg', mcg: 'mcg', 'µg': 'mcg', ug: 'mcg', kg: 'kg', ml: 'mL', mmhg: 'mmHg', bpm: 'bpm', 'mmol/l': 'mmol/L', meq: 'mEq', cm: 'cm', mm: 'mm', '%': '%' };
const ATTACHED = new Set(['%', '°', '°C', '°F']);

const unitTables = new Map();
function unitsFor(language) {
  if (unitTables.has(language)) return unitTables.get(language);
  const rows = [...(language !== 'eng' ? SPOKEN_UNITS[language] || [] : []), ...SPOKEN_UNITS.eng];
  const list = [];
  for (const [forms, symbol] of rows) for (const form of forms.split('|')) list.push({ words: form.split(' '), symbol });
  list.sort((a, b) => b.words.length - a.words.length);
  list.byFirst = byFirstWord(list);
  unitTables.set(language, list);
  return list;
}

const DIGITS = /^\d+(?:[.,]\d+)*$/;
const TIME_AFTER = [['a.m.'], ['p.m.'], ['am'], ['pm'], ["o'clock"], ['in', 'the', 'morning'], ['in', 'the', 'afternoon'], ['in', 'the', 'evening']];
const DIGIT_WORD = words('one two three four five six seven eight nine', 1);

const OPENERS = '(\"\'“¿¡';
const CLOSERS = ')\"\'”,;:!?';
const TIME_DOTS = /^(?:a\.m|p\.m)\.$/i;
const DOT_INSIDE = /\p{L}\.\p{L}/u;

function splitTokens(text) {
  // Words with the marks around them; separators kept so the text rebuilds.
  const parts = text.split(/(\s+)/);
  const tokens = [];
  for (let i = 0; i < parts.length; i += 2) {
    const raw = parts[i];
    const space = parts[i + 1] || '';
    let a = 0;
    let b = raw.length;
    while (a < b && OPENERS.includes(raw[a])) a += 1;
    while (b > a && CLOSERS.includes(raw[b - 1])) b -= 1;
    let core = raw.slice(a, b);
    let close = raw.slice(b);
    // A sentence full stop is a mark; "a.m." and "e.g." keep their dots.
    if (close === '' && core.endsWith('.') && !TIME_DOTS.test(core) && !DOT_INSIDE.test(core)) {
      core = core.slice(0, -1);
      close = '.';
    }
    tokens.push({ raw, open: raw.slice(0, a), core, close, space, key: wordKey(core) });
  }
  return tokens;
}

const wordSets = new Map();
function numberWordSet(table) {
  if (!wordSets.has(table)) wordSets.set(table, new Set([...Object.keys(table.values), ...table.hundred, ...table.thousand]));
  return wordSets.get(table);
}

function readNumber(tokens, i, table) {
  // -> {value, end, fromWords, digits?} or null
  const t = tokens[i];
  if (!t || !t.core) return null;
  if (DIGITS.test(t.core)) return { value: Number(t.core.replace(/,(?=\d{3}\b)/g, '').replace(',', '.')), end: i + 1, fromWords: false, text: t.core };
  const dash = t.key.indexOf('-');
  if (!numberWordSet(table).has(dash < 0 ? t.key : t.key.slice(0, dash))) return null;
  let total = 0;
  let current = 0;
  let end = i;
  let any = false;
  let k = i;
  const add = (v) => {
    if (current === 0) {
      current = v;
      return true;
    }
    const place = v >= 100 ? 1000 : v >= 10 ? 100 : 10;
    if (current % place === 0) {
      current += v;
      return true;
    }
    if (table === NUMBER_WORDS.fra && [60, 80].includes(current % 100) && v >= 10 && v < 20) {
      current += v;
      return true;
    }
    return false;
  };
  const step = (key) => {
    if (table === NUMBER_WORDS.fra && (key === 'vingt' || key === 'vingts') && current % 100 === 4) {
      current += 76;
      return true;
    }
    if (Object.prototype.hasOwnProperty.call(table.values, key)) return add(table.values[key]);
    if (table.hundred.includes(key)) {
      if (current >= 100) return false;
      current = (current || 1) * 100;
      return true;
    }
    if (table.thousand.includes(key)) {
      if (total) return false;
      total = (current || 1) * 1000;
      current = 0;
      return true;
    }
    return false;
  };
  while (k < tokens.length) {
    const tok = tokens[k];
    if (k > i && tokens[k - 1].close) break;
    if (tok.key === table.connector && any && k + 1 < tokens.length && !tokens[k].close) {
      const saved = [total, current];
      const nextKey = tokens[k + 1].key;
      if (!nextKey.split('-').every((part) => step(part))) {
        [total, current] = saved;
        break;
      }
      k += 2;
      end = k;
      continue;
    }
    const parts = tok.key.includes('-') ? tok.key.split('-') : [tok.key];
    const saved = [total, current];
    let ok = parts.length > 0 && parts.every((part) => part && step(part));
    if (!ok && parts.length > 1) {
      [total, current] = saved;
      ok = step(tok.key);
    }
    if (!ok) {
      [total, current] = saved;
      break;
    }
    // "cent" after "pour"/"por" belongs to the unit.
    if (/^(?:cent|ciento|cento)$/.test(tok.key) && k > 0 && /^(?:pour|por)$/.test(tokens[k - 1].key)) break;
    any = true;
    k += 1;
    end = k;
  }
  if (!any) return null;
  let value = total + current;
  let text = String(value);
  if (table.decimal && end < tokens.length && tokens[end].key === table.decimal && !tokens[end - 1].close) {
    let d = '';
    let j = end + 1;
    while (j < tokens.length && Object.prototype.hasOwnProperty.call(DIGIT_WORD, tokens[j].key) || (j < tokens.length && tokens[j].key === 'zero')) {
      d += tokens[j].key === 'zero' ? '0' : String(DIGIT_WORD[tokens[j].key]);
      j += 1;
      if (tokens[j - 1].close) break;
    }
    if (d) {
      text = `${value}.${d}`;
      value = Number(text);
      end = j;
    }
  }
  return { value, end, fromWords: true, text };
}

const keysAt = (tokens, i, list) => list.every((w, j) => tokens[i + j] && tokens[i + j].key === w && (j === list.length - 1 || !tokens[i + j].close));
// Word lists of the phrase tables, split once.
const splitCache = new Map();
const splitPhrases = (phrases) => {
  if (!splitCache.has(phrases)) splitCache.set(phrases, phrases.map((p) => p.split(' ')));
  return splitCache.get(phrases);
};
const phraseAt = (tokens, i, phrases) => splitPhrases(phrases).find((p) => keysAt(tokens, i, p)) || null;

function unitAt(tokens, i, language) {
  if (i >= tokens.length || tokens[i - 1].close) return null;
  for (const unit of unitsFor(language).byFirst.get(tokens[i].key) || []) {
    if (keysAt(tokens, i, unit.words)) return { symbol: unit.symbol, end: i + unit.words.length };
  }
  const written = WRITTEN_UNITS[tokens[i].key];
  return written ? { symbol: written, end: i + 1 } : null;
}

const withUnit = (text, symbol) => (ATTACHED.has(symbol) ? `${text}${symbol}` : `${text} ${symbol}`);

export function apply_numbers(text, language) {
  const lang = NUMBER_WORDS[dictationLanguage(language)] ? dictationLanguage(language) : 'eng';
  const table = NUMBER_WORDS[lang];
  const counted = new Set(table.counted.split(' ').map(wordKey));
  const tokens = splitTokens(text);
  const numbers = [];
  for (let i = 0; i < tokens.length; ) {
    const n = readNumber(tokens, i, table);
    if (n) {
      numbers.push({ start: i, ...n });
      i = n.end;
    } else i += 1;
  }
  const numberAt = new Map(numbers.map((n) => [n.start, n]));
  // Each replacement: tokens [start, end) become text (the last token's marks kept).
  const out = new Map();
  const done = new Set();
  const put = (start, end, written) => {
    out.set(start, { end, written });
    done.add(start);
  };
  const colloquialAt = (idx) => {
    if (lang !== 'eng') return null;
    const n = numbers[idx];
    if (!n.fromWords || n.end - n.start !== 1 || n.value < 1 || n.value > 9 || tokens[n.start].close) return null;
    const m = numbers[idx + 1];
    if (m && m.start === n.end && m.fromWords && m.value >= 10 && m.value <= 99 && m.end - m.start <= 2) {
      return { head: n.value, rest: m.value, end: m.end, next: idx + 2 };
    }
    const oh = tokens[n.end];
    if (oh && oh.key === 'oh' && !oh.close && tokens[n.end + 1] && Object.prototype.hasOwnProperty.call(DIGIT_WORD, tokens[n.end + 1].key)) {
      return { head: n.value, rest: DIGIT_WORD[tokens[n.end + 1].key], end: n.end + 2, next: idx + 1 };
    }
    return null;
  };
  const articleBefore = (i) => i > 0 && !tokens[i - 1].close && table.articles.includes(tokens[i - 1].key);

  for (let idx = 0; idx < numbers.length; idx += 1) {
    const n = numbers[idx];
    if (done.has(n.start)) continue;
    const coll = colloquialAt(idx);
    const first = coll ? { value: coll.head <= 2 ? coll.head * 100 + coll.rest : null, end: coll.end } : { value: n.value, end: n.end };
    // Ratio.
    const ratioWord = !tokens[first.end - 1].close && phraseAt(tokens, first.end, table.ratio);
    if (ratioWord && first.value !== null) {
      const at = first.end + ratioWord.length;
      const m = numberAt.get(at);
      if (m) {
        const a = first.value;
        const b = m.value;
        const pressure = a >= 50 && a <= 300 && a > b && b >= 20 && b <= 200;
        const score = b === 5 && a <= 5;
        const corrected = !tokens[m.end - 1].close && phraseAt(tokens, m.end, table.corrections) !== null;
        if ((pressure || score) && !corrected) {
          let written = `${a}/${b}`;
          let end = m.end;
          const unit = unitAt(tokens, end, lang);
          if (unit) {
            written = withUnit(written, unit.symbol);
            end = unit.end;
          }
          put(n.start, end, written);
          done.add(m.start);
          continue;
        }
      }
    }
    // Times.
    const atBefore = n.start > 0 && tokens[n.start - 1].key === 'at' && !tokens[n.start - 1].close;
    const endHere = coll ? coll.end : n.end;
    const timeAfter = !tokens[endHere - 1].close && TIME_AFTER.some((p) => keysAt(tokens, endHere, p));
    if (coll && (atBefore || timeAfter) && coll.head >= 1 && coll.head <= 12 && coll.rest < 60) {
      put(n.start, coll.end, `${coll.head}:${String(coll.rest).padStart(2, '0')}`);
      continue;
    }
    if (coll) {
      done.add(numbers[idx + 1] ? numbers[idx + 1].start : -1);
      continue;
    }
    if (n.fromWords && (atBefore || timeAfter) && lang === 'eng' && Number.isInteger(n.value) && n.value >= 1 && n.value <= 12) {
      put(n.start, n.end, String(n.value));
      continue;
    }
    // Units.
    const unit = !tokens[n.end - 1].close ? unitAt(tokens, n.end, lang) : null;
    if (unit) {
      put(n.start, unit.end, withUnit(n.fromWords ? n.text : tokens[n.end - 1].core, unit.symbol));
      continue;
    }
    if (!n.fromWords) continue;
    const nextKey = n.end < tokens.length && !tokens[n.end - 1].close ? tokens[n.end].key : '';
    if (counted.has(nextKey) || (nextKey === 'o' && tokens[n.end].core.toLowerCase().startsWith("o'"))) {
      if (!articleBefore(n.start)) put(n.start, n.end, n.text);
      continue;
    }
    if (n.start > 0 && table.grades.includes(tokens[n.start - 1].key) && !tokens[n.start - 1].close && n.value < 10) {
      put(n.start, n.end, n.text);
      continue;
    }
    if (n.value >= 10) put(n.start, n.end, n.text);
  }

  // Ranges: when one side became digits, so does the other.
  for (let idx = 0; idx + 1 < numbers.length; idx += 1) {
    const a = numbers[idx];
    const b = numbers[idx + 1];
    if (b.start - a.end > 2) continue;
    const between = tokens.slice(a.end, b.start).map((t) => t.key).join(' ');
    if (tokens[a.end - 1].close && tokens[a.end - 1].close !== '-') continue;
    if (!table.range.includes(between) && between !== '-') continue;
    const aDone = out.has(a.start);
    const bDone = out.has(b.start);
    if (aDone && !bDone && b.fromWords) put(b.start, b.end, b.text);
    if (bDone && !aDone && a.fromWords && !out.has(a.start)) put(a.start, a.end, a.text);
  }

  const result = [];
  for (let i = 0; i < tokens.length; ) {
    const r = out.get(i);
    if (r) {
      const last = tokens[r.end - 1];
      result.push(tokens[i].open, r.written, last.close, last.space);
      i = r.end;
    } else {
      const t = tokens[i];
      const written = WRITTEN_UNITS[t.key];
      const normalised = written && i > 0 && /\d$/.test(tokens[i - 1].core) && t.core.length > 1 ? t.open + written + t.close : t.raw;
      result.push(normalised, t.space);
      i += 1;
    }
  }
  return result.join('');
}
