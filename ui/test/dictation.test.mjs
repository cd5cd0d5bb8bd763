import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { appState, pttState } from './dictation-fixtures.mjs';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');

// Loads the guide in jsdom with a scripted native channel. save_settings answers
// a state holding the saved settings, or refuses with `refuse`.
async function loadGuide({ state = appState(), ptt = pttState(), refuse = null, fail = false } = {}) {
  const html = readFileSync(join(ui, 'dictation.html'), 'utf8');
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true });
  const win = dom.window;
  const calls = [];
  const listeners = {};
  const page = { state, ptt, refuse, fail, intervals: [] };
  win.setInterval = (fn, ms) => page.intervals.push({ fn, ms });
  win.__MIVO__ = {
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args || {})) });
      if (page.fail && command.startsWith('get_')) return Promise.reject(new Error('down'));
      if (command === 'get_state') return Promise.resolve(JSON.parse(JSON.stringify(page.state)));
      if (command === 'get_ptt_state') return Promise.resolve(JSON.parse(JSON.stringify(page.ptt)));
      if (command === 'save_settings') {
        if (page.refuse) return Promise.reject(page.refuse);
        page.state = { ...page.state, settings: args.settings };
        return Promise.resolve(JSON.parse(JSON.stringify(page.state)));
      }
      return Promise.resolve(null);
    },
    listen(event, cb) {
      listeners[event] = () => cb({ event, payload: null });
      return Promise.resolve(() => {});
    },
  };
  win.eval(readFileSync(join(ui, 'tray-hint.js'), 'utf8'));
  win.eval(readFileSync(join(ui, 'card-ipc.js'), 'utf8'));
  win.eval(readFileSync(join(ui, 'dictation.js'), 'utf8'));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  await settle();
  await settle();
  const doc = win.document;
  const $ = (id) => doc.getElementById(id);
  const visible = (id) => {
    for (let e = typeof id === 'string' ? $(id) : id; e; e = e.parentElement) if (e.hidden) return false;
    return true;
  };
  return Object.assign(page, {
    win,
    doc,
    $,
    calls,
    listeners,
    visible,
    settle: async () => {
      await settle();
      await settle();
      await settle();
    },
    text: (id) => $(id).textContent,
    toast: () => (visible('toast') ? $('toast-text').textContent : null),
    saved: () => calls.filter((c) => c.command === 'save_settings').map((c) => c.args.settings.dictation),
    hudActions: () => calls.filter((c) => c.command === 'hud_action').map((c) => [c.args.action, c.args.value]),
    options: (id) => [...$(id).querySelectorAll('option')].map((o) => [o.value, o.textContent]),
    choose: (id, value) => {
      $(id).value = value;
      $(id).dispatchEvent(new win.Event('change', { bubbles: true }));
    },
    press: (fields) => $('custom-key-field').dispatchEvent(new win.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...fields })),
    close: () => win.close(),
  });
}

function withGuide(name, options, body) {
  test(name, async () => {
    const page = await loadGuide(options);
    try {
      await body(page);
    } finally {
      await page.settle();
      page.close();
    }
  });
}

describe('dictation guide: drawing', () => {
  withGuide('loads both answers and draws the fixed texts and key labels', {}, async (page) => {
    assert.deepEqual(
      page.calls.slice(0, 2).map((c) => c.command),
      ['get_state', 'get_ptt_state'],
    );
    assert.equal(page.doc.title, 'Radiology dictation');
    assert.equal(page.doc.querySelector('h1').textContent, 'Radiology dictation');
    assert.equal(page.doc.querySelector('.lead').textContent, 'Dictate in any app. MIVO fills your report template and pastes the report where your cursor is.');
    const labels = [...page.doc.querySelectorAll('.key-label')].map((k) => k.textContent);
    assert.ok(labels.length >= 2 && labels.every((l) => l === 'Right Alt'), String(labels));
    assert.deepEqual([...page.doc.querySelectorAll('.box-key-label')].map((k) => k.textContent), ['Ctrl+Alt+H']);
    assert.equal(typeof page.win.__mivoGuide.render, 'function');
  });

  withGuide('off macOS the permission step is left out and the others are numbered from one', {}, async (page) => {
    assert.ok(!page.visible('step-access'));
    assert.deepEqual(
      ['step-mic', 'step-templates'].map((id) => page.$(id).querySelector('.step-n').textContent),
      ['1', '2'],
    );
  });

  const micRows = [
    ['ok', 'On', true, null],
    ['permission', 'Blocked', false, 'Try again'],
    ['none', 'No microphone', false, 'Allow microphone'],
    [null, 'Needed', false, 'Allow microphone'],
  ];
  for (const [mic, pill, done, button] of micRows) {
    withGuide(`microphone ${mic}`, { ptt: pttState({ mic }) }, async (page) => {
      assert.equal(page.text('mic-state'), pill);
      assert.equal(page.$('step-mic').getAttribute('data-done'), String(done));
      assert.equal(page.visible('mic-check'), button !== null);
      if (button) assert.equal(page.text('mic-check'), button);
    });
  }

  const account = (fields) => ({ known: true, signedIn: true, enabled: true, templates: [], language: null, id: null, ...fields });
  const templateRows = [
    ['signed out', account({ signedIn: false }), 'Sign in', 'Sign in to MIVO in the MIVO window. Your dictation templates are the ones you made in MIVO.', true],
    ['unknown account', account({ known: false }), 'Sign in', 'Sign in to MIVO in the MIVO window. Your dictation templates are the ones you made in MIVO.', true],
    ['not on', account({ enabled: false }), 'Not on', 'Radiology dictation is not on for this account yet.', true],
    ['no templates', account({}), 'No templates', 'Add one in MIVO: New visit › Voice to Text Dictation › Dictate into a report template.', true],
    ['one template', account({ templates: [{ id: 'a', name: 'CT head' }] }), '1 template', 'Say the name to pick one: CT head.', false],
    [
      'three templates',
      account({ templates: [{ id: 'a', name: 'CT head' }, { id: 'b', name: 'Chest X-ray' }, { id: 'c', name: 'Knee MRI' }] }),
      '3 templates',
      'Say the name to pick one: CT head, Chest X-ray, Knee MRI.',
      false,
    ],
  ];
  for (const [name, acc, pill, text, button] of templateRows) {
    withGuide(`templates: ${name}`, { ptt: pttState({ account: acc }) }, async (page) => {
      assert.equal(page.text('templates-state'), pill);
      assert.equal(page.text('templates-text'), text);
      assert.equal(page.visible('open-mivo'), button);
    });
  }

  withGuide('only the first step still to do leads', { ptt: pttState({ mic: 'permission', account: account({ enabled: false }) }) }, async (page) => {
    assert.ok(page.$('mic-check').classList.contains('primary'));
    assert.ok(!page.$('open-mivo').classList.contains('primary'));
    page.ptt = pttState({ mic: 'ok', account: account({ enabled: false }) });
    page.listeners['mivo-settings']();
    await page.settle();
    assert.ok(!page.visible('mic-check'));
    assert.ok(page.$('open-mivo').classList.contains('primary'), 'after a refresh on mivo-settings');
  });

  const macRows = [
    // name, fields, step pill, access pill, input row shown, input pill, input hint
    ['all granted', {}, 'On', 'On', true, 'On', 'Newer macOS versions also need this to hear the key.'],
    ['no accessibility', { accessibility: false }, 'Needed', 'Needed', true, 'On', null],
    [
      'input monitoring off but the key is heard',
      { inputMonitoring: false, keyWatch: true },
      'Needed',
      'On',
      true,
      'Off',
      'The key works without it on this Mac. If holding Right ⌥ does nothing, turn it on.',
    ],
    ['input monitoring missing', { inputMonitoring: false, keyWatch: false }, 'Needed', 'On', true, 'Needed', 'Newer macOS versions also need this to hear the key.'],
    ['a key combination needs no input monitoring', { inputMonitoring: false, keyIsModifier: false }, 'On', 'On', false, null, null],
  ];
  for (const [name, fields, step, access, inputShown, input, hint] of macRows) {
    withGuide(
      `macOS permissions: ${name}`,
      { state: appState('macos'), ptt: pttState({ platform: 'macos', keyLabel: 'Right ⌥', ...fields }) },
      async (page) => {
        assert.ok(page.visible('step-access'));
        assert.equal(page.text('access-state'), step);
        assert.equal(page.text('perm-access-state'), access);
        assert.equal(page.visible('perm-input'), inputShown);
        if (input) assert.equal(page.text('perm-input-state'), input);
        if (hint) assert.equal(page.text('perm-input-hint'), hint);
        assert.equal(page.visible('perm-access-open'), access !== 'On' && step !== 'On');
      },
    );
  }

  withGuide('macOS permission buttons', { state: appState('macos'), ptt: pttState({ platform: 'macos', accessibility: false, inputMonitoring: false, keyWatch: false }) }, async (page) => {
    assert.ok(page.$('perm-access-open').classList.contains('primary'), 'the permission step leads');
    assert.equal(page.$('step-mic').querySelector('.step-n').textContent, '2');
    page.$('perm-access-open').click();
    page.$('perm-input-open').click();
    page.$('mic-check').click();
    await page.settle();
    const commands = page.calls.map((c) => c.command).filter((c) => !c.startsWith('get_'));
    assert.deepEqual(commands.filter((c) => c !== 'hud_action'), ['request_accessibility', 'open_accessibility_settings']);
    assert.deepEqual(page.hudActions(), [
      ['openInputMonitoring', null],
      ['micCheck', null],
    ]);
  });

  withGuide('a failed refresh leaves the page as it was', {}, async (page) => {
    page.fail = true;
    page.ptt = pttState({ mic: 'permission' });
    page.listeners['mivo-settings']();
    await page.settle();
    assert.equal(page.text('mic-state'), 'On');
  });

  withGuide('the timer refreshes, except while the custom key field has the keyboard', {}, async (page) => {
    assert.deepEqual(page.intervals.map((i) => i.ms), [3000]);
    const count = () => page.calls.filter((c) => c.command === 'get_state').length;
    const before = count();
    page.intervals[0].fn();
    assert.equal(count(), before + 1);
    page.choose('key-choice', 'other');
    page.intervals[0].fn();
    assert.equal(count(), before + 1);
  });
});

describe('dictation guide: key, mode and language', () => {
  withGuide('Linux keys, the stored key by its native label, and a choice saved', { ptt: pttState({ hotkey: 'RightShift', keyLabel: 'Right Shift' }) }, async (page) => {
    assert.deepEqual(page.options('key-choice'), [
      ['RightOption', 'Right Alt'],
      ['RightControl', 'Right Ctrl'],
      ['Control+Alt+Space', 'Ctrl+Alt+Space'],
      ['RightShift', 'Right Shift'],
      ['other', 'Other combination…'],
    ]);
    assert.equal(page.$('key-choice').value, 'RightShift');
    page.choose('key-choice', 'RightControl');
    await page.settle();
    assert.deepEqual(page.saved().map((d) => d.hotkey), ['RightControl']);
    assert.equal(page.saved()[0].hudHotkey, 'Control+Alt+H', 'the other dictation members go back as they were');
    assert.equal(page.toast(), 'Dictation key: Right Ctrl');
  });

  const keyLists = [
    [
      'macos',
      [
        ['RightOption', 'Right ⌥ Option'],
        ['RightCommand', 'Right ⌘ Command'],
        ['RightControl', 'Right ⌃ Control'],
        ['Control+Alt+Space', '⌃⌥Space'],
        ['Control+Shift+KeyK', '⌃⇧K'],
        ['other', 'Other combination…'],
      ],
    ],
    [
      'windows',
      [
        ['RightControl', 'Right Ctrl'],
        ['Control+Alt+Space', 'Ctrl+Alt+Space'],
        ['Control+Shift+KeyK', 'Ctrl+Shift+K'],
        ['other', 'Other combination…'],
      ],
    ],
  ];
  for (const [platform, options] of keyLists) {
    withGuide(
      `the ${platform} key list labels a stored combination from its text`,
      { state: appState(platform, { hotkey: 'Control+Shift+KeyK' }), ptt: pttState({ platform, hotkey: undefined, keyLabel: '' }) },
      async (page) => {
        assert.deepEqual(page.options('key-choice'), options);
      },
    );
  }

  withGuide('a refused key shows the refusal and the stored key again', { refuse: 'Ctrl+Alt+Space is used by another app' }, async (page) => {
    page.choose('key-choice', 'Control+Alt+Space');
    await page.settle();
    assert.equal(page.toast(), 'Ctrl+Alt+Space is used by another app');
    assert.equal(page.$('key-choice').value, 'RightOption');
  });

  const combinations = [
    ['Control, Shift and K', { code: 'KeyK', key: 'k', ctrlKey: true, shiftKey: true }, 'Control+Shift+K', 'Dictation key: Ctrl+Shift+K'],
    ['Control, Alt and Space', { code: 'Space', key: ' ', ctrlKey: true, altKey: true }, 'Control+Alt+Space', 'Dictation key: Ctrl+Alt+Space'],
    ['all four with a digit', { code: 'Digit7', key: '7', ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }, 'Control+Alt+Shift+Super+7', 'Dictation key: Ctrl+Alt+Shift+Super+7'],
    ['F5 alone', { code: 'F5', key: 'F5' }, 'F5', 'Dictation key: F5'],
    ['Control and K', { code: 'KeyK', key: 'k', ctrlKey: true }, null, 'Use at least two modifier keys, e.g. Ctrl+Alt'],
    ['a comma', { code: 'Comma', key: ',', ctrlKey: true, altKey: true }, null, 'Use a letter, digit, Space or F-key'],
    ['a lone modifier', { code: 'ShiftLeft', key: 'Shift', shiftKey: true }, null, null],
  ];
  for (const [name, keys, saved, toast] of combinations) {
    withGuide(`other combination: ${name}`, {}, async (page) => {
      page.choose('key-choice', 'other');
      assert.ok(page.visible('custom-key'));
      assert.equal(page.$('custom-key-field').value, 'Press keys…');
      page.press(keys);
      await page.settle();
      assert.deepEqual(page.saved().map((d) => d.hotkey), saved ? [saved] : []);
      assert.equal(page.toast(), toast);
      assert.equal(page.visible('custom-key'), !saved);
    });
  }

  withGuide('on macOS the two-modifier hint names Option', { state: appState('macos'), ptt: pttState({ platform: 'macos' }) }, async (page) => {
    page.choose('key-choice', 'other');
    page.press({ code: 'KeyK', key: 'k', ctrlKey: true });
    assert.equal(page.toast(), 'Use at least two modifier keys, e.g. Ctrl+Option');
  });

  withGuide('Escape closes the combination field without saving', {}, async (page) => {
    page.choose('key-choice', 'other');
    page.press({ code: 'Escape', key: 'Escape' });
    assert.ok(!page.visible('custom-key'));
    assert.equal(page.$('key-choice').value, 'RightOption');
    assert.deepEqual(page.saved(), []);
  });

  withGuide('key mode', { ptt: pttState({ mode: 'toggle' }) }, async (page) => {
    const radio = (value) => page.doc.querySelector(`input[name="key-mode"][value="${value}"]`);
    assert.equal(radio('toggle').checked, true);
    radio('hold').checked = true;
    radio('hold').dispatchEvent(new page.win.Event('change', { bubbles: true }));
    await page.settle();
    assert.deepEqual(page.saved().map((d) => d.mode), ['hold']);
    assert.equal(page.toast(), 'Hold to talk');
    radio('toggle').checked = true;
    radio('toggle').dispatchEvent(new page.win.Event('change', { bubbles: true }));
    await page.settle();
    assert.equal(page.toast(), 'Press to start and stop');
  });

  withGuide('dictation language: the account’s language named first, a change sent to the bar', {}, async (page) => {
    assert.deepEqual(page.options('language-choice'), [
      ['account', 'Same as my MIVO account (French)'],
      ['detect', 'Auto-detect (switches between languages)'],
      ['eng', 'English'],
      ['cmn', 'Mandarin (普通话)'],
      ['por', 'Portuguese (Português)'],
      ['spa', 'Spanish (Español)'],
      ['fra', 'French (Français)'],
      ['jap', 'Japanese (日本語)'],
    ]);
    const reads = page.calls.length;
    page.choose('language-choice', 'spa');
    await page.settle();
    assert.deepEqual(page.hudActions(), [['setLanguage', 'spa']]);
    assert.deepEqual(page.saved(), [], 'not a settings save');
    assert.ok(page.calls.slice(reads).some((c) => c.command === 'get_ptt_state'), 'read again');
    assert.equal(page.toast(), 'Dictation language: Spanish (Español)');
  });

  const accountLanguages = [
    [null, 'English'],
    ['en', 'English'],
    ['pt-BR', 'Portuguese'],
    ['cmn', 'Mandarin'],
    ['xx', 'English'],
  ];
  for (const [language, name] of accountLanguages) {
    withGuide(`the account language ${language} reads ${name}`, { ptt: pttState({ account: { known: true, signedIn: true, enabled: true, templates: [], language } }) }, async (page) => {
      assert.equal(page.options('language-choice')[0][1], `Same as my MIVO account (${name})`);
    });
  }

  withGuide('a stored language outside the list is kept as a choice', { ptt: pttState({ language: 'deu' }) }, async (page) => {
    assert.deepEqual(page.options('language-choice').at(-1), ['deu', 'deu']);
    assert.equal(page.$('language-choice').value, 'deu');
  });
});
