import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { KEY, TEMPLATES, hudState, visitState } from './dictation-fixtures.mjs';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
// Values made in the page's window compare by value only after leaving it.
const plain = (v) => JSON.parse(JSON.stringify(v));
// Loads the bar page in jsdom with a recording native channel. `rects` gives
// element boxes by id for the size report.
async function loadHud({ answer = null, rects = null } = {}) {
  const html = readFileSync(join(ui, 'hud.html'), 'utf8');
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true });
  const win = dom.window;
  const calls = [];
  const listeners = {};
  let answerGet;
  win.__MIVO__ = {
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      if (command === 'get_ptt_state') return new Promise((resolve) => (answerGet = () => resolve(answer)));
      return Promise.resolve(null);
    },
    listen(event, cb) {
      listeners[event] = (payload) => cb({ event, payload });
      return Promise.resolve(() => {});
    },
  };
  if (rects) {
    win.HTMLElement.prototype.getBoundingClientRect = function () {
      const r = rects[this.id] || { width: 0, height: 0 };
      return { x: 0, y: 0, top: 0, left: 0, right: r.width, bottom: r.height, width: r.width, height: r.height };
    };
  }
  for (const script of win.document.querySelectorAll('script[src]')) win.eval(readFileSync(join(ui, script.getAttribute('src')), 'utf8'));
  await new Promise((resolve) => setTimeout(resolve, 0));
  const doc = win.document;
  const $ = (id) => doc.getElementById(id);
  const visible = (el) => {
    for (let e = typeof el === 'string' ? $(el) : el; e; e = e.parentElement) if (e.hidden) return false;
    return true;
  };
  const page = {
    win,
    doc,
    $,
    calls,
    listeners,
    visible,
    answerGet: async () => {
      answerGet();
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
    render: (fields) => win.__mivoHud.render(hudState(fields)),
    // Every hud_action but the size reports, as [action, value].
    actions: () => calls.filter((c) => c.command === 'hud_action' && c.args.action !== 'menu').map((c) => [c.args.action, c.args.value]),
    sizes: () => calls.filter((c) => c.command === 'hud_action' && c.args.action === 'menu').map((c) => c.args.value),
    clear: () => calls.splice(0),
    text: (id) => $(id).textContent,
    keycaps: (id) => [...$(id).querySelectorAll('kbd')].map((k) => k.textContent),
    buttons: (container) => [...$(container).querySelectorAll('button')].filter(visible).map((b) => b.textContent),
    key: (key, options = {}, target = doc) =>
      target.dispatchEvent(new win.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options })),
    rows: (menu) => [...$(menu).querySelectorAll('.menu-row .row-name')].map((r) => r.textContent),
    close: () => win.close(),
  };
  return page;
}

function withPage(name, options, body) {
  test(name, async () => {
    const page = await loadHud(options);
    try {
      await body(page);
    } finally {
      page.close();
    }
  });
}

describe('bar state mapping', async () => {
  const page = await loadHud();
  const bar = page.win.mivoBar;
  page.close();

  test('main button by phase', () => {
    const rows = [
      ['ready', 'start'],
      ['connecting', 'done'],
      ['listening', 'done'],
      ['paused', 'resume'],
      ['writing', 'busy'],
      ['pick', null],
      ['done', null],
      ['confirm-discard', null],
    ];
    for (const [phase, action] of rows) assert.equal(bar.mainAction(phase), action, phase);
  });

  test('locks of the two switches', () => {
    const rows = [
      // phase, mode switch locked, bar switch locked
      ['ready', false, false],
      ['pick', false, false],
      ['connecting', true, false],
      ['listening', true, false],
      ['paused', true, false],
      ['writing', true, true],
      ['confirm-discard', true, true],
      ['done', false, false],
    ];
    for (const [phase, mode, barSwitch] of rows) {
      assert.equal(bar.modeLocked(phase), mode, phase);
      assert.equal(bar.barSwitchLocked(phase), barSwitch, phase);
    }
  });

  test('elapsed time adds the running part only while not paused, never negative', () => {
    const now = 1_000_000;
    const rows = [
      ['running 10 s after 5 s', { startedAt: now - 10_000, elapsedMs: 5000 }, 15_000],
      ['paused', { startedAt: now - 10_000, elapsedMs: 5000, paused: true }, 5000],
      ['not started', { startedAt: null, elapsedMs: 7000 }, 7000],
      ['a start in the future', { startedAt: now + 3000, elapsedMs: 1000 }, 1000],
      ['garbage', { startedAt: 'x', elapsedMs: 'y' }, 0],
    ];
    for (const [name, state, ms] of rows) assert.equal(bar.elapsed(state, now), ms, name);
  });

  test('pill and style switch', () => {
    const plain = { id: 'plain-dictation', name: 'Plain dictation' };
    const rows = [
      ['minimized ready', { minimized: true, phase: 'ready' }, true, false],
      ['minimized without phase', { minimized: true }, true, false],
      ['minimized while listening', { minimized: true, phase: 'listening' }, false, false],
      ['minimized on the visit bar', { minimized: true, phase: 'ready', bar: 'visit' }, false, false],
      ['plain dictation ready', { phase: 'ready', template: plain }, false, true],
      ['plain dictation listening', { phase: 'listening', template: plain }, false, false],
      ['another template', { phase: 'ready', template: { id: 'ct' } }, false, false],
    ];
    for (const [name, state, pill, style] of rows) {
      assert.equal(bar.asPill(state), pill, name);
      assert.equal(bar.styleSwitch(state), style, name);
    }
  });

  test('parts in view by phase', () => {
    const on = (v) => Object.keys(v).filter((k) => v[k]).sort();
    const rows = [
      ['ready', {}, ['chip', 'full', 'main', 'modes']],
      ['pick', {}, ['chip', 'close', 'full', 'lead', 'modes']],
      ['listening', {}, ['chip', 'clock', 'discard', 'full', 'locked', 'main', 'modes', 'pause', 'separator']],
      ['paused', {}, ['chip', 'clock', 'discard', 'done', 'full', 'locked', 'main', 'modes', 'separator']],
      ['writing', { templates: [] }, ['chip', 'full', 'locked', 'main']],
      ['done', { tone: 'ok' }, ['lead', 'timer']],
      ['done', { tone: 'error' }, ['lead']],
      ['error', { tone: 'error' }, ['close', 'lead']],
      ['error', { visible: false }, ['lead']],
      ['confirm-discard', {}, ['close', 'lead', 'locked']],
      ['edit-review', { diff: [{ text: 'a', kind: 'added' }] }, ['diff', 'lead']],
      ['edit-review', { diff: [] }, ['lead']],
    ];
    for (const [phase, fields, parts] of rows) {
      assert.deepEqual(plain(on(bar.view(hudState({ phase, ...fields })))), parts, `${phase} ${JSON.stringify(fields)}`);
    }
  });

  test('hint parts: the key label and a Space after a plus become keycaps', () => {
    const rows = [
      ['ready hint', `Hold ${KEY} to talk, or tap to start`, KEY, [['text', 'Hold '], ['key', KEY], ['text', ' to talk, or tap to start']]],
      [
        'latched hint',
        `${KEY} paste · ${KEY} + Space pause`,
        KEY,
        [['key', KEY], ['text', ' paste'], ['separator', '·'], ['key', KEY], ['separator', '+'], ['key', 'Space'], ['text', ' pause']],
      ],
      ['resume hint', `${KEY} + Space to resume`, KEY, [['key', KEY], ['separator', '+'], ['key', 'Space'], ['text', ' to resume']]],
      ['Spacebar is a word', 'Press Ctrl + Spacebar', KEY, [['text', 'Press Ctrl'], ['separator', '+'], ['text', 'Spacebar']]],
      ['Space without a plus stays text', 'Press Space to pause', KEY, [['text', 'Press Space to pause']]],
      ['a plus without blanks', 'Press Ctrl+Space now', KEY, [['text', 'Press Ctrl+'], ['key', 'Space'], ['text', ' now']]],
      ['a label holding a plus', 'Hold Ctrl+Alt+V to talk', 'Ctrl+Alt+V', [['text', 'Hold '], ['key', 'Ctrl+Alt+V'], ['text', ' to talk']]],
      ['no key label', 'Hold the key · or not', '', [['text', 'Hold the key'], ['separator', '·'], ['text', 'or not']]],
      ['language after the hint', `Release ${KEY} to paste · French`, KEY, [['text', 'Release '], ['key', KEY], ['text', ' to paste'], ['separator', '·'], ['text', 'French']]],
    ];
    for (const [name, text, key, parts] of rows) {
      assert.deepEqual(plain(bar.hintParts(text, key).map((p) => [p.type, p.text])), parts, name);
    }
  });

  test('Space pauses only while listening or paused and not typing', () => {
    const rows = [
      ['listening', false, 'pause'],
      ['paused', false, 'pause'],
      ['listening', true, null],
      ['ready', false, null],
      ['writing', false, null],
    ];
    for (const [phase, typing, word] of rows) assert.equal(bar.spaceAction(phase, typing), word, `${phase} ${typing}`);
  });
});

describe('template picker ranking and keys', async () => {
  const page = await loadHud();
  const picker = page.win.mivoPicker;
  page.close();
  const names = (list) => plain(list.map((t) => t.name));

  test('filter ranks word starts above inner matches and a matching first word first', () => {
    const templates = [{ name: 'Xray of chest' }, { name: 'Chest X-ray' }, { name: 'Abdomen' }, { name: 'Bronchitis follow-up' }];
    const rows = [
      ['ch x', ['Chest X-ray', 'Xray of chest']],
      ['', ['Xray of chest', 'Chest X-ray', 'Abdomen', 'Bronchitis follow-up']],
      ['  ,. ', ['Xray of chest', 'Chest X-ray', 'Abdomen', 'Bronchitis follow-up']],
      ['CH', ['Chest X-ray', 'Xray of chest', 'Bronchitis follow-up']],
      ['ray', ['Chest X-ray', 'Xray of chest']],
      ['knee', []],
    ];
    for (const [query, expected] of rows) assert.deepEqual(names(picker.filter(templates, query)), expected, JSON.stringify(query));
  });

  test('step moves, wraps and jumps', () => {
    const rows = [
      [-1, 0, 'ArrowDown', -1],
      [-1, 4, 'ArrowDown', 0],
      [-1, 4, 'ArrowUp', 3],
      [0, 4, 'ArrowUp', 3],
      [3, 4, 'ArrowDown', 0],
      [1, 4, 'ArrowDown', 2],
      [2, 4, 'Home', 0],
      [1, 4, 'End', 3],
      [2, 4, 'a', 2],
    ];
    for (const [active, count, key, expected] of rows) assert.equal(picker.step(active, count, key), expected, `${active} ${count} ${key}`);
  });
});

describe('dictation bar drawing', () => {
  // Each row: the state's fields and what the bar then shows.
  const phases = [
    {
      name: 'ready',
      state: {},
      title: 'Ready',
      keycaps: [KEY],
      main: ['Start', `Start (${KEY})`],
      chip: 'Pick template',
      shown: ['hud-mode', 'chip', 'open-app', 'min'],
      hidden: ['clock', 'pause', 'done', 'close', 'timer', 'meter', 'lead'],
    },
    {
      name: 'listening',
      state: { phase: 'listening', title: 'Dictating report', detail: `Release ${KEY} to paste`, elapsedMs: 5000 },
      startedAgo: 10_000,
      title: 'Dictating report',
      keycaps: [KEY],
      main: ['Done: paste the report', 'Done: paste the report'],
      chip: 'Template from your words',
      clock: '0:15',
      shown: ['clock', 'pause', 'vsep', 'meter', 'hud-mode'],
      hidden: ['done', 'close', 'open-app', 'min'],
    },
    {
      name: 'latched',
      state: { phase: 'listening', title: 'Listening', kind: 'clinical', latched: true, detail: `${KEY} paste · ${KEY} + Space pause` },
      startedAgo: 0,
      title: 'Listening',
      keycaps: [KEY, KEY, 'Space'],
      main: ['Done: paste into the chart', 'Done: paste into the chart'],
      clock: '0:00',
      shown: ['clock', 'pause'],
    },
    {
      name: 'paused',
      state: { phase: 'paused', title: 'Paused', detail: `${KEY} + Space to resume`, paused: true, elapsedMs: 65_000, template: TEMPLATES[0] },
      title: 'Paused',
      keycaps: [KEY, 'Space'],
      main: ['Resume', `Resume (${KEY})`],
      chip: 'CT head',
      clock: '1:05',
      shown: ['done', 'clock', 'meter'],
      hidden: ['pause'],
    },
    {
      name: 'writing',
      state: { phase: 'writing', title: 'Writing the report…', detail: 'CT head', template: TEMPLATES[0], byVoice: true },
      title: 'Writing the report…',
      main: ['Writing…', 'Writing…'],
      disabled: true,
      chip: 'CT head',
      shown: ['chip-tag'],
      hidden: ['clock', 'meter'],
    },
    {
      name: 'rewriting',
      state: { phase: 'writing', title: 'Rewriting the selection…', detail: 'Nothing changes until you press Replace' },
      title: 'Rewriting the selection…',
      detail: 'Nothing changes until you press Replace',
      main: ['Writing…', 'Writing…'],
      disabled: true,
    },
    {
      name: 'result',
      state: { phase: 'done', tone: 'ok', title: 'Pasted into Notes', detail: 'Cleaned up numbers.', actions: ['useOriginal', 'openReport'] },
      title: 'Pasted into Notes',
      detail: 'Cleaned up numbers.',
      buttons: ['Use original', 'Review in MIVO'],
      links: ['openReport'],
      shown: ['timer', 'lead'],
      hidden: ['close', 'main', 'hud-mode', 'chip'],
    },
    {
      name: 'copied result',
      state: { phase: 'done', tone: 'warn', title: 'Report copied', detail: 'Press ⌘V to paste it.' },
      detailWarns: true,
      shown: ['timer'],
    },
    {
      name: 'failed result',
      state: { phase: 'done', tone: 'error', title: 'x' },
      hidden: ['timer'],
    },
    {
      name: 'error',
      state: { phase: 'error', tone: 'error', title: 'Sign in to MIVO first', detail: 'Open MIVO, sign in, then try again.', actions: ['openMivo'] },
      title: 'Sign in to MIVO first',
      buttons: ['Open MIVO'],
      primary: ['openMivo'],
      close: ['dismiss', 'Close'],
      lead: 'error',
    },
    {
      name: 'hotkeys',
      state: { phase: 'hotkeys', tone: 'warn', title: 'Ctrl+Alt+R is used by another app', detail: 'Quit it, then choose Retry.', actions: ['retryHotkeys'] },
      title: 'Ctrl+Alt+R is used by another app',
      buttons: ['Retry'],
      primary: ['retryHotkeys'],
      close: ['dismiss', 'Close'],
      lead: 'warn',
    },
    {
      name: 'confirm-discard',
      state: { phase: 'confirm-discard', tone: 'warn', title: 'Discard this dictation?', actions: ['dictationDiscardConfirm', 'dictationKeep'] },
      buttons: ['Discard', 'Keep dictating'],
      danger: ['dictationDiscardConfirm'],
      close: ['dictationKeep', 'Cancel'],
    },
    {
      name: 'pick',
      state: { phase: 'pick', title: 'Choose a template', detail: `Then hold ${KEY} and dictate` },
      keycaps: [KEY],
      close: ['pickerClosed', 'Cancel'],
      lead: 'list',
      shown: ['chip', 'hud-mode'],
    },
    {
      name: 'key-off',
      state: { phase: 'key-off', tone: 'warn', title: `${KEY} can't be heard yet`, actions: ['openInputMonitoring', 'someNewWord'] },
      buttons: ['Allow Input Monitoring', 'someNewWord'],
      close: ['dismiss', 'Close'],
    },
    {
      name: 'edit-review',
      state: {
        phase: 'edit-review',
        title: 'Replace the selection?',
        detail: '1 line changed',
        actions: ['editCancel', 'editReplace'],
        diff: [
          { text: 'no ', kind: 'same' },
          { text: 'acute ', kind: 'removed' },
          { text: 'chronic ', kind: 'added' },
        ],
      },
      buttons: ['Cancel', 'Replace'],
      shown: ['diff'],
      hidden: ['close'],
    },
  ];

  for (const row of phases) {
    withPage(`${row.name}: texts, buttons and parts`, {}, async (page) => {
      const started = row.startedAgo === undefined ? {} : { startedAt: Date.now() - row.startedAgo };
      page.render({ ...row.state, ...started });
      const { $ } = page;
      if (row.title) assert.equal(page.text('title'), row.title);
      if (row.detail) assert.equal(page.text('detail'), row.detail);
      if (row.keycaps) assert.deepEqual(page.keycaps('detail'), row.keycaps);
      if (row.main) {
        assert.ok(page.visible('main'));
        assert.deepEqual([$('main').getAttribute('aria-label'), $('main').title], row.main);
        assert.equal($('main').disabled, !!row.disabled);
      }
      if (row.chip) assert.equal(page.text('chip-label'), row.chip);
      if (row.clock) assert.equal(page.text('clock-text'), row.clock);
      if (row.buttons) assert.deepEqual(page.buttons('actions'), row.buttons);
      for (const word of row.links || []) assert.equal($('actions').querySelector(`[data-action="${word}"]`).className, 'link');
      for (const word of row.primary || []) assert.match($('actions').querySelector(`[data-action="${word}"]`).className, /\bprimary\b/);
      for (const word of row.danger || []) assert.match($('actions').querySelector(`[data-action="${word}"]`).className, /\bdanger\b/);
      if (row.close) {
        assert.ok(page.visible('close'));
        assert.deepEqual([$('close').getAttribute('data-action'), $('close').title], row.close);
      }
      if (row.lead) assert.equal($('lead').getAttribute('data-icon'), row.lead);
      if (row.detailWarns !== undefined) assert.equal($('detail').classList.contains('warn'), row.detailWarns);
      for (const id of row.shown || []) assert.ok(page.visible(id), `${id} shown`);
      for (const id of row.hidden || []) assert.ok(!page.visible(id), `${id} hidden`);
    });
  }

  withPage('a locked mode switch shows only the active mode, disabled, with why', {}, (page) => {
    page.render({ phase: 'listening', kind: 'clinical' });
    const buttons = [...page.$('hud-mode').querySelectorAll('button')];
    assert.deepEqual(buttons.map((b) => [b.textContent, b.disabled, b.title]), [['Clinical', true, 'Clinical. It can’t change while you dictate.']]);
  });

  withPage('the minimized ready bar is the pill', {}, (page) => {
    page.render({ minimized: true, kind: 'clinical' });
    assert.ok(page.visible('puck') && !page.visible('hud'));
    assert.equal(page.$('puck').title, `MIVO · Clinical · Hold or tap ${KEY} to dictate`);
    assert.equal(page.$('puck-start').title, `Start (${KEY})`);
    page.render({ minimized: true, keyLabel: '' });
    assert.equal(page.$('puck').title, 'MIVO · Radiology · Hold or tap the dictation key to dictate');
    page.render({ minimized: true, phase: 'listening' });
    assert.ok(!page.visible('puck') && page.visible('hud'));
  });

  withPage('maintenance line and a hidden bar', {}, (page) => {
    page.render({ maintenance: true });
    assert.ok(page.visible('maintenance'));
    assert.equal(page.text('maintenance'), 'MIVO is under maintenance. New recordings are paused. You can finish your current recording.');
    page.render({ maintenance: false, phase: 'error', visible: false });
    assert.ok(!page.visible('maintenance'));
    assert.ok(!page.visible('close'), 'a hidden bar offers no close');
  });

  withPage('absent phase and tone take their defaults', {}, (page) => {
    page.win.__mivoHud.render({ visible: true });
    assert.equal(page.$('hud').getAttribute('data-phase'), 'connecting');
    assert.equal(page.$('hud').getAttribute('data-tone'), 'neutral');
    assert.equal(page.$('main').getAttribute('data-action'), 'start', 'the mappings read an absent phase as ready');
  });

  withPage('the countdown restarts each time the phase becomes done', {}, (page) => {
    const runs = [];
    const line = page.$('timer');
    const add = line.classList.add.bind(line.classList);
    line.classList.add = (c) => {
      runs.push(c);
      add(c);
    };
    page.render({ phase: 'done', tone: 'ok', title: 'Pasted' });
    page.render({ phase: 'done', tone: 'ok', title: 'Pasted again' });
    page.render({ phase: 'listening' });
    page.render({ phase: 'done', tone: 'ok', title: 'Pasted' });
    assert.deepEqual(runs, ['run', 'run']);
  });
});

describe('dictation bar clicks and keys', () => {
  withPage('each button sends its action word', {}, async (page) => {
    const { $ } = page;
    const rows = [
      [{}, 'main', ['main', null]],
      [{}, 'min', ['minimize', null]],
      [{}, 'open-app', ['openApp', null]],
      [{ phase: 'listening' }, 'pause', ['pause', null]],
      [{ phase: 'paused' }, 'done', ['finish', null]],
      [{ phase: 'error', tone: 'error' }, 'close', ['dismiss', null]],
      [{ phase: 'confirm-discard' }, 'close', ['dictationKeep', null]],
      [{ phase: 'pick' }, 'close', ['pickerClosed', null]],
      [{ minimized: true }, 'puck-start', ['main', null]],
      [{ minimized: true }, 'puck-mode', ['restore', null]],
    ];
    for (const [state, id, action] of rows) {
      page.render(state);
      page.clear();
      $(id).click();
      assert.deepEqual(page.actions(), [action], id);
    }
  });

  withPage('notice buttons send their words; Pick a template opens the list instead', {}, async (page) => {
    page.render({ phase: 'error', tone: 'warn', title: 'Which template?', actions: ['pickTemplate', 'openMivo', 'someNewWord'] });
    page.clear();
    for (const b of page.$('actions').querySelectorAll('button')) b.click();
    assert.deepEqual(page.actions(), [
      ['openMivo', null],
      ['someNewWord', null],
    ]);
    assert.ok(page.visible('menu'));
  });

  withPage('a press on the bar drags, a press on a control or a double press does not', {}, async (page) => {
    page.render({});
    const press = (el, detail = 1, button = 0) => el.dispatchEvent(new page.win.MouseEvent('mousedown', { bubbles: true, button, detail }));
    page.clear();
    press(page.$('title'));
    press(page.$('drow').querySelector('.grip'));
    press(page.$('main').firstChild);
    press(page.$('chip-label'));
    press(page.$('title'), 2);
    press(page.$('title'), 1, 2);
    press(page.doc.body);
    assert.deepEqual(page.actions(), [
      ['drag', null],
      ['drag', null],
    ]);
  });

  withPage('Space pauses while listening, not when repeated, typed into a field or on other phases', {}, async (page) => {
    page.render({ phase: 'listening' });
    page.clear();
    page.key(' ', { code: 'Space' });
    page.key(' ', { code: 'Space', repeat: true });
    page.key(' ', { code: 'Space' }, page.$('menu-filter'));
    page.render({ phase: 'ready' });
    page.key(' ', { code: 'Space' });
    page.render({ phase: 'paused' });
    page.key(' ', { code: 'Space' });
    assert.deepEqual(page.actions(), [
      ['pause', null],
      ['pause', null],
    ]);
  });

  withPage('the mode switch draws the new mode at once and sends setKind; a locked one does nothing', {}, async (page) => {
    page.render({ template: TEMPLATES[0] });
    page.clear();
    page.$('hud-mode').querySelector('[data-kind="clinical"]').click();
    assert.deepEqual(page.actions(), [['setKind', 'clinical']]);
    assert.equal(page.$('hud-mode').querySelector('[aria-pressed="true"]').textContent, 'Clinical');
    assert.equal(page.text('chip-label'), 'Pick template', 'no template after a switch');
    page.render({ phase: 'listening' });
    page.clear();
    page.$('hud-mode').querySelector('button').click();
    assert.deepEqual(page.actions(), []);
  });

  withPage('the level meter rests unless listening and weighs the history', {}, async (page) => {
    const heights = () => [...page.$('meter').querySelectorAll('i')].map((i) => i.style.height);
    page.render({ phase: 'listening' });
    const hud = page.win.__mivoHud;
    for (const v of [0.2, 0.4, 0.6, 0.8, 1, 2, 'loud']) hud.level(v);
    // history (oldest first) 0.2 0.4 0.6 0.8 1 1 0; bar i shows history[(i + 3) % 7]
    // times its weight: 0.8 x 0.55, 1 x 0.75, 1 x 0.9, 0 x 1, 0.2 x 0.9, 0.4 x 0.75, 0.6 x 0.55
    assert.deepEqual(heights(), ['9px', '13px', '15px', '4px', '6px', '8px', '8px']);
    page.render({ phase: 'paused' });
    assert.deepEqual(heights(), Array(7).fill('4px'));
  });
});

describe('template list and picker', () => {
  const withTemplates = { templates: [...TEMPLATES, { id: 'xray', name: 'Xray of chest', kind: 'radiology' }, { id: 'any', name: 'Generic' }] };

  withPage('the chip opens the mode’s templates, then the other mode’s, and a row picks', {}, async (page) => {
    page.render({ ...withTemplates, template: TEMPLATES[1], canOpen: true });
    page.$('chip').click();
    assert.ok(page.visible('menu'));
    assert.equal(page.text('menu-title'), 'Report template');
    assert.deepEqual(page.rows('menu-items'), ['CT head', 'Chest X-ray', 'Xray of chest', 'Generic', 'SOAP note']);
    assert.deepEqual([...page.$('menu-items').querySelectorAll('.menu-group')].map((g) => g.textContent), ['Other templates']);
    assert.equal(page.$('menu-items').querySelector('[aria-selected="true"]').getAttribute('data-id'), 'chest');
    assert.ok(!page.visible('menu-search') && !page.visible('menu-keys'), 'no filter without the keyboard');
    assert.equal(page.text('open-label'), 'Open last report in MIVO');
    assert.ok(page.visible('open-last') && page.visible('menu-sep'));
    page.clear();
    page.$('open-last').click();
    page.$('menu-items').querySelector('[data-id="soap"]').click();
    assert.deepEqual(page.actions(), [
      ['openReport', null],
      ['setTemplate', 'soap'],
    ]);
    assert.ok(!page.visible('menu'));
  });

  withPage('empty lists say so per mode', {}, async (page) => {
    page.render({ templates: [], kind: 'clinical' });
    page.win.__mivoHud.setMenu(true);
    assert.equal(page.text('menu-items'), 'No clinical templates yet. Add one in MIVO.');
    assert.equal(page.text('menu-title'), 'Clinical template');
    page.render({ templates: [] });
    assert.equal(page.text('menu-items'), 'No report templates yet. Add one in MIVO.');
  });

  withPage('rows of a running dictation: discard, no open-last; a visit switch when both bars are offered', {}, async (page) => {
    page.render({ phase: 'listening', canOpen: true, bars: true });
    page.$('chip').click();
    assert.ok(page.visible('discard-rec') && !page.visible('open-last') && page.visible('to-visit'));
    page.clear();
    page.$('discard-rec').click();
    assert.deepEqual(page.actions(), [['discardRecording', null]]);
    page.render({ phase: 'writing', bars: true });
    page.$('chip').click();
    assert.ok(!page.visible('to-visit'), 'writing cannot become a visit');
    page.clear();
    page.render({ phase: 'ready', bars: true });
    page.$('to-visit').click();
    assert.deepEqual(page.actions(), [['setBar', 'visit']]);
    assert.ok(!page.visible('menu'));
  });

  withPage('the picker: filter, keys, pick', {}, async (page) => {
    page.render({ ...withTemplates, template: TEMPLATES[0] });
    page.clear();
    page.listeners['ptt-picker'](true);
    const filter = page.$('menu-filter');
    assert.ok(page.visible('menu') && page.visible('menu-search') && page.visible('menu-keys'));
    assert.equal(page.doc.activeElement, filter);
    assert.equal(filter.placeholder, 'Type to filter templates');
    assert.equal(page.text('menu-keys'), '↑↓ move · Enter choose · Esc close');
    assert.equal(page.$('menu-items').querySelector('.active').getAttribute('data-id'), 'ct-head', 'the current template is highlighted');
    filter.value = 'ch x';
    filter.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    assert.deepEqual(page.rows('menu-items'), ['Chest X-ray', 'Xray of chest']);
    page.key('ArrowDown', {}, filter);
    page.key(' ', { code: 'Space' }, filter);
    page.key('Enter', {}, filter);
    assert.deepEqual(page.actions(), [['setTemplate', 'xray']]);
    assert.ok(!page.visible('menu'));
  });

  withPage('the picker: Escape clears the filter first, then closes', {}, async (page) => {
    page.render(withTemplates);
    page.listeners['ptt-picker'](true);
    const filter = page.$('menu-filter');
    filter.value = 'zzz';
    filter.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    assert.equal(page.text('menu-items'), 'No template matches.');
    page.clear();
    page.key('Escape', {}, filter);
    assert.equal(filter.value, '');
    assert.equal(page.rows('menu-items').length, 5);
    page.key('Escape', {}, filter);
    assert.deepEqual(page.actions(), [['pickerClosed', null]]);
    assert.ok(!page.visible('menu'));
  });

  const endings = [
    ['window blur', (page) => page.win.dispatchEvent(new page.win.Event('blur')), [['pickerBlur', null]], false],
    ['a click on the chip', (page) => page.$('chip').click(), [['pickerCollapse', null]], false],
    ['opening the microphone list', (page) => page.win.__mivoHud.setMicMenu(true), [['pickerCollapse', null], ['micPreview', 'true']], false],
    ['ptt-picker false', (page) => page.listeners['ptt-picker'](false), [], false],
    ['a hidden bar', (page) => page.render({ visible: false }), [], false],
    ['the visit bar', (page) => page.render({ bar: 'visit', phase: 'setup' }), [], false],
  ];
  for (const [name, end, actions] of endings) {
    withPage(`the picker ends on ${name}`, {}, async (page) => {
      page.render({ ...withTemplates, microphones: [{ id: 'a', label: 'A' }, { id: 'b', label: 'B' }] });
      page.listeners['ptt-picker'](true);
      page.clear();
      end(page);
      assert.deepEqual(page.actions(), actions);
      assert.ok(!page.visible('menu-search'));
      assert.ok(!page.visible('menu'));
    });
  }
});

describe('microphone and style chips', () => {
  const mics = { microphones: [{ id: 'usb', label: 'USB Mic' }, { id: 'yeti', label: 'Yeti' }], micDefault: 'Built-in Microphone' };

  withPage('the microphone list: preview on, a choice drawn at once, preview off', {}, async (page) => {
    page.render({ ...mics, microphone: 'yeti' });
    assert.ok(page.visible('mic-chip'));
    assert.equal(page.$('mic-chip').title, 'Microphone: Yeti');
    page.clear();
    page.$('mic-chip').click();
    assert.deepEqual(page.rows('mmenu-items'), ['Default microphone (Built-in Microphone)', 'USB Mic', 'Yeti']);
    assert.equal(page.$('mmenu-items').querySelector('[aria-selected="true"] .mic-meter') !== null, true, 'the chosen row has a meter');
    page.$('mmenu-items').querySelector('[data-id=""]').click();
    assert.ok(page.visible('mmenu'), 'the list stays open after a choice');
    assert.equal(page.$('mmenu-items').querySelector('[aria-selected="true"]').getAttribute('data-id'), '');
    page.$('mic-chip').click();
    assert.deepEqual(page.actions(), [
      ['micPreview', 'true'],
      ['setMicrophone', ''],
      ['micPreview', 'false'],
    ]);
  });

  withPage('the microphone chip locks while dictating and its list closes', {}, async (page) => {
    page.render({ ...mics, microphone: 'usb' });
    page.$('mic-chip').click();
    page.clear();
    page.render({ ...mics, microphone: 'usb', phase: 'listening' });
    assert.equal(page.$('mic-chip').disabled, true);
    assert.equal(page.$('mic-chip').title, 'Microphone: USB Mic. It can’t change while you dictate.');
    assert.ok(!page.visible('mmenu'));
    assert.deepEqual(page.actions(), [['micPreview', 'false']]);
    page.render({ microphones: [{ id: 'one', label: 'One' }] });
    assert.ok(!page.visible('mic-chip'), 'one microphone needs no chip');
  });

  withPage('plain dictation: the style chip, the chip text, the cut hint and a drawn choice', {}, async (page) => {
    page.render({ template: { id: 'plain-dictation', name: 'Dictation', kind: 'radiology' } });
    assert.ok(page.visible('style-chip'));
    assert.equal(page.text('style-label'), 'Smart');
    assert.equal(page.text('chip-label'), 'Plain dictation');
    assert.equal(page.text('detail'), `Hold ${KEY} to talk`);
    page.clear();
    page.$('style-chip').click();
    assert.deepEqual(
      [...page.$('smenu-items').querySelectorAll('.menu-row')].map((r) => [r.querySelector('.row-name').textContent, r.querySelector('.row-hint').textContent]),
      [
        ['Smart', 'Cleans up numbers, units and filler words'],
        ['Word for word', 'Types exactly what was said'],
      ],
    );
    page.$('smenu-items').querySelector('[data-style="verbatim"]').click();
    assert.equal(page.text('style-label'), 'Word for word');
    assert.deepEqual(page.actions(), [['setStyle', 'verbatim']]);
    page.render({ phase: 'listening', template: { id: 'plain-dictation', name: 'Dictation' } });
    assert.ok(!page.visible('style-chip'));
  });
});

describe('size report', () => {
  const rects = { hud: { width: 760, height: 52 }, puck: { width: 96, height: 44 }, menu: { width: 330, height: 200.4 }, mmenu: { width: 800, height: 100 } };

  withPage('the size is sent only when it changes, with menus above the bar', { rects }, async (page) => {
    page.render({});
    page.render({});
    page.win.__mivoHud.setMenu(true);
    page.win.__mivoHud.setMenu(false);
    page.render({ minimized: true });
    assert.deepEqual(page.sizes(), ['76,76,784', '285,76,784', '76,76,784', '68,68,120']);
  });

  withPage('the widest open menu sets the width', { rects }, async (page) => {
    page.render({ microphones: [{ id: 'a', label: 'A' }, { id: 'b', label: 'B' }] });
    page.win.__mivoHud.setMicMenu(true);
    assert.equal(page.sizes().at(-1), '184,76,824');
    page.listeners['ptt-menu-side']('below');
    assert.ok(page.$('stack').classList.contains('below'));
  });
});

describe('first state and events', () => {
  withPage('the page marks its platform first, then loads its styles and four scripts in order', {}, async (page) => {
    assert.equal(page.doc.title, 'MIVO dictation');
    assert.deepEqual(
      [...page.doc.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
      ['mivo-tokens.css', 'hud.css'],
    );
    assert.deepEqual(
      [...page.doc.querySelectorAll('script')].map((s) => s.getAttribute('src')),
      ['tray-hint.js', 'hud-picker.js', 'bar-state.js', 'visit-audio.js', 'hud.js'],
    );
    assert.deepEqual(Object.keys(page.win.__mivoHud).sort(), ['level', 'micLevel', 'render', 'setMenu', 'setMenuSide', 'setMicMenu', 'setVisitMenu', 'startPicking']);
    assert.equal(page.calls[0].command, 'get_ptt_state');
  });

  withPage('the hud of get_ptt_state is drawn at load', { answer: { hud: hudState({ title: 'From the answer' }) } }, async (page) => {
    await page.answerGet();
    assert.equal(page.text('title'), 'From the answer');
  });

  withPage('an event that came first is not replaced by the older answer', { answer: { hud: hudState({ title: 'Old' }) } }, async (page) => {
    page.listeners['ptt-hud'](hudState({ title: 'New' }));
    await page.answerGet();
    assert.equal(page.text('title'), 'New');
  });

  withPage('a failed or empty answer leaves the bar alone', { answer: null }, async (page) => {
    await page.answerGet();
    assert.equal(page.$('hud').hidden, true);
  });
});

describe('visit bar', () => {
  const visitPhases = [
    {
      phase: 'setup',
      chips: ['Template', 'SOAP', 'Yeti Stereo', 'Note: French'],
      buttons: ['Start'],
      close: ['visitClose', 'Close'],
      clicks: [['.start', ['visitStart', null]]],
    },
    {
      phase: 'starting',
      title: 'Starting…',
      detail: 'Opening the microphone',
      meter: true,
    },
    {
      phase: 'recording',
      title: 'Recording visit',
      detail: 'SOAP',
      meter: true,
      clock: '1:00',
      visit: { elapsedMs: 55_000 },
      runningAgo: 5000,
      buttons: ['', 'Stop'],
      close: ['visitDiscard', 'Discard recording'],
      clicks: [
        ['[data-action="visitPause"]', ['visitPause', null]],
        ['[data-action="visitStop"]', ['visitStop', null]],
        ['[data-action="visitDiscard"]', ['visitDiscard', null]],
      ],
    },
    {
      phase: 'paused',
      title: 'Paused',
      clock: '0:42',
      meter: true,
      visit: { elapsedMs: 42_000, paused: true },
      clicks: [['[data-action="visitResume"]', ['visitResume', null]]],
    },
    { phase: 'saving', title: 'Saving the last recording…', spinner: true, close: null },
    { phase: 'uploading', title: 'Uploading the recording…', spinner: true, close: ['visitClose', 'Hide'] },
    { phase: 'writing', title: 'Note is being written…', spinner: true, close: ['visitClose', 'Hide'] },
    { phase: 'waiting', tone: 'warn', title: 'Waiting for the connection…', icon: 'warn', close: ['visitClose', 'Close'] },
    {
      phase: 'confirm-discard',
      tone: 'warn',
      title: 'Discard this recording?',
      actions: ['visitDiscardConfirm', 'visitKeep'],
      buttons: ['Discard', 'Keep recording'],
      icon: 'warn',
      close: null,
      clicks: [['[data-action="visitKeep"]', ['visitKeep', null]]],
    },
    { phase: 'check', tone: 'warn', title: 'Note ready · 1 value to check', actions: ['reviewVisit'], buttons: ['Review in MIVO'], icon: 'warn' },
    { phase: 'error', tone: 'error', title: 'The recording stopped', actions: ['openMivo'], buttons: ['Open MIVO'], icon: 'error' },
    { phase: 'error', tone: 'neutral', title: 'The note is taking longer than usual', icon: 'warn' },
    {
      phase: 'pasted',
      tone: 'ok',
      title: 'Note pasted',
      actions: ['reviewVisit', 'pasteNote'],
      buttons: ['Review in MIVO', 'Paste at cursor'],
      icon: 'check',
      clicks: [['[data-action="pasteNote"]', ['pasteNote', null]]],
    },
    { phase: 'emr', tone: 'ok', title: 'Insert the note into the EMR?', actions: ['insertEmr'], buttons: ['Insert into EMR'], icon: 'check' },
    { phase: 'ready', tone: 'warn', title: 'Note ready', icon: 'warn' },
  ];

  for (const row of visitPhases) {
    withPage(`visit ${row.phase} (${row.tone || 'neutral'}): row and clicks`, {}, async (page) => {
      page.render({
        bar: 'visit',
        phase: row.phase,
        tone: row.tone || 'neutral',
        title: row.title || '',
        detail: row.detail || '',
        actions: row.actions || [],
        visit: visitState({ ...row.visit, ...(row.runningAgo === undefined ? {} : { runningSince: Date.now() - row.runningAgo }) }),
      });
      const vrow = page.$('vrow');
      assert.ok(page.visible('vrow') && !page.visible('drow'));
      if (row.title) assert.equal(vrow.querySelector('.title').textContent, row.title);
      if (row.detail) assert.equal(vrow.querySelector('.detail').textContent, row.detail);
      if (row.chips) assert.deepEqual([...vrow.querySelectorAll('.vchip')].map((c) => c.textContent), ['', ...row.chips.slice(1)]);
      assert.equal(vrow.querySelector('.meter') !== null, !!row.meter, 'meter');
      assert.equal(vrow.querySelector('[data-icon="spinner"]') !== null, !!row.spinner, 'spinner');
      if (row.icon) assert.equal(vrow.querySelector('.lead').getAttribute('data-icon'), row.icon);
      if (row.clock) assert.equal(vrow.querySelector('.clock-text').textContent, row.clock);
      if (row.buttons) assert.deepEqual([...vrow.querySelectorAll('button:not(.close):not(.vchip)')].map((b) => b.textContent), row.buttons);
      if (row.close !== undefined) {
        const close = vrow.querySelector('.close');
        assert.deepEqual(close && [close.getAttribute('data-action'), close.title], row.close);
      }
      for (const [selector, action] of row.clicks || []) {
        page.clear();
        page.$('vrow').querySelector(selector).click();
        assert.deepEqual(page.actions(), [action], selector);
      }
    });
  }

  withPage('Start is disabled while the set-up is loaded but not signed in', {}, async (page) => {
    const start = () => page.$('vrow').querySelector('.start');
    page.render({ bar: 'visit', phase: 'setup', visit: visitState({ loaded: true, signedIn: false }) });
    assert.equal(start().disabled, true);
    page.render({ bar: 'visit', phase: 'setup', visit: visitState({ loaded: false, signedIn: false }) });
    assert.equal(start().disabled, false);
  });

  withPage('chip texts and tooltips of the set-up row', {}, async (page) => {
    const chips = () => [...page.$('vrow').querySelectorAll('.vchip')].map((c) => [c.textContent, c.title]);
    page.render({ bar: 'visit', phase: 'setup', visit: visitState({ template: null, microphone: null, noteLanguage: null, audio: 'phone' }) });
    assert.deepEqual(chips(), [
      ['Phone', 'Visit type: Phone visit'],
      ['Template', 'Note template'],
      ['Default mic', 'Microphone: Default microphone'],
      ['Note language', 'Note language'],
    ]);
    const shortNames = [
      ['MacBook Pro Microphone (built-in)', 'MacBook Pro'],
      ['Yeti Stereo Microphone', 'Yeti Stereo'],
      ['USB mic (Default)', 'USB'],
      ['Microphone', 'Microphone'],
      ['Jabra Speak', 'Jabra Speak'],
    ];
    for (const [label, short] of shortNames) {
      page.render({ bar: 'visit', phase: 'setup', visit: visitState({ microphones: [{ id: 'x', label }], microphone: 'x' }) });
      assert.deepEqual(chips()[2], [short, `Microphone: ${label}`], label);
    }
  });

  withPage('head line: the switch, the label, the hint and the consent check', {}, async (page) => {
    const { $ } = page;
    page.render({ bar: 'visit', phase: 'setup', wide: true, bars: true, visit: visitState({ audio: 'virtual' }) });
    assert.ok(page.visible('bar-head') && page.visible('seg') && $('seg').parentElement === $('bar-head'));
    assert.equal(page.text('bar-hint'), 'Ask for consent out loud on the call');
    assert.ok(page.visible('consent') && !page.visible('bar-label'));
    page.clear();
    $('consent').click();
    assert.equal($('consent').getAttribute('aria-checked'), 'true', 'drawn at once');
    $('seg').querySelector('[data-bar="dictation"]').click();
    assert.deepEqual(page.actions(), [
      ['visitConsent', 'true'],
      ['setBar', 'dictation'],
    ]);

    page.render({ bar: 'visit', phase: 'recording', wide: true, bars: true, visit: visitState({ locked: true, consented: true }) });
    assert.ok([...$('seg').querySelectorAll('button')].every((b) => b.disabled));
    assert.ok(page.visible('consent') && !page.visible('bar-hint'), 'no remote hint in person or while recording');
    page.clear();
    $('consent').click();
    assert.deepEqual(page.actions(), [['visitConsent', 'false']]);

    page.render({ bar: 'visit', phase: 'writing', wide: true, bars: false, visit: visitState() });
    assert.ok(page.visible('bar-label') && !page.visible('seg') && !page.visible('consent'));

    page.render({ phase: 'listening', wide: true, bars: true });
    assert.ok(page.visible('seg') && $('seg').parentElement === $('drow'), 'in the dictation row');
    assert.equal(page.text('bar-hint'), 'Dictate at your cursor, pasted when you stop');
    page.clear();
    $('seg').querySelector('[data-bar="visit"]').click();
    assert.deepEqual(page.actions(), [['setBar', 'visit']]);
    page.render({ phase: 'writing', wide: true, bars: true });
    assert.ok(!page.visible('seg'), 'writing locks the switch');
    page.render({ phase: 'ready', wide: false, bars: true });
    assert.ok(!page.visible('bar-head') && !page.visible('seg'));
  });

  withPage('visit lists: templates by group, microphones, note languages', {}, async (page) => {
    const setup = (fields = {}) => page.render({ bar: 'visit', phase: 'setup', visit: visitState(fields) });
    const open = (name) => page.$('vrow').querySelector(`.vchip[data-menu="${name}"]`).click();
    setup();
    open('template');
    assert.equal(page.text('vmenu-title'), 'Note template');
    assert.deepEqual([...page.$('vmenu-items').querySelectorAll('.menu-group')].map((g) => g.textContent), [
      'Favorites',
      'Default Templates',
      'Custom Templates',
      'Templates',
    ]);
    assert.deepEqual(page.rows('vmenu-items'), ['SOAP', 'History and physical', 'My consult', 'Shared one']);
    page.clear();
    page.$('vmenu-items').querySelector('[data-value="mine"]').click();
    assert.deepEqual(page.actions(), [['visitTemplate', 'mine']]);
    assert.ok(!page.visible('vmenu'));

    open('mic');
    assert.deepEqual(page.rows('vmenu-items'), ['Default microphone', 'MacBook Pro Microphone (built-in)', 'Yeti Stereo Microphone']);
    page.clear();
    page.$('vmenu-items').querySelector('.menu-row').click();
    assert.deepEqual(page.actions(), [['visitMicrophone', '']]);

    open('language');
    assert.equal(page.text('vmenu-hint'), 'The language MIVO writes the note in. What is said is detected automatically.');
    page.clear();
    page.$('vmenu-items').querySelector('[data-value="1"]').click();
    assert.deepEqual(page.actions(), [['visitNoteLanguage', '1']]);

    open('mic');
    setup();
    assert.ok(page.visible('vmenu'), 'a new set-up state keeps the list');
    page.key('Escape');
    assert.ok(!page.visible('vmenu'), 'Escape closes it');
    open('mic');
    page.render({ bar: 'visit', phase: 'starting', visit: visitState() });
    assert.ok(!page.visible('vmenu'), 'leaving the set-up closes it');
  });

  withPage('visit types: the list, a virtual visit without call audio keeps it open on the reason', {}, async (page) => {
    page.render({ bar: 'visit', phase: 'setup', visit: visitState({ audioSupport: 'permission' }) });
    page.$('vrow').querySelector('.vchip[data-menu="audio"]').click();
    assert.equal(page.text('vmenu-title'), 'Visit type');
    assert.deepEqual(
      [...page.$('vmenu-items').querySelectorAll('.menu-row')].map((r) => [r.querySelector('.row-name').textContent, r.getAttribute('aria-selected')]),
      [
        ['In person', 'true'],
        ['Virtual visit', 'false'],
        ['Phone visit', 'false'],
      ],
    );
    page.clear();
    page.$('vmenu-items').querySelector('[data-value="virtual"]').click();
    assert.ok(page.visible('vmenu'), 'kept open');
    assert.equal(page.$('vmenu-items').querySelector('.note-title').textContent, 'Allow call audio');
    page.$('vmenu-items').querySelector('[data-action="visitAudioAllow"]').click();
    page.$('vmenu-items').querySelector('[data-value="phone"]').click();
    assert.ok(!page.visible('vmenu'), 'another type closes it');
    assert.deepEqual(page.actions(), [
      ['visitAudio', 'virtual'],
      ['visitAudioAllow', null],
      ['visitAudio', 'phone'],
    ]);
  });

  withPage('a recording virtual visit whose call audio failed says so in amber', {}, async (page) => {
    page.render({ bar: 'visit', phase: 'recording', title: 'Recording visit', detail: 'SOAP', visit: visitState({ audio: 'virtual', audioNotice: 'failed' }) });
    const detail = page.$('vrow').querySelector('.detail');
    assert.equal(detail.textContent, 'Call audio stopped: recording your microphone');
    assert.ok(detail.classList.contains('warn'));
    page.render({ bar: 'visit', phase: 'recording', title: 'Recording visit', detail: 'SOAP', visit: visitState({ audio: 'phone', locale: 'pt-BR' }) });
    assert.equal(page.$('vrow').querySelector('.detail').textContent, 'Consulta por telefone · SOAP');
  });

  withPage('the visit meter mirrors the level while recording and the clock counts', {}, async (page) => {
    page.render({ bar: 'visit', phase: 'recording', visit: visitState({ runningSince: Date.now() - 3000 }) });
    page.win.__mivoHud.level(1);
    const heights = [...page.$('vrow').querySelectorAll('.meter i')].map((i) => i.style.height);
    assert.deepEqual(heights, ['4px', '4px', '4px', '16px', '4px', '4px', '4px'], 'the newest value in the middle');
    assert.equal(page.$('vrow').querySelector('.clock-text').textContent, '0:03');
  });
});

describe('visit words in six languages', async () => {
  const page = await loadHud();
  const audio = page.win.mivoVisitAudio;
  page.close();
  const englishKeys = Object.keys(audio.STRINGS.en);

  test('every language carries every key, translated', () => {
    assert.deepEqual(plain(Object.keys(audio.STRINGS).sort()), ['en', 'es', 'fr', 'ja', 'pt', 'zh']);
    for (const lang of Object.keys(audio.STRINGS)) {
      assert.deepEqual(plain(Object.keys(audio.STRINGS[lang]).sort()), plain([...englishKeys].sort()), lang);
      for (const key of englishKeys) assert.ok(typeof audio.STRINGS[lang][key] === 'string' && audio.STRINGS[lang][key].trim(), `${lang}.${key}`);
      if (lang !== 'en') assert.notEqual(audio.STRINGS[lang].virtualHint, audio.STRINGS.en.virtualHint, lang);
    }
  });

  test('locale to language, with fallbacks', () => {
    const rows = [
      ['pt-BR', 'pt'],
      ['fr_CA', 'fr'],
      ['ZH-hans', 'zh'],
      ['ja', 'ja'],
      ['de-DE', 'en'],
      [null, 'en'],
      ['', 'en'],
      ['constructor', 'en'],
    ];
    for (const [locale, lang] of rows) assert.equal(audio.lang(locale), lang, String(locale));
    assert.equal(audio.text('noticeFailed', 'de'), 'Call audio stopped: recording your microphone');
    assert.equal(audio.text('noSuchKey', 'fr'), 'noSuchKey');
    assert.equal(audio.text('allow', 'es-MX'), 'Permitir');
  });

  test('detail and warning by type, phase and call-audio notice', () => {
    const rows = [
      ['in person records', { audio: 'inPerson' }, 'recording', 'SOAP', 'SOAP', false],
      ['phone records', { audio: 'phone' }, 'recording', 'SOAP', 'Phone visit · SOAP', false],
      ['phone without detail', { audio: 'phone' }, 'paused', '', 'Phone visit', false],
      ['virtual, permission', { audio: 'virtual', audioNotice: 'permission' }, 'recording', 'SOAP', 'Call audio off: allow Screen Recording', true],
      ['virtual, old macOS', { audio: 'virtual', audioNotice: 'old-macos' }, 'paused', 'SOAP', 'Call audio needs macOS 13', true],
      ['virtual, unsupported', { audio: 'virtual', audioNotice: 'unsupported' }, 'recording', 'SOAP', 'Call audio stopped: recording your microphone', true],
      ['virtual notice while starting', { audio: 'virtual', audioNotice: 'failed' }, 'starting', 'Opening', 'Virtual visit · Opening', false],
      ['virtual fine', { audio: 'virtual' }, 'recording', 'SOAP', 'Virtual visit · SOAP', false],
      ['unknown type counts as in person', { audio: 'zoom' }, 'recording', 'SOAP', 'SOAP', false],
      ['not a live phase', { audio: 'phone' }, 'writing', 'SOAP', 'SOAP', false],
      ['French phone', { audio: 'phone', locale: 'fr' }, 'recording', 'SOAP', 'Visite téléphonique · SOAP', false],
    ];
    for (const [name, visit, phase, given, detail, warns] of rows) {
      assert.equal(audio.detail(visit, phase, given), detail, name);
      assert.equal(audio.warns(visit, phase), warns, name);
    }
  });

  test('the type list’s note and which choice keeps it open', () => {
    const rows = [
      ['permission', { audio: 'virtual', audioSupport: 'permission' }, ['Allow call audio', 'Allow'], true],
      ['old macOS', { audio: 'virtual', audioSupport: 'old-macos' }, [null, null], true],
      ['unsupported', { audio: 'virtual', audioSupport: 'unsupported' }, [null, null], true],
      ['ready', { audio: 'virtual', audioSupport: 'ready' }, null, false],
      ['not reported', { audio: 'virtual', audioSupport: null }, null, false],
      ['in person', { audio: 'inPerson', audioSupport: 'permission' }, null, true],
    ];
    for (const [name, visit, note, keepsOpen] of rows) {
      const menu = audio.menu(visit);
      assert.deepEqual(plain(menu.note && [menu.note.title, menu.note.allow]), note, name);
      assert.equal(menu.items.find((i) => i.value === 'virtual').keepsOpen, keepsOpen, name);
    }
    assert.equal(audio.menu({ audioSupport: 'unsupported' }, 'virtual').note.text, audio.STRINGS.en.unsupported, 'a choice drawn at once');
    assert.equal(audio.consentHint({ consent: true, audio: 'phone', locale: 'ja-JP' }, 'setup'), '通話中に口頭で同意を得てください');
    assert.equal(audio.consentHint({ consent: true, audio: 'inPerson' }, 'setup'), '');
    assert.equal(audio.consentHint({ consent: true, audio: 'phone' }, 'recording'), '');
    assert.deepEqual(plain(audio.chip({ audio: 'inPerson' })), { type: 'inPerson', label: '', title: 'Visit type: In person' });
  });
});
