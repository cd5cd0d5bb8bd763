// The dictation text formatter, step by step and as a whole, by tables of what
// was said and what the note should read.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { format_dictation, cleanup_summary } from '../src/dictation/formatter.js';
import { apply_spoken_corrections } from '../src/dictation/corrections.js';
import { apply_spoken_punctuation } from '../src/dictation/punctuation.js';
import { apply_numbers } from '../src/dictation/numbers.js';
import { apply_cjk_numbers, cjkNumber } from '../src/dictation/numbers_cjk.js';
import { apply_clinical_notations } from '../src/dictation/clinical.js';
import { losesCapital } from '../src/dictation/capitals.js';
import { decodeFrontCoded, isKnownWord, stemsOf } from '../src/dictation/word_list.js';
import { ENGLISH_WORD_COUNT, ENGLISH_WORDS } from '../src/dictation/english_words_data.js';
import { FUNCTION_WORDS } from '../src/dictation/function_words.js';
import { dictationLanguage, numberLanguage } from '../src/dictation/languages.js';
import { remove_fillers, number_changes, commonPairs } from '../src/dictation/cleanup.js';

function table(name, fn, rows) {
  describe(name, () => {
    for (const [label, ...args] of rows) test(label, () => fn(...args));
  });
}

table(
  'spoken corrections',
  (input, language, text, pending = []) => {
    const out = apply_spoken_corrections(input, language);
    assert.equal(out.text, text);
    assert.deepEqual(out.pending, pending);
  },
  [
    ['I mean replaces the number and keeps the unit', 'The mass measures 5 I mean 6 cm', 'eng', 'The mass measures 6 cm'],
    ['the first unit carries over', 'The mass measures 5 cm, sorry, I mean 6', 'eng', 'The mass measures 6 cm'],
    ['a decimal comma in Spanish', 'La masa mide 5,5 quiero decir 6 cm', 'spa', 'La masa mide 6 cm'],
    ['a percentage', 'Ejection fraction 50% no I mean 55%', 'eng', 'Ejection fraction 55%'],
    ['scratch that drops the sentence', 'No acute findings. Scratch that. Lungs are clear.', 'eng', 'Lungs are clear.'],
    ['a long sentence keeps its part up to the comma', 'The patient is a pleasant man who came in today, complaining of chest pain scratch that', 'eng', 'The patient is a pleasant man who came in today,'],
    ['a comma before a digit is no cut', 'We counted the cells in the sample and found 1,500 of them today delete that', 'eng', ''],
    ['a short sentence goes whole', 'Heart is normal, lungs clear. Abdomen soft cancel that', 'eng', 'Heart is normal, lungs clear.'],
    ['Portuguese scratch', 'Fígado normal. Baço aumentado apague isso', 'por', 'Fígado normal.'],
    ['French scratch without the accent', 'Foie normal. Rate augmentée efface ca', 'fra', 'Foie normal.'],
    ['change replaces the last occurrence', 'Heart rate 80. Change 80 to 90', 'eng', 'Heart rate 90.'],
    ['change keeps a longer number whole', 'Heart rate 180. Change 80 to 90.', 'eng', 'Heart rate 180. Change 80 to 90.', [{ from: '80', to: '90' }]],
    ['change a decimal', 'The lesion measures 3.5 cm. Change 3.5 to 4.2.', 'eng', 'The lesion measures 4.2 cm.'],
    ['a change of missing words stays pending', 'Liver is normal. Change the spleen to kidney.', 'eng', 'Liver is normal. Change the spleen to kidney.', [{ from: 'spleen', to: 'kidney' }]],
    ['Spanish change with its lead', 'Hígado normal. Por favor cambia normal por aumentado.', 'spa', 'Hígado aumentado.'],
    ['no correction words: text unchanged', 'Lungs are clear.', 'eng', 'Lungs are clear.'],
  ],
);

test('a pending correction is appended to the check text', () => {
  const out = apply_spoken_corrections('Liver is normal. Change the spleen to kidney.', 'eng');
  assert.equal(out.checkText, `${out.text} kidney.`);
  assert.equal(out.applied, 0);
});

test('scratch that at most fifty times', () => {
  const out = apply_spoken_corrections(Array.from({ length: 60 }, (_, i) => `Word${i} scratch that`).join(' '), 'eng');
  assert.equal(out.applied, 50);
  assert.equal(out.removed, 50);
});

table(
  'spoken punctuation',
  (input, language, expected) => assert.equal(apply_spoken_punctuation(input, language), expected),
  [
    ['comma and full stop', 'the heart is normal comma lungs clear full stop', 'eng', 'The heart is normal, lungs clear.'],
    ['period at the end becomes a full stop', 'no acute findings period', 'eng', 'No acute findings.'],
    ['period after the stays a word', 'the period of observation was long', 'eng', 'The period of observation was long'],
    ['period after a time word stays a word', 'a two week period was noted', 'eng', 'A two week period was noted'],
    ['period before a capitalised word ends the sentence', 'no acute findings period Lungs clear', 'eng', 'No acute findings. Lungs clear'],
    ['colon after sigmoid stays a word', 'sigmoid colon is normal', 'eng', 'Sigmoid colon is normal'],
    ['colon before cancer stays a word', 'colon cancer was found', 'eng', 'Colon cancer was found'],
    ['colon after a short heading', 'impression colon no acute findings', 'eng', 'Impression: no acute findings'],
    ['new paragraph and new line', 'lungs clear new paragraph heart normal new line abdomen soft', 'eng', 'Lungs clear\n\nHeart normal\nAbdomen soft'],
    ['parentheses', 'mass open paren see above close paren noted', 'eng', 'Mass (see above) noted'],
    ['dash and hyphen', 'well dash fine and follow hyphen up', 'eng', 'Well - fine and follow-up'],
    ['question mark with a comma inside', 'any questions question, mark', 'eng', 'Any questions?'],
    ['a comma then a full stop keeps the full stop', 'stable comma full stop', 'eng', 'Stable.'],
    ['an abbreviation keeps its dot', 'seen by Dr. Smith period', 'eng', 'Seen by Dr. Smith.'],
    ['English recogniser full stops are removed', 'No acute findings. The lungs are clear.', 'eng', 'No acute findings the lungs are clear'],
    ['English commas go once a mark is spoken', 'Lungs, clear comma heart normal', 'eng', 'Lungs clear, heart normal'],
    ['Spanish marks stay', 'Pulmones limpios. Corazón normal punto y aparte abdomen blando', 'spa', 'Pulmones limpios. Corazón normal.\nAbdomen blando'],
    ['Spanish coma stays a word after en', 'paciente en coma profundo', 'spa', 'Paciente en coma profundo'],
    ['Spanish coma stays a word before an accented guard word', 'presentó coma diabético ayer', 'spa', 'Presentó coma diabético ayer'],
    ['a hyphenated word before period', 'the post-operative period was calm', 'eng', 'The post-operative period was calm'],
    ['colon far from a heading stays a word', 'there are findings in the abdomen colon normal', 'eng', 'There are findings in the abdomen colon normal'],
    ['Spanish coma ends a segment word', 'hígado normal coma Bazo normal', 'spa', 'Hígado normal, Bazo normal'],
    ['French point after le stays a word', 'le point de ponction est propre', 'fra', 'Le point de ponction est propre'],
    ['French point à la ligne', 'foie normal point à la ligne rate normale', 'fra', 'Foie normal.\nRate normale'],
    ['Portuguese ponto parágrafo', 'fígado normal ponto parágrafo baço normal', 'por', 'Fígado normal.\n\nBaço normal'],
    ['Portuguese 2 pontos after escala stays a word', 'escala de 2 pontos de dor', 'por', 'Escala de 2 pontos de dor'],
    ['English phrases work in another language', 'foie normal comma rate normale', 'fra', 'Foie normal, rate normale'],
  ],
);

test('segments: a later segment word loses its capital when the sentence runs on', () => {
  assert.equal(apply_spoken_punctuation(['the lungs are clear', 'The heart is normal'], 'eng'), 'The lungs are clear the heart is normal');
  assert.equal(apply_spoken_punctuation(['seen by the doctor', 'Smith today'], 'eng'), 'Seen by the doctor Smith today');
});

table(
  'capital rule',
  (word, context, loses) => assert.equal(losesCapital(word, context), loses),
  [
    ['a function word', 'The', {}, true],
    ['a dictionary word', 'Lungs', {}, true],
    ['a stem of a dictionary word', 'Measuring', {}, true],
    ['a name that is also a word', 'Grace', {}, false],
    ['a before-name word before a capitalised word', 'Will', { next: 'Smith' }, false],
    ['a before-name word before a lower-case word', 'Will', { next: 'see' }, true],
    ['a word written capitalised elsewhere', 'Lungs', { writtenCapitalised: new Set(['lungs']) }, false],
    ['an unknown word', 'Xylotrax', {}, false],
    ['I keeps its capital', 'I', {}, false],
    ["I'm keeps its capital", "I'm", {}, false],
    ['the article A', 'A', {}, true],
    ['all capitals', 'CT', {}, false],
    ['Spanish only function words', 'Pulmones', { language: 'spa' }, false],
    ['a Spanish function word', 'El', { language: 'spa' }, true],
  ],
);

describe('word list', () => {
  test('front coding decodes', () => {
    assert.deepEqual([...decodeFrontCoded('0able2out1cross9ing')], ['able', 'about', 'across', 'acrossing']);
  });
  test('the committed list decodes to its count, in order', () => {
    const words = [...decodeFrontCoded(ENGLISH_WORDS)];
    assert.equal(words.length, ENGLISH_WORD_COUNT);
    assert.ok(words.every((w, i) => /^[a-z]+$/.test(w) && (i === 0 || words[i - 1] < w)));
  });
  test('the list and its known words', () => {
    assert.ok(ENGLISH_WORD_COUNT > 18000 && ENGLISH_WORD_COUNT < 19000);
    for (const word of ['lung', 'lungs', 'clearly', 'stopped', 'making', 'worried', 'well-known', "patient's"]) assert.ok(isKnownWord(word), word);
    for (const word of ['xylotrax', 'mivo']) assert.ok(!isKnownWord(word), word);
  });
  test('stems', () => {
    assert.deepEqual(stemsOf('studies'), ['study', 'studi', 'studie']);
    assert.ok(stemsOf('stopped').includes('stop'));
    assert.ok(stemsOf('hoping').includes('hope'));
    assert.ok(stemsOf('happily').includes('happy'));
    assert.ok(!stemsOf('as').includes('a'));
  });
  test('function words hold the examples', () => {
    for (const word of ['a', 'the', 'with', 'is', 'report', 'noted', 'shows']) assert.ok(FUNCTION_WORDS.has(word), word);
  });
});

table(
  'numbers',
  (input, language, expected) => assert.equal(apply_numbers(input, language), expected),
  [
    ['blood pressure, colloquial', 'Blood pressure one twenty over eighty', 'eng', 'Blood pressure 120/80'],
    ['blood pressure with its unit', 'BP one forty over ninety millimeters of mercury', 'eng', 'BP 140/90 mmHg'],
    ['a strength score', 'Strength four over five', 'eng', 'Strength 4/5'],
    ['no ratio before a correction', 'one twenty over eighty sorry', 'eng', 'one twenty over 80 sorry'],
    ['counted words', 'Take two tablets daily', 'eng', 'Take 2 tablets daily'],
    ['an article keeps the word', 'Take the two tablets', 'eng', 'Take the two tablets'],
    ['a time with at', 'Follow up at nine thirty', 'eng', 'Follow up at 9:30'],
    ['a time with oh', 'Seen at nine oh five a.m.', 'eng', 'Seen at 9:05 a.m.'],
    ['a plain hour', 'Seen at five', 'eng', 'Seen at 5'],
    ['colloquial otherwise stays', 'Room one twenty', 'eng', 'Room one twenty'],
    ['units', 'Heart rate seventy two beats per minute', 'eng', 'Heart rate 72 bpm'],
    ['decimal and degrees', 'Temperature thirty eight point five degrees celsius', 'eng', 'Temperature 38.5°C'],
    ['percent attaches', 'twenty five percent', 'eng', '25%'],
    ['written units normalised', 'Give 5 ML and 3 MEQ', 'eng', 'Give 5 mL and 3 mEq'],
    ['grade', 'grade two lesion', 'eng', 'grade 2 lesion'],
    ['small numbers stay words', 'one of the patients had three', 'eng', 'one of the patients had three'],
    ['ten and up become digits', 'fourteen nodes', 'eng', '14 nodes'],
    ['hundred and', 'one hundred and twenty', 'eng', '120'],
    ['ranges follow the side that became digits', 'three to twelve days', 'eng', '3 to 12 days'],
    ['and a half stays', 'two and a half tablets', 'eng', 'two and a half tablets'],
    ['Spanish ratio', 'presión ciento veinte sobre ochenta', 'spa', 'presión 120/80'],
    ['Spanish percent', 'veinticinco por ciento', 'spa', '25%'],
    ['Portuguese with e', 'vinte e cinco miligramas', 'por', '25 mg'],
    ['Portuguese counted', 'tomar dois comprimidos', 'por', 'tomar 2 comprimidos'],
    ['French quatre-vingt-dix', 'quatre-vingt-dix kilos', 'fra', '90 kg'],
    ['French soixante-dix', 'soixante-dix battements par minute', 'fra', '70 bpm'],
    ['French pour cent', 'cinq pour cent', 'fra', '5%'],
  ],
);

table(
  'Chinese and Japanese numbers',
  (input, language, expected) => assert.equal(apply_cjk_numbers(input, language), expected),
  [
    ['a measure word', '血压一百二十毫米汞柱', 'cmn', '血压120 mmHg'],
    ['a percentage', '百分之五十', 'cmn', '50%'],
    ['a decimal', '三点五厘米', 'cmn', '3.5 cm'],
    ['a counter', '每天两次', 'cmn', '每天2次'],
    ['a lone one before a counter', '一次', 'cmn', '一次'],
    ['a counter followed by 多', '三个月多', 'cmn', '三个月多'],
    ['度 before a digit', '三度一', 'cmn', '三度一'],
    ['Japanese counter', '五錠', 'jap', '5錠'],
    ['Japanese ten minutes stays', '十分', 'jap', '十分'],
    ['Japanese percent', '二十パーセント', 'jap', '20%'],
  ],
);

test('Chinese numerals', () => {
  for (const [text, value] of [['一百二十', 120], ['十五', 15], ['两千零五', 2005], ['一万两千', 12000], ['三点五', 3.5], ['x', null]]) assert.equal(cjkNumber(text), value, text);
});

table(
  'clinical notations',
  (input, expected) => assert.equal(apply_clinical_notations(input), expected),
  [
    ['heart sounds', 'Normal S one and S two, no murmurs.', 'Normal S1 and S2, no murmurs.'],
    ['A2 and P2 in a heart sentence', 'S2 split, A two louder than P two.', 'S2 split, A2 louder than P2.'],
    ['no heart sound before a unit', 'Take S two tablets', 'Take S two tablets'],
    ['spine range', 'Disc herniation at L four five.', 'Disc herniation at L4-5.'],
    ['no spine words, no level', 'L four five is my locker.', 'L four five is my locker.'],
    ['adjacent levels and across regions', 'Stenosis at L4 L5 and C7 T1.', 'Stenosis at L4-L5 and C7-T1.'],
    ['outside the range', 'Lumbar level L six.', 'Lumbar level L six.'],
    ['after vitamin', 'Spine and vitamin D level.', 'Spine and vitamin D level.'],
    ['cranial nerves range', 'Cranial nerves two through twelve intact.', 'CN II-XII intact.'],
    ['one cranial nerve', 'CN seven palsy.', 'CN VII palsy.'],
  ],
);

describe('languages', () => {
  test('codes', () => {
    for (const [value, code] of [['en', 'eng'], ['pt-BR', 'por'], ['jpn', 'jap'], [{ code: 'zho', name: 'Mandarin Chinese' }, 'cmn'], ['deu', null], [null, null]]) {
      assert.equal(dictationLanguage(value), code, JSON.stringify(value));
    }
  });
  test('the script guesses the number language', () => {
    assert.equal(numberLanguage(null, 'これは三錠'), 'jap');
    assert.equal(numberLanguage(null, '三次'), 'cmn');
    assert.equal(numberLanguage(null, 'three'), 'eng');
    assert.equal(numberLanguage('spa', '三次'), 'spa');
  });
});

table(
  'fillers',
  (input, text, count) => assert.deepEqual(remove_fillers(input), { text, count }),
  [
    ['English fillers with their comma', 'um, the lungs uh are clear', 'the lungs are clear', 2],
    ['long forms and any case', 'Ummm the UHM heart hmm is mmm fine', 'the heart hmm is fine', 3],
    ['inside words they stay', 'the umbrella and summary', 'the umbrella and summary', 0],
    ['Japanese fillers', 'えーと、肺は正常です', '肺は正常です', 1],
  ],
);

table(
  'format_dictation',
  (input, style, language, text, original, summary) => {
    const out = format_dictation(input, style, language);
    assert.equal(out.style, style);
    assert.equal(out.text, text);
    assert.equal(out.original, original);
    assert.equal(cleanup_summary(out.cleanup), summary);
  },
  [
    ['smart: numbers and fillers', 'um blood pressure one twenty over eighty full stop heart rate seventy two', 'smart', 'eng', 'Blood pressure 120/80. Heart rate 72', 'Blood pressure one twenty over eighty. Heart rate seventy two', 'Cleaned up: "one twenty over eighty" → 120/80 and 1 more, 1 filler word'],
    ['smart: one number', ['The patient takes two tablets', 'daily period'], 'smart', 'eng', 'The patient takes 2 tablets daily.', 'The patient takes two tablets daily.', 'Cleaned up: "two" → 2'],
    ['smart: scratch that is reported', 'no acute findings period scratch that lungs clear period', 'smart', 'eng', 'Lungs clear.', 'Lungs clear.', 'Cleaned up: 1 sentence removed'],
    ['smart: notation', 'cranial nerves two through twelve intact period', 'smart', 'eng', 'CN II-XII intact.', 'Cranial nerves two through twelve intact.', null],
    ['verbatim keeps fillers and numbers', 'um the patient takes two tablets comma daily period', 'verbatim', 'eng', 'Um the patient takes two tablets, daily.', 'Um the patient takes two tablets, daily.', null],
    ['smart drops the English recogniser full stops; the verbatim form keeps them', 'No acute findings. The lungs are clear.', 'smart', 'eng', 'No acute findings the lungs are clear', 'No acute findings. The lungs are clear.', null],
    ['verbatim trusts the recogniser marks', 'No acute findings. The lungs are clear.', 'verbatim', 'eng', 'No acute findings. The lungs are clear.', 'No acute findings. The lungs are clear.', null],
    ['verbatim still corrects', 'the mass measures 5 I mean 6 cm period', 'verbatim', 'eng', 'The mass measures 6 cm.', 'The mass measures 6 cm.', null],
    ['Spanish', 'eh la presión es ciento veinte sobre ochenta punto', 'smart', 'spa', 'Eh la presión es 120/80.', 'Eh la presión es ciento veinte sobre ochenta.', 'Cleaned up: "ciento veinte sobre ochenta" → 120/80'],
    ['Chinese: the text without spaces is one word', '血压一百二十毫米汞柱', 'smart', 'cmn', '血压120 mmHg', '血压一百二十毫米汞柱', 'Cleaned up: "血压一百二十毫米汞柱" → 血压120 mmHg'],
    ['final clean-up: dots, breaks and capitals', 'fine. . . new paragraph new paragraph new paragraph next', 'verbatim', 'spa', 'Fine.\n\nNext', 'Fine.\n\nNext', null],
  ],
);

test('the number stretches come from a word-by-word comparison', () => {
  assert.deepEqual(number_changes('BP one twenty over eighty, pulse sixty.', 'BP 120/80, pulse 60.'), [
    { said: 'one twenty over eighty', written: '120/80' },
    { said: 'sixty', written: '60' },
  ]);
  assert.deepEqual(number_changes('Lungs clear', 'Lungs clear'), []);
});

test('the difference walk finds a longest common subsequence', () => {
  const lcs = (a, b) => {
    const t = Array.from({ length: a.length + 1 }, () => new Array(b.length + 1).fill(0));
    for (let i = a.length - 1; i >= 0; i -= 1) for (let j = b.length - 1; j >= 0; j -= 1) t[i][j] = a[i] === b[j] ? t[i + 1][j + 1] + 1 : Math.max(t[i + 1][j], t[i][j + 1]);
    return t[0][0];
  };
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const words = () => Array.from({ length: Math.floor(next() * 12) }, () => 'abcd'[Math.floor(next() * 4)]);
  for (let round = 0; round < 2000; round += 1) {
    const a = words();
    const b = words();
    const pairs = commonPairs(a, b);
    assert.equal(pairs.length, lcs(a, b), `${a.join('')} ${b.join('')}`);
    pairs.forEach(([x, y], i) => {
      assert.equal(a[x], b[y]);
      if (i) assert.ok(x > pairs[i - 1][0] && y > pairs[i - 1][1]);
    });
  }
});

test('the summary line', () => {
  assert.equal(cleanup_summary({ numbers: [], fillers: 0 }), null);
  assert.equal(cleanup_summary({ numbers: [], fillers: 2 }), 'Cleaned up: 2 filler words');
  assert.equal(cleanup_summary({ numbers: [{ said: 'two', written: '2' }], fillers: 1, removed: 2 }), 'Cleaned up: "two" → 2, 1 filler word, 2 sentences removed');
});
