import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');

function baseState(overrides = {}) {
  return {
    settings: {
      version: 1,
      environment: 'production',
      hotkeys: { open: 'Control+Alt+R', paste: 'Control+Alt+V' },
      sectionMode: false,
      stripSectionHeadings: true,
      noteTtlMinutes: 30,
      restoreDelayMs: 600,
      onboarded: true,
      trayHintShown: false,
      dictation: { hotkey: 'RightOption', mode: 'hold', hudHotkey: 'Control+Alt+H', language: 'account', barMinimized: false },
      emr: { enabled: false, hotkey: 'Control+Alt+E', emr: 'accuro', approved: [{ account: 'a', app: 'x', name: 'X', host: null, browser: false }] },
      ...(overrides.settings || {}),
    },
    version: '0.2.53',
    platform: 'linux',
    accessibility: true,
    hasNote: false,
    openLabel: 'Ctrl+Alt+R',
    pasteLabel: 'Ctrl+Alt+V',
    configPath: '/home/u/.config/ai.mivo.desktop/settings.json',
    commandLine: '"/opt/mivo-desktop/mivo-desktop" --new-visit',
    ...Object.fromEntries(Object.entries(overrides).filter(([k]) => k !== 'settings')),
  };
}

// Loads the settings page in jsdom with a scripted native channel. save_settings
// answers the saved settings inside a fresh state, or refuses with `refuse`.
const HOSTS = { serviceDomain: 'mivo.test', webApp: 'app.mivo.test', stagingWebApp: 'staging.mivo.test' };

async function loadPage({ state = baseState(), ptt = null, refuse = null, userAgent = 'Mozilla/5.0 (X11; Linux x86_64)', hosts = HOSTS } = {}) {
  const html = readFileSync(join(ui, 'index.html'), 'utf8');
  const dom = new JSDOM(html, {
    runScripts: 'outside-only',
    pretendToBeVisual: true,
    beforeParse(w) {
      Object.defineProperty(w.navigator, 'userAgent', { value: userAgent });
    },
  });
  const win = dom.window;
  const calls = [];
  const page = { state, refuse, intervals: [] };
  win.setInterval = (fn, ms) => {
    page.intervals.push({ fn, ms });
    return page.intervals.length;
  };
  win.__MIVO__ = {
    invoke(command, args) {
      calls.push({ command, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      if (command === 'get_state') return Promise.resolve(JSON.parse(JSON.stringify(page.state)));
      if (command === 'get_ptt_state') return ptt ? Promise.resolve(ptt) : Promise.reject(new Error('not ready'));
      if (command === 'save_settings') {
        if (page.refuse) return Promise.reject(page.refuse);
        page.state = { ...page.state, settings: args.settings };
        return Promise.resolve(JSON.parse(JSON.stringify(page.state)));
      }
      return Promise.resolve(null);
    },
  };
  if (hosts) win.__mivoHosts = hosts;
  for (const script of win.document.querySelectorAll('script[src]')) {
    win.eval(readFileSync(join(ui, script.getAttribute('src')), 'utf8'));
  }
  await settle();
  const doc = win.document;
  return {
    win,
    doc,
    calls,
    page,
    saves: () => calls.filter((c) => c.command === 'save_settings').map((c) => c.args.settings),
    toast: () => (doc.getElementById('toast').hidden ? null : doc.getElementById('toast-text').textContent),
    toastMark: () => doc.getElementById('toast-mark').textContent,
    $: (id) => doc.getElementById(id),
  };
}

function settle() {
  return new Promise((resolve) => setTimeout(resolve, 5));
}

function press(p, box, init) {
  box.dispatchEvent(new p.win.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
}

describe('hotkey recorder', () => {
  const rows = [
    { name: 'F5 alone is accepted', key: { code: 'F5', key: 'F5' }, saved: 'F5', toast: 'Hotkey set to F5' },
    { name: 'F12 with Shift', key: { code: 'F12', key: 'F12', shiftKey: true }, saved: 'Shift+F12', toast: 'Hotkey set to Shift+F12' },
    { name: 'Control with V is refused', key: { code: 'KeyV', key: 'v', ctrlKey: true }, toast: 'Use at least two modifier keys, e.g. Ctrl+Alt' },
    { name: 'a bare letter is refused', key: { code: 'KeyQ', key: 'q' }, toast: 'Use at least two modifier keys, e.g. Ctrl+Alt' },
    { name: 'Control Alt 7 on macOS', mac: true, key: { code: 'Digit7', key: '7', ctrlKey: true, altKey: true }, saved: 'Control+Alt+7', toast: 'Hotkey set to ⌃⌥7' },
    { name: 'Control Alt 7 elsewhere', key: { code: 'Digit7', key: '7', ctrlKey: true, altKey: true }, saved: 'Control+Alt+7', toast: 'Hotkey set to Ctrl+Alt+7' },
    { name: 'modifiers in their order, Command as Super', key: { code: 'KeyK', key: 'k', metaKey: true, shiftKey: true, ctrlKey: true }, saved: 'Control+Shift+Super+K', toast: 'Hotkey set to Ctrl+Shift+Super+K' },
    { name: 'Super shows as Win on Windows', platform: 'windows', key: { code: 'KeyK', key: 'k', metaKey: true, ctrlKey: true }, saved: 'Control+Super+K', toast: 'Hotkey set to Ctrl+Win+K' },
    { name: 'a punctuation key is refused', key: { code: 'Slash', key: '/', ctrlKey: true, altKey: true }, toast: 'Use a letter, digit or F-key' },
    { name: 'a lone modifier is ignored', key: { code: 'ShiftLeft', key: 'Shift', shiftKey: true }, recording: true },
    { name: 'Escape ends recording', key: { code: 'Escape', key: 'Escape' }, recording: false },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const p = await loadPage({ state: baseState(row.mac ? { platform: 'macos' } : row.platform ? { platform: row.platform } : {}) });
      const box = p.$('hk-paste');
      box.focus();
      assert.equal(box.value, 'Press keys…');
      assert.ok(box.classList.contains('recording'));
      press(p, box, row.key);
      await settle();
      const saves = p.saves();
      if (row.saved) {
        assert.equal(saves.length, 1);
        assert.equal(saves[0].hotkeys.paste, row.saved);
        assert.equal(saves[0].hotkeys.open, 'Control+Alt+R');
        assert.equal(p.doc.activeElement === box, false, 'recording ended');
      } else {
        assert.equal(saves.length, 0, 'nothing saved');
      }
      assert.equal(p.toast(), row.toast ?? null);
      if (row.toast) assert.equal(p.toastMark(), row.saved ? '✓' : '!', 'a refused key is marked as an error');
      if (row.recording !== undefined) assert.equal(box.classList.contains('recording'), row.recording);
      if (row.recording === false) assert.equal(box.value, 'Ctrl+Alt+V');
    });
  }

  test('the dictation bar key goes into dictation, copied whole', async () => {
    const p = await loadPage({ ptt: { account: { enabled: true }, keyLabel: 'Right ⌥' } });
    assert.equal(p.$('hk-hud-row').hidden, false);
    const box = p.$('hk-hud');
    box.focus();
    press(p, box, { code: 'KeyJ', key: 'j', ctrlKey: true, altKey: true });
    await settle();
    const [saved] = p.saves();
    assert.deepEqual(saved.dictation, { ...baseState().settings.dictation, hudHotkey: 'Control+Alt+J' });
  });
});

describe('settings page', () => {
  test('a stored lifetime of 45 adds a choice and selects it', async () => {
    const p = await loadPage({ state: baseState({ settings: { noteTtlMinutes: 45 } }) });
    const select = p.$('note-ttl');
    assert.deepEqual([...select.options].map((o) => o.textContent), ['10 minutes', '30 minutes', '1 hour', '2 hours', '45 minutes']);
    assert.equal(select.value, '45');
    // Choosing a listed value drops the extra choice once the answer comes back.
    select.value = '60';
    select.dispatchEvent(new p.win.Event('change'));
    await settle();
    assert.equal(p.saves()[0].noteTtlMinutes, 60);
    assert.equal(select.options.length, 4);
    assert.equal(p.toast(), 'Saved');
  });

  test('a change sends the whole settings with only that field replaced', async () => {
    const p = await loadPage();
    assert.equal(p.$('emr-emr').disabled, true);
    p.$('emr-enabled').checked = true;
    p.$('emr-enabled').dispatchEvent(new p.win.Event('change'));
    await settle();
    const expected = baseState().settings;
    expected.emr = { ...expected.emr, enabled: true };
    assert.deepEqual(p.saves(), [expected]);
    assert.equal(p.toast(), 'Send to EMR on');
    assert.equal(p.$('emr-emr').disabled, false);
    assert.equal(p.$('emr-emr').value, 'accuro');

    // Turning it off disables the choice and keeps its value.
    p.$('emr-enabled').checked = false;
    p.$('emr-enabled').dispatchEvent(new p.win.Event('change'));
    await settle();
    assert.equal(p.$('emr-emr').disabled, true);
    assert.equal(p.$('emr-emr').value, 'accuro');
    assert.equal(p.toast(), 'Send to EMR off');
  });

  test('a refusal shows its text and the earlier state again', async () => {
    const p = await loadPage({ state: baseState({ settings: { sectionMode: true } }) });
    p.page.refuse = 'Control+Alt+R is used by another app. Pick another one.';
    const box = p.$('hk-open');
    box.focus();
    press(p, box, { code: 'KeyR', key: 'r', ctrlKey: true, altKey: true, shiftKey: true });
    await settle();
    assert.equal(p.toast(), 'Control+Alt+R is used by another app. Pick another one.');
    assert.equal(p.toastMark(), '!');
    assert.ok(p.$('toast').classList.contains('error'));
    assert.equal(box.value, 'Ctrl+Alt+R');

    p.page.refuse = new Error('could not write the settings file');
    p.$('section-mode').checked = false;
    p.$('section-mode').dispatchEvent(new p.win.Event('change'));
    await settle();
    assert.equal(p.$('section-mode').checked, true);
    assert.equal(p.$('strip-headings').disabled, false);
    assert.equal(p.toast(), 'could not write the settings file');

    // The next notice that reports success has its check mark back.
    p.page.refuse = null;
    p.$('section-mode').checked = false;
    p.$('section-mode').dispatchEvent(new p.win.Event('change'));
    await settle();
    assert.equal(p.toast(), 'Section mode off');
    assert.equal(p.toastMark(), '✓');
    assert.ok(!p.$('toast').classList.contains('error'));
  });

  test('restore defaults, environment and the section switches', async () => {
    const p = await loadPage({ state: baseState({ settings: { hotkeys: { open: 'F6', paste: 'F7' }, dictation: { ...baseState().settings.dictation, hudHotkey: 'F8' } } }) });
    p.$('restore-hotkeys').click();
    await settle();
    let saved = p.saves().at(-1);
    assert.deepEqual(saved.hotkeys, { open: 'Control+Alt+R', paste: 'Control+Alt+V' });
    assert.equal(saved.dictation.hudHotkey, 'Control+Alt+H');
    assert.equal(saved.dictation.language, 'account');
    assert.equal(p.toast(), 'Default hotkeys restored');

    const staging = p.doc.querySelector('input[name="environment"][value="staging"]');
    staging.checked = true;
    staging.dispatchEvent(new p.win.Event('change'));
    await settle();
    assert.equal(p.saves().at(-1).environment, 'staging');
    assert.equal(p.toast(), 'Switched to staging');

    assert.equal(p.$('strip-headings').disabled, true, 'disabled while section mode is off');
    p.$('section-mode').checked = true;
    p.$('section-mode').dispatchEvent(new p.win.Event('change'));
    await settle();
    assert.equal(p.toast(), 'Section mode on');
    assert.equal(p.$('strip-headings').disabled, false);
  });

  test('the permission notice and "I turned it on"', async () => {
    const granted = await loadPage({ state: baseState({ platform: 'macos', accessibility: true }) });
    assert.equal(granted.$('permission').hidden, true);
    granted.$('access-on').click();
    await settle();
    assert.equal(granted.toast(), 'Access is on. You are ready.');

    const missing = await loadPage({ state: baseState({ platform: 'macos', accessibility: false }) });
    assert.equal(missing.$('permission').hidden, false);
    missing.$('allow-access').click();
    await settle();
    assert.deepEqual(missing.calls.filter((c) => c.command.includes('accessibility')).map((c) => c.command), ['request_accessibility', 'open_accessibility_settings']);
    missing.$('access-on').click();
    await settle();
    assert.equal(missing.toast(), 'Not on yet. Turn on MIVO Desktop in the list.');

    const linux = await loadPage({ state: baseState({ platform: 'linux', accessibility: false }) });
    assert.equal(linux.$('permission').hidden, true);
    assert.equal(linux.$('install-mac').hidden, true);
  });

  test('dictation parts follow the account and stay hidden when the call fails', async () => {
    const failed = await loadPage();
    assert.equal(failed.$('radiology').hidden, true);
    assert.equal(failed.$('hk-hud-row').hidden, true);
    const on = await loadPage({ ptt: { account: { enabled: true }, keyLabel: 'Right ⌥' } });
    assert.equal(on.$('radiology').hidden, false);
    assert.equal(on.$('ptt-label').textContent, 'Right ⌥');
    on.$('dictation-guide').click();
    await settle();
    assert.deepEqual(on.calls.at(-1), { command: 'hud_action', args: { action: 'guide', value: null } });
  });

  test('reads the state again on focus and on the timer, but not while recording', async () => {
    const p = await loadPage();
    const reads = () => p.calls.filter((c) => c.command === 'get_state').length;
    assert.equal(reads(), 1);
    const timer = p.page.intervals.find((i) => i.ms === 3000);
    assert.ok(timer, 'a 3 s refresh timer');
    p.page.state = baseState({ settings: { sectionMode: true } });
    timer.fn();
    await settle();
    assert.equal(reads(), 2);
    assert.equal(p.$('section-mode').checked, true);
    p.$('hk-open').focus();
    timer.fn();
    await settle();
    assert.equal(reads(), 2, 'a hotkey being recorded is not disturbed');
    assert.equal(p.$('hk-open').value, 'Press keys…');
    p.$('hk-open').blur();
    p.win.dispatchEvent(new p.win.Event('focus'));
    await settle();
    assert.equal(reads(), 3);
  });

  test('the footer, labels and the platform marker', async () => {
    const p = await loadPage({ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', state: baseState({ platform: 'macos', openLabel: '⌃⌥R' }) });
    assert.equal(p.doc.documentElement.getAttribute('data-os'), 'mac');
    assert.equal(p.$('footer').textContent, 'Version 0.2.53 · Settings file: /home/u/.config/ai.mivo.desktop/settings.json');
    assert.equal(p.$('open-label').textContent, '⌃⌥R');
    assert.equal(p.$('emr-label').textContent, '⌃⌥E');
    const linux = await loadPage();
    assert.equal(linux.doc.documentElement.getAttribute('data-os'), 'linux');
    assert.equal(linux.$('emr-label').textContent, 'Ctrl+Alt+E');
    linux.$('new-visit').click();
    await settle();
    assert.deepEqual(linux.calls.at(-1), { command: 'open_mivo', args: { newVisit: true } });
    const windows = await loadPage({ userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', state: baseState({ platform: 'windows' }) });
    assert.equal(windows.doc.documentElement.getAttribute('data-os'), 'windows');
  });

  test('every page with the design tokens marks its platform first, and Linux gets the desktop font', () => {
    const pages = readdirSync(ui).filter((f) => f.endsWith('.html'));
    const tokened = pages.filter((f) => readFileSync(join(ui, f), 'utf8').includes('href="mivo-tokens.css"'));
    assert.deepEqual(tokened.sort(), ['assist.html', 'dictation.html', 'emr.html', 'hud.html', 'index.html', 'status.html']);
    for (const f of tokened) {
      const html = readFileSync(join(ui, f), 'utf8');
      const marker = html.indexOf('<script src="tray-hint.js"></script>');
      assert.ok(marker >= 0 && marker < html.indexOf('href="mivo-tokens.css"'), `${f} marks its platform before its styles`);
    }
    const tokens = readFileSync(join(ui, 'mivo-tokens.css'), 'utf8');
    assert.match(tokens, /:root\[data-os="linux"\] \{ --mivo-font: system-ui, sans-serif; \}/);
    assert.match(tokens, /--mivo-font: -apple-system, BlinkMacSystemFont, "Segoe UI"/, 'the other systems keep their list');
  });

  test('the environments name the build hosts and Linux shows its own command line', async () => {
    const p = await loadPage();
    assert.equal(p.$('host-production').textContent, 'app.mivo.test');
    assert.equal(p.$('host-staging').textContent, 'staging.mivo.test');
    assert.equal(p.$('command-line').textContent, '"/opt/mivo-desktop/mivo-desktop" --new-visit');
    const css = readFileSync(join(ui, 'style.css'), 'utf8');
    // Each system's command line is shown only on that system.
    assert.match(css, /:root:not\(\[data-os="linux"\]\) \.linux-only \{ display: none/);
    assert.match(css, /:root:not\(\[data-os="windows"\]\) \.windows-only \{ display: none/);
    assert.ok(p.$('command-line').closest('dt').classList.contains('linux-only'));
    assert.ok([...p.doc.querySelectorAll('dt.windows-only code')].some((c) => c.textContent.includes('.exe')));
    assert.doesNotMatch(p.doc.body.innerHTML, /mivo\.ai/, 'no fixed service host in the page');
  });
});

describe('toast', () => {
  test('hides 2600 ms after the last notice', async () => {
    const p = await loadPage();
    const timers = [];
    p.win.setTimeout = (fn, ms) => {
      timers.push({ fn, ms });
      return timers.length;
    };
    p.win.clearTimeout = (id) => {
      timers[id - 1].fn = null;
    };
    p.$('emr-emr').value = 'oscar';
    p.$('emr-emr').dispatchEvent(new p.win.Event('change'));
    await new Promise((r) => setImmediate(r));
    p.$('emr-emr').value = 'other';
    p.$('emr-emr').dispatchEvent(new p.win.Event('change'));
    await new Promise((r) => setImmediate(r));
    const hides = timers.filter((t) => t.ms === 2600);
    assert.equal(hides.length, 2);
    assert.equal(hides[0].fn, null, 'the earlier hide was superseded');
    assert.equal(p.toast(), 'Saved');
    hides[1].fn();
    assert.equal(p.toast(), null);
  });
});
