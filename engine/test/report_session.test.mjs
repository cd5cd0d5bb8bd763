// The report session against the fake service: fills, continuations, new
// reports, saves and their failures, the plain dictation and the limits.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { cookieFetch } from '../../tests/fake/service.mjs';
import { reportTemplates } from '../../tests/fake/report_fixtures.mjs';
import { createApiClient } from '../src/api.js';
import { dictationTemplates, offeredTemplates, findTemplate, PLAIN_DICTATION } from '../src/templates.js';
import {
  createReportSession,
  cleanBody,
  cutNewReportPhrase,
  removeVerifyMarkers,
  ReportFullError,
  PLAIN_CLEANUP,
} from '../src/report_session.js';
import { useFakeService } from './helpers.mjs';

let service;
let cookie;
useFakeService({
  started: (s) => (service = s),
  reset: () => {
    for (const route of ['dictationReports', 'dictatedReports', 'dictationTranslations']) service.heal(route);
    service.fillRejectsLanguage = false;
    service.templatePageSize = 100;
    service.savedReports.clear();
    cookie = service.signIn();
  },
});

const TEMPLATES = dictationTemplates(reportTemplates());
const byId = (id) => TEMPLATES.find((t) => t.id === id);

function newSession({ noteLanguage = null, style = 'smart' } = {}) {
  const api = createApiClient({ apiBase: service.url, fetch: cookieFetch(cookie) });
  const session = createReportSession({ api });
  session.setAccount({ language: 'eng' }, noteLanguage, style);
  return session;
}
const fills = () => service.bodies('dictationReports');

describe('dictations', () => {
  test('a first dictation names its template by voice and fills it with the rest alone', async () => {
    const session = newSession();
    const out = await session.dictate('use the CT head template, no acute findings', TEMPLATES, 'eng');
    assert.equal(out.kind, 'report');
    assert.deepEqual(out.template, { id: 'tpl_ct_head', name: 'CT head' });
    assert.equal(out.pickedBy, 'voice');
    assert.equal(out.updated, false);
    assert.equal(out.route, 'primary');
    assert.deepEqual(fills(), [{ template: byId('tpl_ct_head').body, dictation: 'no acute findings', continuing: false, language: 'eng' }]);
    assert.equal(out.report, 'report: no acute findings');
  });

  test('the next dictation continues the report; next patient starts a new one with the same template', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('No acute findings.', TEMPLATES, 'eng');
    const second = await session.dictate('Ventricles are normal.', TEMPLATES, 'eng');
    assert.equal(second.updated, true);
    assert.deepEqual(fills()[1], { template: 'report: No acute findings.', dictation: 'Ventricles are normal.', continuing: true, language: 'eng' });
    const third = await session.dictate('Next patient. Small infarct.', TEMPLATES, 'eng');
    assert.equal(third.updated, false);
    assert.deepEqual(third.template, { id: 'tpl_ct_head', name: 'CT head' });
    assert.deepEqual(fills()[2], { template: byId('tpl_ct_head').body, dictation: 'Small infarct.', continuing: false, language: 'eng' });
    assert.deepEqual(session.state.dictations, ['Small infarct.']);
  });

  test('"New patient presents with" keeps its words and continues the report', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('History of falls.', TEMPLATES, 'eng');
    await session.dictate('New patient presents with headache.', TEMPLATES, 'eng');
    assert.equal(fills()[1].continuing, true);
    assert.equal(fills()[1].dictation, 'New patient presents with headache.');
  });

  test('rules and the conversation source go with the fill; a conversation report does not continue', async () => {
    const session = newSession();
    session.reset(byId('tpl_chest'));
    await session.dictate('Lungs clear.', TEMPLATES, 'eng');
    assert.equal(fills()[0].rules, 'Keep it short.');
    session.reset(byId('tpl_soap'));
    await session.dictate('Cough for two days.', TEMPLATES, 'eng');
    await session.dictate('Plan rest.', TEMPLATES, 'eng');
    assert.equal(fills()[1].source, 'conversation');
    assert.equal(fills()[2].continuing, false);
    assert.equal(fills()[2].dictation, 'Plan rest.');
  });

  test('spoken corrections clean the dictated part before the fill', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('The mass measures 5 I mean 6 cm', TEMPLATES, 'eng');
    assert.equal(fills()[0].dictation, 'The mass measures 6 cm');
  });

  test('without a template the dictation waits, and choosing a template fills it', async () => {
    const session = newSession();
    assert.deepEqual(await session.dictate('Lungs are clear.', TEMPLATES, 'eng'), { kind: 'needs-template' });
    assert.equal(fills().length, 0);
    const out = await session.chooseTemplate(byId('tpl_chest'));
    assert.equal(out.kind, 'report');
    assert.equal(out.pickedBy, 'menu');
    assert.equal(fills()[0].dictation, 'Lungs are clear.');
  });

  test('blank input, a bare template name and an emptied part', async () => {
    const session = newSession();
    assert.deepEqual(await session.dictate('   ', TEMPLATES, 'eng'), { kind: 'nothing' });
    assert.deepEqual(await session.dictate('use the CT head template', TEMPLATES, 'eng'), { kind: 'template', template: { id: 'tpl_ct_head', name: 'CT head' } });
    assert.deepEqual(await session.dictate('scratch that', TEMPLATES, 'eng'), { kind: 'template', template: { id: 'tpl_ct_head', name: 'CT head' } });
    assert.equal(fills().length, 0);
  });

  test('a template used for the next dictation refills with everything said so far', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('No bleed.', TEMPLATES, 'eng');
    session.useTemplateNext(byId('tpl_chest'));
    assert.equal(session.replacing, true);
    const out = await session.dictate('Lungs clear.', TEMPLATES, 'eng');
    assert.equal(out.updated, true);
    assert.deepEqual(out.template, { id: 'tpl_chest', name: 'Chest X-ray' });
    assert.equal(fills()[1].dictation, 'No bleed.\n\nLungs clear.');
    assert.equal(session.replacing, false);
  });

  test('choosing a conversation template while a report exists starts empty with it', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('No bleed.', TEMPLATES, 'eng');
    const out = await session.chooseTemplate(byId('tpl_soap'));
    assert.deepEqual(out, { kind: 'template', template: { id: 'tpl_soap', name: 'SOAP note' } });
    assert.deepEqual(session.state.dictations, []);
    assert.equal(session.hasReport(), false);
    assert.equal(fills().length, 1);
  });

  test('choosing another template with dictations refills it', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('No bleed.', TEMPLATES, 'eng');
    const out = await session.chooseTemplate(byId('tpl_chest'));
    assert.equal(out.updated, true);
    assert.deepEqual(fills()[1], { template: byId('tpl_chest').body, dictation: 'No bleed.', continuing: false, rules: 'Keep it short.', language: 'eng' });
  });
});

describe('fill answers', () => {
  test('the service guard is passed on and verify markers are counted before they go', async () => {
    service.data.fillAnswer = () => ({
      report: 'FINDINGS: mass 6 cm [verify]\nIMPRESSION: lesion\t\\[verify\\]',
      changedLines: [0, 1],
      guard: { pass: false, missing: [], unexpected: [6], duplicated: [], format: false, notStated: [] },
    });
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    const out = await session.dictate('Mass 6 cm.', TEMPLATES, 'eng');
    assert.equal(out.report, 'FINDINGS: mass 6 cm\nIMPRESSION: lesion');
    assert.equal(out.verifyCount, 2);
    assert.deepEqual(out.guard, { pass: false, missing: [], unexpected: [6], duplicated: [], format: false, notStated: [] });
    assert.deepEqual(session.state.lastChangedLines, [0, 1]);
    assert.deepEqual(session.state.changedLines, [0, 1]);
  });

  test('lines the template already holds are not changed lines', async () => {
    service.data.fillAnswer = () => ({ report: 'CT HEAD\nFINDINGS: small bleed\nIMPRESSION: No acute   intracranial abnormality.' });
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('Small bleed.', TEMPLATES, 'eng');
    assert.deepEqual(session.state.changedLines, [1]);
  });

  test('a 400 to a fill with a language is retried once without it', async () => {
    service.fillRejectsLanguage = true;
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    const out = await session.dictate('No bleed.', TEMPLATES, 'eng');
    assert.equal(out.kind, 'report');
    assert.deepEqual(fills().map((b) => b.language), ['eng', undefined]);
  });

  test('a failed fill leaves the dictation out, so saying it again puts it in once', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('No bleed.', TEMPLATES, 'eng');
    service.fail('dictationReports', 502);
    await assert.rejects(session.dictate('Ventricles normal.', TEMPLATES, 'eng'));
    assert.deepEqual(session.state.dictations, ['No bleed.']);
    service.heal('dictationReports');
    await session.dictate('Ventricles normal.', TEMPLATES, 'eng');
    assert.deepEqual(session.state.dictations, ['No bleed.', 'Ventricles normal.']);
    await session.save();
    assert.deepEqual(service.bodies('dictatedReports')[0].dictations, ['No bleed.', 'Ventricles normal.']);
  });
});

describe('limits', () => {
  const cases = [
    ['a dictation over 20,000 characters', async () => {}, 'x '.repeat(10001)],
    [
      'a report grown over 20,000 characters',
      async (session) => {
        service.data.fillAnswer = () => ({ report: 'y'.repeat(20001) });
        await session.dictate('First part.', TEMPLATES, 'eng');
      },
      'Second part.',
    ],
    [
      'a 201st dictation',
      async (session) => {
        service.data.fillAnswer = () => ({ report: 'short report' });
        for (let i = 0; i < 200; i += 1) await session.dictate(`Part ${i}.`, TEMPLATES, 'eng');
      },
      'One more.',
    ],
  ];
  for (const [name, setup, text] of cases) {
    test(`${name} asks for a new report and sends nothing`, async () => {
      const session = newSession();
      session.reset(byId('tpl_ct_head'));
      await setup(session);
      const sent = fills().length;
      const dictations = session.state.dictations.slice();
      await assert.rejects(session.dictate(text, TEMPLATES, 'eng'), (error) => error instanceof ReportFullError && error.code === 'report-full' && /new report/.test(error.message));
      assert.equal(fills().length, sent);
      assert.deepEqual(session.state.dictations, dictations);
      // A new report takes dictations again.
      service.data.fillAnswer = null;
      assert.equal((await session.dictate('New report. Lungs clear.', TEMPLATES, 'eng')).kind, 'report');
    });
  }
});

describe('saves', () => {
  test('the first save creates the report and later ones update it by id', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('No bleed.', TEMPLATES, 'eng');
    assert.equal(await session.save(), 'rep_1');
    await session.dictate('Ventricles normal.', TEMPLATES, 'eng');
    assert.equal(await session.save(), 'rep_1');
    const saves = service.requests.filter((r) => r.route === 'dictatedReports');
    assert.deepEqual(saves.map((r) => [r.method, r.path]), [['POST', '/api/v2/dictated-reports'], ['PUT', '/api/v2/dictated-reports/rep_1']]);
    assert.deepEqual(saves[1].body, { title: 'CT head', report: 'continued: Ventricles normal.', dictations: ['No bleed.', 'Ventricles normal.'], templatePublicId: 'tpl_ct_head' });
  });

  test('a failed save yields none and the next save creates the report again', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('No bleed.', TEMPLATES, 'eng');
    service.fail('dictatedReports', 500);
    assert.equal(await session.save(), null);
    service.heal('dictatedReports');
    assert.equal(await session.save(), 'rep_1');
    assert.deepEqual(service.requests.filter((r) => r.route === 'dictatedReports').map((r) => r.method), ['POST', 'POST']);
  });

  test('a restart during a save yields none and keeps no id', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    await session.dictate('No bleed.', TEMPLATES, 'eng');
    service.delay('dictatedReports', 50);
    const saving = session.save();
    session.reset(byId('tpl_ct_head'));
    assert.equal(await saving, null);
    assert.equal(session.savedId, null);
  });

  test('nothing to save without a report or a dictation', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    assert.equal(await session.save(), null);
    assert.equal(service.count('dictatedReports'), 0);
  });
});

describe('plain dictation', () => {
  test('a formatter that changed only capitals and marks gives original and the default clean-up text', async () => {
    const session = newSession();
    session.reset(PLAIN_DICTATION);
    const out = await session.dictate('lungs are clear period', TEMPLATES, 'eng', ['lungs are clear period']);
    assert.equal(out.kind, 'report');
    assert.equal(out.report, 'Lungs are clear.');
    assert.equal(out.original, 'Lungs are clear.');
    assert.equal(out.cleanup, PLAIN_CLEANUP);
    assert.equal(out.guard, null);
    assert.equal(out.verifyCount, 0);
    assert.equal(out.fillMs, 0);
    assert.equal(fills().length, 0);
  });

  test('the formatter summary when numbers were written; verbatim keeps them', async () => {
    const session = newSession();
    session.reset(PLAIN_DICTATION);
    assert.equal((await session.dictate('take two tablets', TEMPLATES, 'eng')).cleanup, 'Cleaned up: "two" → 2');
    const verbatim = newSession({ style: 'verbatim' });
    verbatim.reset(PLAIN_DICTATION);
    assert.equal((await verbatim.dictate('take two tablets', TEMPLATES, 'eng')).report, 'Take two tablets');
  });

  test('naming the plain template by voice formats the rest', async () => {
    const session = newSession();
    session.reset(byId('tpl_ct_head'));
    const out = await session.dictate('use the plain dictation template. fever for fourteen days', TEMPLATES, 'eng');
    assert.equal(out.pickedBy, 'voice');
    assert.equal(out.report, 'Fever for 14 days');
    assert.equal(session.currentTemplateId(), 'plain-dictation');
  });

  test('a text unchanged by the formatter carries no clean-up', async () => {
    const session = newSession();
    session.reset(PLAIN_DICTATION);
    const out = await session.dictate('Lungs clear', TEMPLATES, 'eng');
    assert.equal(out.original, undefined);
    assert.equal(out.cleanup, undefined);
  });

  test('translation into the note language', async () => {
    service.data.translations = { 'Lungs are clear.': 'Pulmones limpios.' };
    const session = newSession({ noteLanguage: 'spa' });
    session.reset(PLAIN_DICTATION);
    const out = await session.dictate('lungs are clear period', TEMPLATES, 'eng');
    assert.equal(out.report, 'Pulmones limpios.');
    assert.equal(out.original, undefined);
    assert.deepEqual(service.bodies('dictationTranslations'), [{ text: 'Lungs are clear.', language: 'spa' }]);
  });

  test('a failed translation keeps the text; no translation when the languages agree', async () => {
    service.fail('dictationTranslations', 500);
    const session = newSession({ noteLanguage: 'spa' });
    session.reset(PLAIN_DICTATION);
    assert.equal((await session.dictate('lungs clear', TEMPLATES, 'eng')).report, 'Lungs clear');
    const same = newSession({ noteLanguage: 'eng' });
    same.reset(PLAIN_DICTATION);
    await same.dictate('lungs clear', TEMPLATES, 'eng');
    assert.equal(service.count('dictationTranslations'), 1);
  });

  test('without a dictation language the script decides', async () => {
    const session = newSession({ noteLanguage: 'cmn' });
    session.reset(PLAIN_DICTATION);
    await session.dictate('两肺清晰', TEMPLATES, 'detect');
    assert.equal(service.count('dictationTranslations'), 0);
    await session.dictate('lungs clear', TEMPLATES, 'detect');
    assert.equal(service.count('dictationTranslations'), 1);
  });
});

test('the fixtures come through the templates route page by page', async () => {
  service.data.templates = reportTemplates();
  service.templatePageSize = 2;
  const api = createApiClient({ apiBase: service.url, fetch: cookieFetch(cookie) });
  const templates = dictationTemplates(await api.templates());
  assert.deepEqual(templates.map((t) => t.id), [...TEMPLATES.map((t) => t.id)]);
  assert.deepEqual(service.requests.filter((r) => r.route === 'templates').map((r) => r.path), [
    '/api/v2/templates?limit=100&kind=dictation',
    '/api/v2/templates?limit=100&kind=dictation&cursor=2',
    '/api/v2/templates?limit=100&kind=dictation&cursor=4',
  ]);
});

describe('helpers', () => {
  test('start state of a body', () => {
    assert.equal(cleanBody('  FINDINGS: [ ]  [Normal   heart.]\nIMPRESSION:   [  ]  '), 'FINDINGS: Normal heart.\nIMPRESSION:');
  });
  const phrases = [
    ['new report, then the rest', 'New report. Lungs clear.', true, 'Lungs clear.'],
    ['start a new visit', 'start a new visit: lungs clear', true, 'lungs clear'],
    ['next patient at the end', 'next patient', true, ''],
    ['new patient presents keeps its words', 'New patient presents with cough.', false, 'New patient presents with cough.'],
    ['next study with a dash', 'Next study - normal', true, 'normal'],
  ];
  for (const [name, text, cut, rest] of phrases) {
    test(`new-report phrase: ${name}`, () => assert.deepEqual(cutNewReportPhrase(text), { cut, rest }));
  }
  test('verify markers', () => {
    assert.deepEqual(removeVerifyMarkers('a [verify] b \\[VERIFY\\] c [verified]'), { text: 'a b c [verified]', count: 2 });
  });
  test('template lists for a kind', () => {
    const clinical = offeredTemplates(TEMPLATES, 'clinical').map((t) => t.id);
    assert.deepEqual(clinical, ['tpl_soap', 'plain-dictation']);
    const onlyPlain = offeredTemplates([byId('tpl_ct_head'), PLAIN_DICTATION], 'clinical').map((t) => t.id);
    assert.deepEqual(onlyPlain, ['plain-dictation', 'tpl_ct_head']);
    assert.equal(findTemplate(TEMPLATES, 'tpl_ct_head', 'clinical').id, 'tpl_ct_head');
    assert.equal(findTemplate(TEMPLATES, 'missing', 'clinical'), null);
  });
});
