// Picking a template by voice: the phrases that name one, the fit of the
// spoken name, and the ties that must pick nothing.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fit, pick_template_by_voice, soundKey, templateKeys, wordsMatch, pairOverlap } from '../src/voice_picker.js';
import { PLAIN_DICTATION } from '../src/templates.js';

const T = (id, name, aliases = []) => ({ id, name, aliases, body: '', rules: '', source: 'dictation' });
const TEMPLATES = [
  T('ct_head', 'CT head'),
  T('knee_l', 'MRI knee left'),
  T('knee_r', 'MRI knee right'),
  T('chest', 'Chest X-ray', ['CXR']),
  T('abd_us', 'Abdominal ultrasound'),
  T('ct_abd', 'CT abdomen pelvis'),
  T('cxr_normal', 'Normal chest two views'),
  T('pelvis', 'Plantilla pelvis'),
  T('ja_head', '頭部CT'),
  T('zh_chest', '胸部平片'),
  PLAIN_DICTATION,
];

describe('choices by voice', () => {
  const cases = [
    ['use the NAME template', 'use the CT head template, no acute findings', 'eng', 'ct_head', 'no acute findings'],
    ['a lead and switch to, at the sentence start', 'Okay so switch to chest x-ray. Lungs are clear.', 'eng', 'chest', 'Lungs are clear.'],
    ['template for NAME', 'Please load the template for MRI knee right. Normal menisci.', 'eng', 'knee_r', 'Normal menisci.'],
    ['a common mishearing: temple', 'use the CT head temple. No bleed.', 'eng', 'ct_head', 'No bleed.'],
    ['my NAME report', 'use my CT head report. No bleed.', 'eng', 'ct_head', 'No bleed.'],
    ['a sound-alike word', 'use the cee tee hed template. No bleed.', 'eng', 'ct_head', 'No bleed.'],
    ['a sentence before the phrase is closed', 'No acute findings then use the CT head template', 'eng', 'ct_head', 'No acute findings.'],
    ['an alias', 'pull up the plain dictation template. Hello there.', 'eng', 'plain-dictation', 'Hello there.'],
    ['an alias of three letters', 'use the CXR template', 'eng', 'chest', ''],
    ['please and instead are taken in', 'use the CT head template please instead of the chest one template. Normal.', 'eng', 'ct_head', 'Normal.'],
    ['a bare perfect name opening the dictation', 'CT head. No bleed.', 'eng', 'ct_head', 'No bleed.'],
    ['plain findings name nothing', 'no acute findings', 'eng', null, 'no acute findings'],
    ['a previous report is no template', 'compare with my prior CT head report', 'eng', null, 'compare with my prior CT head report'],
    ['Spanish', 'usa la plantilla de CT head, sin hallazgos', 'spa', 'ct_head', 'sin hallazgos'],
    ['Portuguese', 'então usa o modelo de CT head. Sem alterações.', 'por', 'ct_head', 'Sem alterações.'],
    ['French', 'alors utilise le modèle CT head. Rien à signaler.', 'fra', 'ct_head', 'Rien à signaler.'],
    ['Japanese', '頭部CTのテンプレートを使ってください。異常なし。', 'jap', 'ja_head', '異常なし。'],
    ['Chinese', '请使用胸部平片模板。两肺清晰。', 'cmn', 'zh_chest', '两肺清晰。'],
    ['imaging words when the name fits nothing', 'open the ultrasound of the belly template', 'eng', 'abd_us', ''],
  ];
  for (const [name, text, language, id, body] of cases) {
    test(name, () => {
      const out = pick_template_by_voice(text, TEMPLATES, 0.5, language, true);
      assert.equal(out.template ? out.template.id : null, id);
      assert.equal(out.body, body);
      if (!id) assert.equal(out.score, 0);
    });
  }
});

describe('ties pick nothing', () => {
  const CT = [T('ct_head', 'CT head'), T('ct_abd', 'CT abdomen')];
  const cases = [
    ['two sides, no side said', 'switch to MRI knee. Effusion.', TEMPLATES],
    ['sides that disagree', 'use the MRI knee both template', TEMPLATES],
    ['imaging words that fit two templates alike', 'use the MRI knee template', TEMPLATES],
    ['two full fits, neither exact', 'use the CT template', CT],
    ['Spanish, two sides', 'usa la plantilla de MRI knee', TEMPLATES],
    ['French, two sides', 'alors utilise le modèle MRI knee', TEMPLATES],
    ['Portuguese, two sides', 'então usa o modelo de MRI knee', TEMPLATES],
    ['Japanese, two names alike', 'CTのテンプレートを使って', [T('a', '頭部CT'), T('b', '胸部CT')]],
  ];
  for (const [name, text, templates] of cases) {
    const language = { Spanish: 'spa', French: 'fra', Portuguese: 'por', Japanese: 'jap' }[name.split(',')[0]] || 'eng';
    test(name, () => assert.equal(pick_template_by_voice(text, templates, 0.5, language, true).template, null));
  }
  test('the side said decides', () => {
    assert.equal(pick_template_by_voice('use the MRI knee left template', TEMPLATES, 0.5, 'eng', true).template.id, 'knee_l');
  });
  test('one exact fit among full fits wins', () => {
    assert.equal(pick_template_by_voice('use the CT head template', CT, 0.5, 'eng', true).template.id, 'ct_head');
  });
});

test('soft words stay only where they tell two templates apart', () => {
  const keys = templateKeys([T('a', 'Normal chest'), T('b', 'Chest'), T('c', 'Standard knee')]);
  assert.deepEqual(keys[0].forms[0], ['normal', 'chest']);
  assert.deepEqual(keys[2].forms[0], ['knee']);
});

test('word match by sound key', () => {
  assert.equal(soundKey('phlebitis'), soundKey('flebitis'));
  for (const [a, b, same] of [['knee', 'knee', true], ['cervical', 'servical', true], ['ct', 'cat', false], ['head', 'hand', false], ['abdomen', 'abdominal', false]]) {
    assert.equal(wordsMatch(a, b), same, `${a} ${b}`);
  }
});

test('fit', () => {
  assert.deepEqual(fit(['ct', 'head'], ['ct', 'head']), { recall: 1, precision: 1, overlap: 1, score: 1, hits: 2 });
  const half = fit(['ct'], ['ct', 'head']);
  assert.equal(half.recall, 1);
  assert.equal(half.precision, 0.5);
  assert.equal(half.score, 0.75);
  assert.equal(fit(['kneeleft'], ['knee', 'left']).hits, 1);
});

test('character pairs', () => {
  assert.equal(pairOverlap('頭部ct', '頭部ct'), 1);
  assert.equal(pairOverlap('abcd', 'abxx'), 1 / 3);
});
