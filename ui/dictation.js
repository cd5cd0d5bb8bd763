// The dictation guide: walks through what the push-to-talk key needs (the
// permissions, the microphone, the account's templates), explains how to
// dictate, and edits the key, its mode and the dictation language. It draws the
// answers of get_state and get_ptt_state and reads them again on "mivo-settings",
// on focus and every 3 s. Published as window.__mivoGuide so a state can be
// drawn without the native side.
(function () {
  'use strict';

  const TOAST_MS = 2600;
  const REFRESH_MS = 3000;
  const LANGUAGES = [
    ['detect', 'Auto-detect (switches between languages)'],
    ['eng', 'English'],
    ['cmn', 'Mandarin (普通话)'],
    ['por', 'Portuguese (Português)'],
    ['spa', 'Spanish (Español)'],
    ['fra', 'French (Français)'],
    ['jap', 'Japanese (日本語)'],
  ];
  // Two-letter codes an account may carry for the same languages.
  const SHORT_CODES = { en: 'eng', zh: 'cmn', pt: 'por', es: 'spa', fr: 'fra', ja: 'jap' };
  const KEYS_MAC = [
    ['RightOption', 'Right ⌥ Option'],
    ['RightCommand', 'Right ⌘ Command'],
    ['RightControl', 'Right ⌃ Control'],
    ['Control+Alt+Space', '⌃⌥Space'],
  ];
  // Right Alt is the default key on Linux, so it stays choosable there.
  const KEYS_LINUX = [
    ['RightOption', 'Right Alt'],
    ['RightControl', 'Right Ctrl'],
    ['Control+Alt+Space', 'Ctrl+Alt+Space'],
  ];
  const KEYS_OTHER = [
    ['RightControl', 'Right Ctrl'],
    ['Control+Alt+Space', 'Ctrl+Alt+Space'],
  ];
  const OTHER_KEY = 'other';
  const MODE_NOTICES = { hold: 'Hold to talk', toggle: 'Press to start and stop' };

  const $ = (id) => document.getElementById(id);

  // The one link to the native side is the local pages' channel (card-ipc.js).
  const invoke = (command, args) => window.mivoCardIpc.invoke(command, args);
  function hudAction(action, value) {
    return invoke('hud_action', { action, value: value == null ? null : String(value) });
  }
  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  let state = null; // answer of get_state (or save_settings)
  let ptt = null; // answer of get_ptt_state
  let customOpen = false;

  function platform() {
    return (state && state.platform) || (ptt && ptt.platform) || '';
  }
  const isMac = () => platform() === 'macos';

  // A key text as the page shows it: the modifiers as symbols joined without a
  // separator on macOS, as words joined with "+" elsewhere.
  function keyText(key) {
    const mac = isMac();
    const words = { control: ['⌃', 'Ctrl'], alt: ['⌥', 'Alt'], shift: ['⇧', 'Shift'], super: ['⌘', platform() === 'linux' ? 'Super' : 'Win'] };
    return String(key || '')
      .split('+')
      .map((part) => {
        const w = words[part.toLowerCase()];
        if (w) return mac ? w[0] : w[1];
        return part.replace(/^(Key|Digit)/, '');
      })
      .join(mac ? '' : '+');
  }

  // ---- toast
  let toastTimer = null;
  function toast(text) {
    $('toast-text').textContent = text;
    $('toast').hidden = false;
    if (toastTimer) clearTimeout(toastTimer);
    toastTimer = setTimeout(() => {
      $('toast').hidden = true;
      toastTimer = null;
    }, TOAST_MS);
  }

  // ---- drawing
  function setPill(id, text, on) {
    const pill = $(id);
    pill.textContent = text;
    pill.classList.toggle('on', on);
  }

  function templatesLine(names) {
    return 'Say the name to pick one: ' + names.join(', ') + '.';
  }

  function render(stateAnswer, pttAnswer) {
    if (stateAnswer !== undefined) state = stateAnswer;
    if (pttAnswer !== undefined) ptt = pttAnswer;
    const p = ptt || {};
    const account = p.account || {};
    const mac = isMac();
    const keyLabel = typeof p.keyLabel === 'string' ? p.keyLabel : '';

    // Step 1, macOS only: the key's permissions.
    const modifier = p.keyIsModifier === true;
    const accessOn = p.accessibility === true;
    const inputOn = p.inputMonitoring === true;
    const accessDone = accessOn && (inputOn || !modifier);
    setPill('access-state', accessDone ? 'On' : 'Needed', accessDone);
    setPill('perm-access-state', accessOn ? 'On' : 'Needed', accessOn);
    $('perm-input').hidden = !modifier;
    const heardAnyway = p.keyWatch === true && accessOn && !inputOn;
    setPill('perm-input-state', inputOn ? 'On' : heardAnyway ? 'Off' : 'Needed', inputOn);
    $('perm-input-hint').textContent = heardAnyway
      ? 'The key works without it on this Mac. If holding ' + keyLabel + ' does nothing, turn it on.'
      : 'Newer macOS versions also need this to hear the key.';

    // Step 2: the microphone.
    const mic = p.mic;
    const micDone = mic === 'ok';
    const micText = micDone ? 'On' : mic === 'permission' ? 'Blocked' : typeof mic === 'string' ? 'No microphone' : 'Needed';
    setPill('mic-state', micText, micDone);
    $('mic-check').textContent = mic === 'permission' ? 'Try again' : 'Allow microphone';

    // Step 3: the account's templates.
    const templates = Array.isArray(account.templates) ? account.templates : [];
    const signedIn = account.known === true && account.signedIn === true;
    const ready = signedIn && account.enabled === true;
    const templatesDone = ready && templates.length > 0;
    let pill;
    let text;
    if (!signedIn) {
      pill = 'Sign in';
      text = 'Sign in to MIVO in the MIVO window. Your dictation templates are the ones you made in MIVO.';
    } else if (account.enabled !== true) {
      pill = 'Not on';
      text = 'Radiology dictation is not on for this account yet.';
    } else if (templates.length) {
      pill = templates.length + (templates.length === 1 ? ' template' : ' templates');
      text = templatesLine(templates.map((t) => String((t && t.name) || '')));
    } else {
      pill = 'No templates';
      text = 'Add one in MIVO: New visit › Voice to Text Dictation › Dictate into a report template.';
    }
    setPill('templates-state', pill, templatesDone);
    $('templates-text').textContent = text;

    // Steps: done ones show no button; the first one still to do leads.
    const steps = [
      { el: $('step-access'), shown: mac, done: accessDone, buttons: ['perm-access-open', 'perm-input-open'] },
      { el: $('step-mic'), shown: true, done: micDone, buttons: ['mic-check'] },
      { el: $('step-templates'), shown: true, done: templatesDone, buttons: ['open-mivo'] },
    ];
    let number = 0;
    let leading = false;
    for (const step of steps) {
      step.el.hidden = !step.shown;
      if (!step.shown) continue;
      step.el.querySelector('.step-n').textContent = String(++number);
      step.el.setAttribute('data-done', String(step.done));
      const lead = !step.done && !leading;
      if (lead) leading = true;
      for (const id of step.buttons) {
        const b = $(id);
        b.classList.toggle('primary', lead);
        b.hidden = step.done;
      }
    }
    // Within the permission step, a granted permission needs no button.
    if (!accessDone) {
      $('perm-access-open').hidden = accessOn;
      $('perm-input-open').hidden = inputOn;
    }

    for (const el of document.querySelectorAll('.key-label')) el.textContent = keyLabel;
    for (const el of document.querySelectorAll('.box-key-label')) el.textContent = typeof p.boxKeyLabel === 'string' ? p.boxKeyLabel : '';

    renderKeyChoice(p);
    const mode = p.mode === 'toggle' ? 'toggle' : 'hold';
    for (const radio of document.querySelectorAll('input[name="key-mode"]')) radio.checked = radio.value === mode;
    renderLanguage(p);
  }

  // [value, text] pairs as the select's options, with one chosen.
  function fillSelect(select, options, chosen) {
    select.textContent = '';
    for (const [value, label] of options) {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = label;
      select.appendChild(option);
    }
    select.value = chosen;
  }

  function renderKeyChoice(p) {
    const select = $('key-choice');
    const saved = settingsOf().dictation || {};
    const stored = typeof p.hotkey === 'string' ? p.hotkey : typeof saved.hotkey === 'string' ? saved.hotkey : '';
    const options = (isMac() ? KEYS_MAC : platform() === 'linux' ? KEYS_LINUX : KEYS_OTHER).slice();
    if (stored && !options.some((o) => o[0] === stored)) {
      const label = stored === p.hotkey && typeof p.keyLabel === 'string' && p.keyLabel ? p.keyLabel : keyText(stored);
      options.push([stored, label]);
    }
    options.push([OTHER_KEY, 'Other combination…']);
    fillSelect(select, options, customOpen ? OTHER_KEY : stored);
    $('custom-key').hidden = !customOpen;
  }

  function languageName(code) {
    if (typeof code !== 'string' || !code) return null;
    const lower = code.toLowerCase();
    const full = SHORT_CODES[lower] || SHORT_CODES[lower.split(/[-_]/)[0]] || lower;
    const found = LANGUAGES.find((l) => l[0] === full && l[0] !== 'detect');
    if (!found) return null;
    const cut = found[1].indexOf(' (');
    return cut >= 0 ? found[1].slice(0, cut) : found[1];
  }

  function renderLanguage(p) {
    const select = $('language-choice');
    const account = p.account || {};
    const options = [['account', 'Same as my MIVO account (' + (languageName(account.language) || 'English') + ')']].concat(LANGUAGES);
    const stored = typeof p.language === 'string' && p.language ? p.language : 'account';
    if (!options.some((o) => o[0] === stored)) options.push([stored, stored]);
    fillSelect(select, options, stored);
  }

  // ---- reading and saving
  function settingsOf() {
    return (state && state.settings) || {};
  }

  function refresh() {
    return Promise.all([invoke('get_state'), invoke('get_ptt_state')]).then(
      ([s, p]) => render(s, p),
      () => {},
    );
  }

  // The page's settings with the changed dictation members go to save_settings;
  // the answer replaces the page's copy and the dictation state is read again.
  function saveDictation(change, notice) {
    if (!state) return Promise.resolve();
    const settings = JSON.parse(JSON.stringify(settingsOf()));
    settings.dictation = Object.assign({}, settings.dictation, change);
    return invoke('save_settings', { settings }).then(
      (answer) => {
        state = answer;
        toast(notice);
        return invoke('get_ptt_state').then(
          (p) => render(undefined, p),
          () => render(),
        );
      },
      (error) => {
        toast(errorText(error));
        render();
      },
    );
  }

  // ---- the custom combination
  const MODIFIER = /^(Control|Alt|Shift|Meta|OS|AltGraph)(Left|Right)?$/;
  function combinationOf(event) {
    const code = event.code || '';
    if (MODIFIER.test(code) || /^(Control|Alt|Shift|Meta|OS|AltGraph)$/.test(event.key || '')) return { ignore: true };
    let key;
    let fkey = false;
    if (/^Key[A-Z]$/.test(code)) key = code.slice(3);
    else if (/^Digit[0-9]$/.test(code)) key = code.slice(5);
    else if (code === 'Space') key = 'Space';
    else if (/^F[0-9]{1,2}$/.test(code)) {
      key = code;
      fkey = true;
    } else return { error: 'Use a letter, digit, Space or F-key' };
    const mods = [];
    if (event.ctrlKey) mods.push('Control');
    if (event.altKey) mods.push('Alt');
    if (event.shiftKey) mods.push('Shift');
    if (event.metaKey) mods.push('Super');
    if (!fkey && mods.length < 2) return { error: 'Use at least two modifier keys, e.g. ' + (isMac() ? 'Ctrl+Option' : 'Ctrl+Alt') };
    return { key: mods.concat([key]).join('+') };
  }

  function closeCustom() {
    customOpen = false;
    render();
  }

  function wire() {
    $('perm-access-open').addEventListener('click', () => {
      invoke('request_accessibility')
        .catch(() => {})
        .then(() => invoke('open_accessibility_settings'))
        .catch(() => {});
    });
    $('perm-input-open').addEventListener('click', () => hudAction('openInputMonitoring').catch(() => {}));
    $('mic-check').addEventListener('click', () => hudAction('micCheck').catch(() => {}));
    $('open-mivo').addEventListener('click', () => hudAction('openMivo').catch(() => {}));

    $('key-choice').addEventListener('change', (event) => {
      const select = event.target;
      if (select.value === OTHER_KEY) {
        customOpen = true;
        render();
        $('custom-key-field').focus();
        return;
      }
      const label = select.options[select.selectedIndex] ? select.options[select.selectedIndex].textContent : select.value;
      customOpen = false;
      saveDictation({ hotkey: select.value }, 'Dictation key: ' + label);
    });
    const field = $('custom-key-field');
    field.addEventListener('keydown', (event) => {
      event.preventDefault();
      if (event.key === 'Escape' || event.code === 'Escape') {
        field.blur();
        closeCustom();
        return;
      }
      const result = combinationOf(event);
      if (result.ignore) return;
      if (result.error) {
        toast(result.error);
        return;
      }
      customOpen = false;
      field.blur();
      saveDictation({ hotkey: result.key }, 'Dictation key: ' + keyText(result.key));
    });
    for (const radio of document.querySelectorAll('input[name="key-mode"]')) {
      radio.addEventListener('change', (event) => {
        const mode = event.target.value;
        saveDictation({ mode }, MODE_NOTICES[mode]);
      });
    }
    $('language-choice').addEventListener('change', (event) => {
      const select = event.target;
      const label = select.options[select.selectedIndex] ? select.options[select.selectedIndex].textContent : select.value;
      hudAction('setLanguage', select.value)
        .catch(() => {})
        .then(() => refresh())
        .then(() => toast('Dictation language: ' + label));
    });

    // Without events the timer and focus still refresh.
    window.mivoCardIpc.listen('mivo-settings', () => refresh()).catch(() => {});
    window.addEventListener('focus', () => refresh());
    setInterval(() => {
      if (document.visibilityState === 'hidden') return;
      if (document.activeElement === field) return;
      refresh();
    }, REFRESH_MS);
  }

  wire();
  refresh();
  window.__mivoGuide = Object.freeze({ render: (stateAnswer, pttAnswer) => render(stateAnswer, pttAnswer) });
})();
