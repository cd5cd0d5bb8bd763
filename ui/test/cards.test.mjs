import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');

// Loads a card page in jsdom with a recording channel and a resize observer the
// test can fire.
async function loadCard(name, { initialState = null, failState = false } = {}) {
  const html = readFileSync(join(ui, `${name}.html`), 'utf8');
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true });
  const win = dom.window;
  const calls = [];
  const listeners = {};
  win.__MIVO__ = {
    invoke(command, args) {
      calls.push({ command, args });
      if (command.startsWith('get_')) return failState ? Promise.reject(new Error('no')) : Promise.resolve(initialState);
      return Promise.resolve(null);
    },
    listen(event, cb) {
      listeners[event] = (payload) => cb({ event, payload });
      return Promise.resolve(() => {});
    },
  };
  const observers = [];
  win.ResizeObserver = class {
    constructor(cb) {
      this.cb = cb;
      observers.push(this);
    }
    observe(target) {
      this.target = target;
    }
  };
  for (const script of win.document.querySelectorAll('script[src]')) {
    win.eval(readFileSync(join(ui, script.getAttribute('src')), 'utf8'));
  }
  await new Promise((resolve) => setTimeout(resolve, 0));
  const doc = win.document;
  const actions = () => calls.filter((c) => c.command === `${name === 'emr' ? 'emr' : 'assist'}_action`).map((c) => JSON.parse(JSON.stringify(c.args)));
  return {
    win,
    doc,
    calls,
    listeners,
    observers,
    actions,
    render: (state) => (name === 'emr' ? win.__mivoEmrCard : win.__mivoAssistCard).render(state),
    buttons: () => [...doc.querySelectorAll('#buttons button')].map((b) => b.textContent),
    click: (label) => [...doc.querySelectorAll('button')].find((b) => b.textContent === label).click(),
    text: (id) => doc.getElementById(id).textContent,
    shown: (id) => !doc.getElementById(id).hidden,
    picture: () => doc.getElementById('picture').getAttribute('data-icon'),
    // Each patient card as [label, name, line, marked bad].
    patients: () =>
      [...doc.querySelectorAll('.patient')].map((c) => [
        c.querySelector('.patient-label').textContent,
        c.querySelector('.patient-name').textContent,
        c.querySelector('.patient-line').textContent,
        c.classList.contains('bad'),
      ]),
  };
}

describe('review card', () => {
  test('fixed texts and the first state read', async () => {
    const page = await loadCard('emr', { initialState: { phase: 'choose', title: 'Which window is your EMR?' } });
    assert.equal(page.doc.title, 'MIVO Send to EMR');
    assert.match(page.doc.querySelector('.label').textContent, /^Send to EMR\s*Beta$/);
    assert.equal(page.text('title'), 'Which window is your EMR?');
    assert.ok(page.calls.some((c) => c.command === 'get_emr_state'));
    page.listeners['emr-state']({ phase: 'error', title: 'Something failed', detail: '' });
    assert.equal(page.text('title'), 'Something failed');
    assert.equal(page.shown('detail'), false);
  });

  for (const [name, options] of [['a failed state read', { failState: true }], ['a null state', { initialState: null }]]) {
    test(`${name} leaves the first title`, async () => {
      const page = await loadCard('emr', options);
      assert.equal(page.text('title'), 'Reading the EMR window…');
      assert.equal(page.picture(), 'spinner');
    });
  }

  const phases = [
    { phase: 'confirm', buttons: ['Cancel', 'Fill this chart'], actions: ['cancel', 'confirm'], head: 'cancel', picture: 'person' },
    { phase: 'approve', buttons: ['Choose another', 'Use this EMR'], actions: ['chooseOther', 'confirm'], head: 'cancel', picture: 'window' },
    { phase: 'choose', buttons: ['Cancel', 'Choose EMR window'], actions: ['close', 'chooseWait'], head: 'close', picture: 'window' },
    { phase: 'choosing', buttons: ['Cancel'], actions: ['close'], head: 'close', picture: 'window' },
    { phase: 'refused', buttons: ['Change EMR window', 'Close'], actions: ['changeApp', 'close'], head: 'close', picture: 'stop' },
    { phase: 'stop', buttons: ['Close'], actions: ['close'], head: 'close', picture: 'stop' },
    { phase: 'error', buttons: ['Close'], actions: ['close'], head: 'close', picture: 'attention' },
    { phase: 'review', buttons: ['Done'], actions: ['close'], head: 'close', picture: 'tick' },
    { phase: undefined, buttons: [], actions: [], head: 'close', picture: 'spinner' },
  ];
  for (const row of phases) {
    test(`buttons in ${row.phase ?? 'a state without phase'}`, async () => {
      const page = await loadCard('emr');
      page.render({ phase: row.phase, title: 'T' });
      assert.deepEqual(page.buttons(), row.buttons);
      if (row.buttons.length) assert.equal(page.doc.querySelector('#buttons button:last-child').classList.contains('primary'), true);
      assert.equal(page.picture(), row.picture);
      for (const label of row.buttons) page.click(label);
      page.doc.getElementById('close').click();
      assert.deepEqual(page.actions().map((a) => a.action), [...row.actions, row.head]);
      assert.ok(page.actions().every((a) => a.value === null));
    });
  }

  test('a review whose rows are all verified has no Copy button and is not partial', async () => {
    const page = await loadCard('emr');
    page.render({
      phase: 'review',
      title: 'Done',
      rows: [
        { key: 'hpi', status: 'verified', heading: 'HPI', field: 'History', detail: 'checked' },
        { key: 'plan', status: 'verified', heading: 'Plan', field: null, detail: 'checked' },
      ],
    });
    assert.equal(page.doc.querySelectorAll('.row').length, 2);
    assert.equal([...page.doc.querySelectorAll('button')].filter((b) => b.textContent === 'Copy').length, 0);
    assert.equal(page.doc.getElementById('card').classList.contains('partial'), false);
    assert.equal(page.picture(), 'tick');
    assert.deepEqual([...page.doc.querySelectorAll('.row-detail')].map((d) => d.textContent), ['→ History · checked', '→ field · checked']);
  });

  test('rows that are not verified are partial and offer Copy with their key', async () => {
    const page = await loadCard('emr');
    page.render({
      phase: 'review',
      rows: [
        { key: 'hpi', status: 'verified', heading: 'HPI', field: 'History', detail: 'checked' },
        { key: 'plan', status: 'pasted', heading: 'Plan', field: 'Plan', detail: 'not seen' },
        { key: 'meds', status: 'copy', heading: 'Medications', field: 'ignored', detail: 'Copy and paste it yourself' },
      ],
      undoHint: 'Press ⌘Z in the EMR to undo',
    });
    assert.equal(page.doc.getElementById('card').classList.contains('partial'), true);
    assert.equal(page.picture(), 'attention');
    assert.deepEqual([...page.doc.querySelectorAll('.row-icon')].map((i) => i.getAttribute('data-icon')), ['tick', 'attention', 'copy']);
    assert.deepEqual([...page.doc.querySelectorAll('.row-detail')].map((d) => d.textContent), ['→ History · checked', '→ Plan · not seen', 'Copy and paste it yourself']);
    const copies = [...page.doc.querySelectorAll('.row button')];
    assert.equal(copies.length, 2);
    copies.forEach((b) => b.click());
    assert.deepEqual(page.actions(), [{ action: 'copy', value: 'plan' }, { action: 'copy', value: 'meds' }]);
    assert.equal(page.text('hint'), 'Press ⌘Z in the EMR to undo');
  });

  const patientCases = [
    { name: 'confirm shows the chart on screen', state: { phase: 'confirm', screenPatient: { name: 'Ada Lovelace', dateOfBirth: '1815-12-10', healthCard: '1234' } }, cards: [['Chart on screen', 'Ada Lovelace', 'DOB 1815-12-10 · HCN 1234', false]] },
    { name: 'confirm without a readable patient', state: { phase: 'confirm' }, cards: [['Chart on screen', 'Not readable', 'DOB not shown', false]] },
    { name: 'stop without a screen patient shows none', state: { phase: 'stop', expectedPatient: { name: 'B' } }, cards: [] },
    {
      name: 'stop shows both, the screen one bad',
      state: { phase: 'stop', screenPatient: { name: 'Ada', dateOfBirth: null }, expectedPatient: { name: 'Grace', dateOfBirth: '1906-12-09' } },
      cards: [['Chart on screen', 'Ada', 'DOB not shown', true], ['This visit', 'Grace', 'DOB 1906-12-09', false]],
    },
    { name: 'review shows no patients', state: { phase: 'review', screenPatient: { name: 'Ada' } }, cards: [] },
  ];
  for (const row of patientCases) {
    test(`patients: ${row.name}`, async () => {
      const page = await loadCard('emr');
      page.render(row.state);
      assert.deepEqual(page.patients(), row.cards);
    });
  }

  test('state text is shown as text, never as markup', async () => {
    const page = await loadCard('emr');
    page.render({ phase: 'error', title: '<img src=x onerror=alert(1)>', detail: '<b>bold</b>', rows: [{ key: 'k', status: 'copy', heading: '<i>h</i>', detail: 'd' }] });
    assert.equal(page.doc.querySelector('#card img'), null);
    assert.equal(page.doc.querySelector('#detail b'), null);
    assert.equal(page.text('title'), '<img src=x onerror=alert(1)>');
  });

  test('the card reports its height rounded up plus 16 when it changes', async () => {
    const page = await loadCard('emr');
    const card = page.doc.getElementById('card');
    let height = 211.2;
    card.getBoundingClientRect = () => ({ height });
    page.observers[0].cb([]);
    page.observers[0].cb([]);
    height = 300;
    page.observers[0].cb([]);
    assert.deepEqual(page.actions(), [{ action: 'resize', value: '228' }, { action: 'resize', value: '316' }]);
  });
});

describe('assist card', () => {
  test('fixed texts', async () => {
    const page = await loadCard('assist');
    assert.equal(page.doc.title, 'MIVO EMR Assist');
    assert.match(page.doc.querySelector('.label').textContent, /^EMR Assist\s*Beta$/);
    page.render({ title: '' });
    assert.equal(page.text('title'), 'EMR Assist');
    assert.equal(page.picture(), 'wand');
    assert.equal(page.shown('mode'), false);
  });

  const phases = [
    { phase: 'working', buttons: ['Stop'], actions: ['stop'], head: 'stop', picture: 'spinner', hint: true },
    { phase: 'confirm', buttons: ['Not this patient', 'Fill this chart'], actions: ['cancel', 'confirm'], head: 'cancel', picture: 'person' },
    { phase: 'pick', buttons: [], actions: [], head: 'close', picture: 'wand' },
    { phase: 'closed', buttons: [], actions: [], head: 'close', picture: 'wand' },
    { phase: 'done', buttons: ['Close'], actions: ['close'], head: 'close', picture: 'tick' },
    { phase: 'stopped', buttons: ['Close'], actions: ['close'], head: 'close', picture: 'stop' },
    { phase: 'error', buttons: ['Close'], actions: ['close'], head: 'close', picture: 'attention' },
    { phase: 'stop', buttons: ['Close'], actions: ['close'], head: 'close', picture: 'attention' },
  ];
  for (const row of phases) {
    test(`buttons in ${row.phase}`, async () => {
      const page = await loadCard('assist');
      page.render({ phase: row.phase, step: 1, total: 3 });
      assert.deepEqual(page.buttons(), row.buttons);
      assert.equal(page.picture(), row.picture);
      assert.equal(page.shown('hint'), Boolean(row.hint));
      if (row.hint) assert.equal(page.text('hint'), 'Hold Esc, press Stop here or in the tray to stop at once. Save, Send and Sign are never clicked.');
      for (const label of row.buttons) page.click(label);
      page.doc.getElementById('close').click();
      assert.deepEqual(page.actions().map((a) => a.action), [...row.actions, row.head]);
    });
  }

  const progress = [
    { name: 'step 7 of 5 shows 5 of 5 and a full bar', state: { step: 7, total: 5 }, text: 'Step 5 of 5', width: '100%', learning: false },
    { name: 'step 1 of 3', state: { step: 1, total: 3 }, text: 'Step 1 of 3', width: '33%', learning: false },
    { name: 'step 2 of 3 rounds', state: { step: 2, total: 3 }, text: 'Step 2 of 3', width: '67%', learning: false },
    { name: 'without a total it is learning', state: { step: 4 }, text: 'Step 4 · learning', width: '', learning: true },
  ];
  for (const row of progress) {
    test(`progress: ${row.name}`, async () => {
      const page = await loadCard('assist');
      page.render({ phase: 'working', ...row.state });
      assert.equal(page.text('progress-text'), row.text);
      assert.equal(page.doc.getElementById('progress-fill').style.width, row.width);
      assert.equal(page.doc.getElementById('progress').classList.contains('learning'), row.learning);
      page.render({ phase: 'done' });
      assert.equal(page.shown('progress'), false);
    });
  }

  const flowCases = [
    { name: 'no mode sends run', mode: undefined, action: 'run' },
    { name: 'learn mode sends learn', mode: 'learn', action: 'learn' },
  ];
  for (const row of flowCases) {
    test(`flows: ${row.name}`, async () => {
      const page = await loadCard('assist');
      page.render({ phase: 'pick', mode: row.mode, flows: [{ id: 'referral', name: 'Referral', fields: ['reason', 'specialist'] }, { id: 'lab', name: 'Lab order', fields: [] }] });
      const flows = [...page.doc.querySelectorAll('.flow')];
      assert.deepEqual(flows.map((f) => f.querySelector('.flow-name').textContent), ['Referral', 'Lab order']);
      assert.equal(flows[0].querySelector('.flow-fields').textContent, 'reason, specialist');
      flows[0].click();
      assert.deepEqual(page.actions(), [{ action: row.action, value: 'referral' }]);
      assert.equal(page.shown('mode'), Boolean(row.mode));
    });
  }

  test('flows show only while picking', async () => {
    const page = await loadCard('assist');
    page.render({ phase: 'working', flows: [{ id: 'a', name: 'A', fields: [] }] });
    assert.equal(page.doc.querySelectorAll('.flow').length, 0);
  });

  const patientCases = [
    { name: 'confirm with a screen patient', state: { phase: 'confirm', screenPatient: { name: 'Ada', healthCard: '99' } }, cards: [['Chart on screen', 'Ada', 'DOB not shown · HCN 99', false]] },
    { name: 'confirm without one', state: { phase: 'confirm' }, cards: [] },
    { name: 'stop without a screen patient', state: { phase: 'stop' }, cards: [['Chart on screen', 'Not readable', 'DOB not shown', true]] },
    { name: 'stop with the visit patient', state: { phase: 'stop', screenPatient: { name: 'Ada' }, expectedPatient: { name: 'Grace', dateOfBirth: '1906-12-09' } }, cards: [['Chart on screen', 'Ada', 'DOB not shown', true], ['This visit', 'Grace', 'DOB 1906-12-09', false]] },
  ];
  for (const row of patientCases) {
    test(`patients: ${row.name}`, async () => {
      const page = await loadCard('assist');
      page.render(row.state);
      assert.deepEqual(page.patients(), row.cards);
    });
  }
});
