// The dictation bar page: draws the bar state the native side sends ("ptt-hud")
// and turns every click, key and drag into the page command hud_action. It
// decides nothing about dictation; it keeps only view state (open menus, the
// picker's filter and highlight, the last size it reported). Published as
// window.__mivoHud so a state can be drawn without the native side.
(function () {
  'use strict';

  const barState = window.mivoBar;
  const picker = window.mivoPicker;
  const visitAudio = window.mivoVisitAudio;
  const $ = (id) => document.getElementById(id);

  // ---- the one link to the native side: the shell's page-command channel.
  function channel() {
    const ipc = window.__MIVO__;
    return ipc && typeof ipc.invoke === 'function' ? ipc : null;
  }
  function invoke(command, args) {
    const ipc = channel();
    if (!ipc) return Promise.reject(new Error('no native channel'));
    try {
      return Promise.resolve(ipc.invoke(command, args || {}));
    } catch (error) {
      return Promise.reject(error);
    }
  }
  // Fire and forget: a failure changes nothing on the page.
  function send(action, value) {
    invoke('hud_action', { action, value: value === undefined || value === null ? null : String(value) }).catch(() => {});
  }
  function listen(event, callback) {
    const ipc = channel();
    if (!ipc || typeof ipc.listen !== 'function') return;
    try {
      Promise.resolve(ipc.listen(event, (message) => callback(message ? message.payload : null))).catch(() => {});
    } catch (error) {
      // no events: the page still draws what get_ptt_state gave
    }
  }

  // ---- fixed words
  const ACTIONS = {
    openReport: { label: 'Open in MIVO', kind: '' },
    discard: { label: 'Discard', kind: '' },
    openMivo: { label: 'Open MIVO', kind: 'primary' },
    openMicSettings: { label: 'Open Settings', kind: 'primary' },
    openAccessibility: { label: 'Allow Accessibility', kind: 'primary' },
    openInputMonitoring: { label: 'Allow Input Monitoring', kind: 'primary' },
    pickTemplate: { label: 'Pick a template', kind: 'primary' },
    retryHotkeys: { label: 'Retry', kind: 'primary' },
    dictationDiscardConfirm: { label: 'Discard', kind: 'danger' },
    dictationKeep: { label: 'Keep dictating', kind: 'primary' },
    useOriginal: { label: 'Use original', kind: '' },
    undoMacro: { label: 'Undo', kind: '' },
    editCancel: { label: 'Cancel', kind: '' },
    editReplace: { label: 'Replace', kind: 'primary' },
    reviewVisit: { label: 'Review in MIVO', kind: '', icon: 'open' },
    pasteNote: { label: 'Paste at cursor', kind: 'primary', icon: 'paste' },
    insertEmr: { label: 'Insert into EMR', kind: 'primary', icon: 'emr' },
    visitDiscardConfirm: { label: 'Discard', kind: 'danger' },
    visitKeep: { label: 'Keep recording', kind: 'primary' },
  };
  const MODES = {
    clinical: {
      name: 'Clinical',
      menu: 'Clinical template',
      open: 'Open last note in MIVO',
      empty: 'No clinical templates yet. Add one in MIVO.',
    },
    radiology: {
      name: 'Radiology',
      menu: 'Report template',
      open: 'Open last report in MIVO',
      empty: 'No report templates yet. Add one in MIVO.',
    },
  };
  const MAIN_LABELS = { start: 'Start', resume: 'Resume', busy: 'Writing…' };
  const STYLES = {
    smart: { label: 'Smart', hint: 'Cleans up numbers, units and filler words' },
    verbatim: { label: 'Word for word', hint: 'Types exactly what was said' },
  };
  const VISIT_GROUPS = [
    ['favorites', 'Favorites'],
    ['builtIn', 'Default Templates'],
    ['custom', 'Custom Templates'],
  ];
  const LISTENING = ['listening', 'connecting', 'paused'];
  const CONSENT_PHASES = ['setup', 'starting', 'recording', 'paused', 'confirm-discard'];
  const LEVEL_WEIGHTS = [0.55, 0.75, 0.9, 1, 0.9, 0.75, 0.55];
  const MIC_WEIGHTS = [0.6, 0.85, 1, 0.85, 0.6];
  const MIC_MENU_MS = 60000;
  const CLOCK_MS = 250;

  // Small line icons; constant markup, never built from state text.
  const ICONS = {
    mic: '<path d="M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3z"/><path d="M19 11a7 7 0 0 1-14 0M12 18v3"/>',
    play: '<path d="M8 5.5v13l10-6.5z"/>',
    pause: '<path d="M9 6v12M15 6v12"/>',
    check: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
    warn: '<path d="M12 4l9 16H3z"/><path d="M12 10v4M12 17.2v.1"/>',
    error: '<circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5M12 16.3v.1"/>',
    info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5M12 7.7v.1"/>',
    list: '<path d="M8 7h11M8 12h11M8 17h11M4.5 7h.1M4.5 12h.1M4.5 17h.1"/>',
    close: '<path d="M7 7l10 10M17 7L7 17"/>',
    open: '<path d="M14 5h5v5M19 5l-8 8"/><path d="M17 14v4a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V8a1 1 0 0 1 1-1h4"/>',
    minimize: '<path d="M6 17h12"/>',
    paste: '<path d="M9 4h6v3H9z"/><path d="M9 5.5H6.5v14h11v-14H15"/>',
    emr: '<path d="M4 5h16v11H4zM9 20h6M12 16v4"/>',
    person: '<circle cx="12" cy="8" r="3.5"/><path d="M5 20a7 7 0 0 1 14 0"/>',
    video: '<path d="M4 7h11v10H4zM15 10.5l5-3v9l-5-3"/>',
    phone: '<path d="M6.5 4h3l1.5 4-2 1.3a10 10 0 0 0 5.7 5.7L16 13l4 1.5v3A2.5 2.5 0 0 1 17.5 20 13.5 13.5 0 0 1 4 6.5 2.5 2.5 0 0 1 6.5 4z"/>',
    template: '<path d="M6 3.5h8l4 4v13H6z"/><path d="M9 12h6M9 16h4"/>',
    globe: '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c2.5 2.6 3.5 5.6 3.5 9s-1 6.4-3.5 9c-2.5-2.6-3.5-5.6-3.5-9s1-6.4 3.5-9z"/>',
    trash: '<path d="M5 7h14M10 4h4M7 7l1 13h8l1-13"/>',
    radiology: '<circle cx="12" cy="12" r="8.5"/><path d="M12 12l-2.5-4.8h5zM12 12l5.2.3-2.6 4.4zM12 12l-2.6 4.4-2.6-4.4z"/>',
    clinical: '<path d="M10 4h4v6h6v4h-6v6h-4v-6H4v-4h6z"/>',
  };
  function icon(name) {
    const span = document.createElement('span');
    span.className = 'icon';
    span.setAttribute('aria-hidden', 'true');
    setIcon(span, name);
    return span;
  }
  function setIcon(el, name) {
    if (el.getAttribute('data-icon') === name) return;
    el.setAttribute('data-icon', name);
    el.innerHTML = name === 'spinner' ? '<span class="spinner"></span>' : '<svg viewBox="0 0 24 24">' + (ICONS[name] || '') + '</svg>';
  }

  // ---- view state
  let hud = null; // the last state
  let fromEvent = false; // a "ptt-hud" event came: the answer of get_ptt_state is older
  let menuOpen = false; // the template list
  let micMenu = false;
  let styleMenu = false;
  let visitMenu = null; // null, "template", "mic", "audio", "language"
  let picking = false; // the template list has the keyboard
  let active = -1; // highlighted row, -1 none
  let shown = []; // template rows in view
  let query = '';
  let audioChoice = null; // a visit type chosen, drawn until the next state
  const levels = [0, 0, 0, 0, 0, 0, 0];
  const micLevels = [0, 0, 0, 0, 0];
  let clockTimer = null;
  let micTimer = null;
  let lastSize = '';
  let lastPhase = null;

  const phaseOf = (s) => (s && typeof s.phase === 'string' && s.phase !== '' ? s.phase : 'ready');
  const modeOf = (s) => (s && s.kind === 'clinical' ? 'clinical' : 'radiology');
  const list = (v) => (Array.isArray(v) ? v : []);
  const visitOf = (s) => (s && s.visit && typeof s.visit === 'object' ? s.visit : {});
  const keyLabelOf = (s) => (s && typeof s.keyLabel === 'string' ? s.keyLabel : '');
  const show = (el, on) => {
    el.hidden = !on;
  };
  function button(className, text, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = className;
    if (text) b.textContent = text;
    b.addEventListener('click', onClick);
    return b;
  }
  function span(className, text) {
    const s = document.createElement('span');
    s.className = className;
    if (text) s.textContent = text;
    return s;
  }
  function clockText(ms) {
    const total = Math.floor(Math.max(0, ms) / 1000);
    const seconds = total % 60;
    return Math.floor(total / 60) + ':' + (seconds < 10 ? '0' : '') + seconds;
  }
  function levelValue(v) {
    return typeof v === 'number' && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
  }

  // ---- drawing
  function render(state) {
    hud = state && typeof state === 'object' ? state : {};
    audioChoice = null;
    const phase = phaseOf(hud);
    if (phase === 'done' && lastPhase !== 'done') restartTimer();
    lastPhase = phase;
    draw();
  }

  function draw() {
    const s = hud || {};
    const phase = phaseOf(s);
    const view = barState.view(s);
    const onVisit = s.bar === 'visit';

    show($('maintenance'), s.maintenance === true);
    if (s.visible !== true || onVisit) {
      // A hidden bar ends picking; the visit bar closes the template list.
      picking = false;
      menuOpen = false;
      query = '';
    }

    const el = $('hud');
    el.setAttribute('data-phase', typeof s.phase === 'string' && s.phase ? s.phase : 'connecting');
    el.setAttribute('data-tone', typeof s.tone === 'string' && s.tone ? s.tone : 'neutral');
    el.setAttribute('data-bar', onVisit ? 'visit' : 'dictation');
    el.classList.toggle('notice', !onVisit && !view.full);
    el.classList.toggle('paused', onVisit ? visitOf(s).paused === true : s.paused === true);
    const pill = barState.asPill(s);
    show(el, !pill);
    show($('puck'), pill);
    show($('drow'), !onVisit);
    show($('vrow'), onVisit);

    if (!onVisit) drawDictationRow(s, phase, view);
    drawPill(s);
    drawHead(s, phase);
    if (onVisit) drawVisitRow(s, phase);
    drawMenus(s, phase, view);
    drawMeters();
    runClock(s, phase);
    reportSize();
  }

  function drawDictationRow(s, phase, view) {
    const action = barState.mainAction(phase);
    const key = keyLabelOf(s);
    const main = $('main');
    show(main, view.main);
    show($('lead'), view.lead);
    if (action) {
      const label =
        action === 'done' ? (modeOf(s) === 'radiology' ? 'Done: paste the report' : 'Done: paste into the chart') : MAIN_LABELS[action];
      main.setAttribute('aria-label', label);
      main.title = action === 'busy' || action === 'done' || !key ? label : label + ' (' + key + ')';
      main.disabled = action === 'busy';
      main.setAttribute('data-action', action);
      setIcon($('main-icon'), { start: 'mic', done: 'check', resume: 'play', busy: 'spinner' }[action]);
    } else {
      setIcon($('lead'), leadIcon(s, phase));
    }

    $('title').textContent = typeof s.title === 'string' ? s.title : '';
    drawDetail(s, view);

    show($('meter'), LISTENING.includes(phase));
    show($('clock'), view.clock);
    show($('pause'), view.pause);
    show($('done'), view.done);
    show($('vsep'), view.separator);
    show($('timer'), view.timer);
    if (!$('pause').firstChild) $('pause').appendChild(icon('pause'));

    const close = $('close');
    show(close, view.close);
    const closeAction = phase === 'confirm-discard' ? 'dictationKeep' : phase === 'pick' ? 'pickerClosed' : 'dismiss';
    const closeLabel = closeAction === 'dismiss' ? 'Close' : 'Cancel';
    close.setAttribute('data-action', closeAction);
    close.setAttribute('aria-label', closeLabel);
    close.title = closeLabel;
    if (!close.firstChild) close.appendChild(icon('close'));

    drawModes($('hud-mode'), s, phase);
    show($('hud-mode'), view.modes);

    const style = $('style-chip');
    show(style, view.style);
    const styleWord = s.style === 'verbatim' ? 'verbatim' : 'smart';
    $('style-label').textContent = STYLES[styleWord].label;
    style.title = STYLES[styleWord].hint;

    drawTemplateChip(s, phase, view);
    drawMicChip(s, phase, view);

    show($('open-app'), phase === 'ready');
    show($('min'), phase === 'ready');
    if (!$('open-app').firstChild) $('open-app').appendChild(icon('open'));
    if (!$('min').firstChild) $('min').appendChild(icon('minimize'));

    drawActions($('actions'), s, phase);
    drawDiff(s, view);
  }

  function leadIcon(s, phase) {
    if (phase === 'pick') return 'list';
    switch (s.tone) {
      case 'ok':
      case 'done':
        return 'check';
      case 'warn':
        return 'warn';
      case 'error':
        return 'error';
      case 'info':
        return 'info';
      default:
        return phase === 'error' ? 'warn' : 'mic';
    }
  }

  function drawDetail(s, view) {
    const detail = $('detail');
    detail.textContent = '';
    let text = typeof s.detail === 'string' ? s.detail : '';
    if (view.style && text.endsWith(', or tap to start')) text = text.slice(0, -', or tap to start'.length);
    if (view.full) {
      for (const part of barState.hintParts(text, keyLabelOf(s))) {
        if (part.type === 'key') {
          const k = document.createElement('kbd');
          k.textContent = part.text;
          detail.appendChild(k);
        } else if (part.type === 'separator') {
          detail.appendChild(span('hint-sep', part.text));
        } else {
          detail.appendChild(document.createTextNode(part.text));
        }
      }
    } else {
      detail.textContent = text;
    }
    show(detail, text !== '');
    detail.classList.toggle('warn', phaseOf(s) === 'done' && s.tone === 'warn');
  }

  function drawModes(container, s, phase) {
    container.textContent = '';
    const mode = modeOf(s);
    const locked = barState.modeLocked(phase);
    for (const kind of locked ? [mode] : ['clinical', 'radiology']) {
      const b = button('seg-btn', MODES[kind].name, () => chooseMode(kind));
      b.setAttribute('data-kind', kind);
      b.setAttribute('aria-pressed', String(kind === mode));
      if (locked) {
        b.disabled = true;
        b.title = MODES[kind].name + '. It can\u2019t change while you dictate.';
      }
      container.appendChild(b);
    }
  }

  function chooseMode(kind) {
    if (!hud || barState.modeLocked(phaseOf(hud)) || modeOf(hud) === kind) return;
    hud = Object.assign({}, hud, { kind, template: null, byVoice: false });
    active = -1;
    draw();
    send('setKind', kind);
  }

  function drawTemplateChip(s, phase, view) {
    const chip = $('chip');
    show(chip, view.chip);
    const template = s.template && typeof s.template === 'object' ? s.template : null;
    let label;
    if (view.style) label = 'Plain dictation';
    else if (template && template.name) label = template.name;
    else if (['connecting', 'listening', 'paused', 'writing'].includes(phase)) label = 'Template from your words';
    else label = 'Pick template';
    $('chip-label').textContent = label;
    chip.title = label;
    chip.setAttribute('aria-expanded', String(menuOpen));
    show($('chip-tag'), s.byVoice === true && phase !== 'listening');
  }

  function micName(s) {
    const chosen = list(s.microphones).find((m) => m && m.id === s.microphone);
    return chosen ? chosen.label : 'Default microphone';
  }

  function micChipShown(s, view) {
    return s.bar !== 'visit' && view.chip && list(s.microphones).length > 1;
  }

  function drawMicChip(s, phase, view) {
    const chip = $('mic-chip');
    const on = micChipShown(s, view);
    show(chip, on);
    if (!chip.firstChild) chip.appendChild(icon('mic'));
    const locked = LISTENING.includes(phase);
    chip.disabled = locked;
    chip.title = 'Microphone: ' + micName(s) + (locked ? '. It can\u2019t change while you dictate.' : '');
    chip.setAttribute('aria-label', chip.title);
    chip.setAttribute('aria-expanded', String(micMenu));
  }

  // The notice's buttons; on the "done" notice they are quiet links, except
  // "useOriginal", which stays a button.
  function drawActions(container, s, phase) {
    container.textContent = '';
    for (const word of list(s.actions)) {
      if (typeof word !== 'string') continue;
      const known = ACTIONS[word] || { label: word, kind: '' };
      const link = phase === 'done' && word !== 'useOriginal';
      const label = link && word === 'openReport' ? 'Review in MIVO' : known.label;
      const b = button(link ? 'link' : 'btn small' + (known.kind ? ' ' + known.kind : ''), '', () => {
        if (word === 'pickTemplate') openTemplateList();
        else send(word);
      });
      b.setAttribute('data-action', word);
      const iconName = link && word === 'openReport' ? 'open' : known.icon;
      if (iconName) b.appendChild(icon(iconName));
      b.appendChild(document.createTextNode(label));
      container.appendChild(b);
    }
    show(container, container.childNodes.length > 0);
  }

  function drawDiff(s, view) {
    show($('diff'), s.bar !== 'visit' && view.diff);
    const text = $('diff-text');
    text.textContent = '';
    if (!view.diff) return;
    for (const part of list(s.diff)) {
      if (!part || typeof part.text !== 'string') continue;
      const tag = part.kind === 'added' ? 'ins' : part.kind === 'removed' ? 'del' : 'span';
      const el = document.createElement(tag);
      el.textContent = part.text;
      text.appendChild(el);
    }
  }

  function drawPill(s) {
    const mode = MODES[modeOf(s)];
    const key = keyLabelOf(s);
    $('puck').title = 'MIVO · ' + mode.name + ' · Hold or tap ' + (key || 'the dictation key') + ' to dictate';
    const start = $('puck-start');
    start.title = key ? 'Start (' + key + ')' : 'Start';
    start.setAttribute('aria-label', start.title);
    if (!start.firstChild) start.appendChild(icon('mic'));
    const modeButton = $('puck-mode');
    const modeIcon = modeButton.firstChild || modeButton.appendChild(icon(modeOf(s)));
    setIcon(modeIcon, modeOf(s));
  }

  // ---- head line and the bar switch
  function drawHead(s, phase) {
    const onVisit = s.bar === 'visit';
    const visit = visitOf(s);
    const wide = s.wide === true;
    const head = $('bar-head');
    show(head, wide);
    const seg = $('seg');
    const switchShown = wide && s.bars === true && (onVisit || !barState.barSwitchLocked(phase));
    show(seg, switchShown);
    // On the visit bar the switch sits in the head line, on the dictation bar
    // in the row after the status text.
    if (onVisit) {
      if (seg.parentNode !== head) head.insertBefore(seg, head.firstChild);
    } else if (seg.previousElementSibling !== $('text')) {
      $('drow').insertBefore(seg, $('text').nextSibling);
    }
    const locked = visit.locked === true || (!onVisit && barState.barSwitchLocked(phase));
    for (const b of seg.querySelectorAll('button')) {
      b.setAttribute('aria-pressed', String(b.getAttribute('data-bar') === (onVisit ? 'visit' : 'dictation')));
      b.disabled = locked;
    }
    show($('bar-label'), wide && onVisit && s.bars !== true);
    const hint = onVisit ? visitAudio.consentHint(visit, phase) : 'Dictate at your cursor, pasted when you stop';
    $('bar-hint').textContent = hint;
    show($('bar-hint'), wide && hint !== '');
    const consent = $('consent');
    show(consent, wide && onVisit && visit.consent === true && CONSENT_PHASES.includes(phase));
    consent.setAttribute('aria-checked', String(visit.consented === true));
  }

  function chooseBar(which) {
    if (!hud) return;
    const onVisit = hud.bar === 'visit';
    if ((which === 'visit') === onVisit) return;
    if (which === 'visit') {
      // Closed without telling the native side: the visit bar takes over.
      picking = false;
      menuOpen = false;
      query = '';
    }
    send('setBar', which);
    draw();
  }

  // ---- the visit row
  function shortMic(label) {
    const name = String(label || '')
      .replace(/\s*\((built-in|default)\)\s*$/i, '')
      .replace(/\s+(microphone|mic)\s*$/i, '')
      .trim();
    return name || 'Default mic';
  }

  function visitChip(menuName, iconName, text, title) {
    const b = button('chip vchip', '', () => toggleVisitMenu(menuName));
    b.setAttribute('data-menu', menuName);
    b.setAttribute('aria-expanded', String(visitMenu === menuName));
    b.title = title;
    if (iconName) b.appendChild(icon(iconName));
    if (text) b.appendChild(span('chip-label', text));
    else b.setAttribute('aria-label', title);
    return b;
  }

  function visitText(s, phase) {
    const visit = visitOf(s);
    const box = document.createElement('div');
    box.className = 'text';
    box.appendChild(span('title', typeof s.title === 'string' ? s.title : ''));
    const detail = visitAudio.detail(visit, phase, typeof s.detail === 'string' ? s.detail : '');
    const d = span('detail', detail);
    if (visitAudio.warns(visit, phase)) d.classList.add('warn');
    if (detail) box.appendChild(d);
    return box;
  }

  function closeButton(action, label, iconName) {
    const b = button('icon-btn close', '', () => send(action));
    b.setAttribute('data-action', action);
    b.setAttribute('aria-label', label);
    b.title = label;
    b.appendChild(icon(iconName || 'close'));
    return b;
  }

  function meterElement() {
    const m = span('meter', '');
    m.setAttribute('aria-hidden', 'true');
    for (let i = 0; i < 7; i++) m.appendChild(document.createElement('i'));
    return m;
  }

  function drawVisitRow(s, phase) {
    const row = $('vrow');
    const visit = visitOf(s);
    row.textContent = '';
    row.appendChild(span('grip', ''));
    row.lastChild.title = 'Drag to move';
    if (phase === 'setup') {
      const c = visitAudio.chip(visit);
      row.appendChild(visitChip('audio', { inPerson: 'person', virtual: 'video', phone: 'phone' }[c.type], c.label, c.title));
      const template = list(visit.templates).find((t) => t && t.value === visit.template);
      const templateName = template ? template.name : '';
      row.appendChild(
        visitChip('template', 'template', templateName || 'Template', templateName ? 'Note template: ' + templateName : 'Note template'),
      );
      const mic = list(visit.microphones).find((m) => m && m.id === visit.microphone);
      row.appendChild(
        visitChip('mic', 'mic', mic ? shortMic(mic.label) : 'Default mic', 'Microphone: ' + (mic ? mic.label : 'Default microphone')),
      );
      const language = list(visit.noteLanguages).find((l) => l && l.id === visit.noteLanguage);
      const languageText = language ? 'Note: ' + language.label : 'Note language';
      row.appendChild(visitChip('language', 'globe', languageText, languageText));
      row.appendChild(span('spacer', ''));
      const start = button('btn primary start', 'Start', () => send('visitStart'));
      start.disabled = visit.loaded === true && visit.signedIn !== true;
      row.appendChild(start);
      row.appendChild(closeButton('visitClose', 'Close'));
      return;
    }
    if (phase === 'starting') {
      row.appendChild(meterElement());
      row.appendChild(visitText(s, phase));
      return;
    }
    if (phase === 'recording' || phase === 'paused') {
      row.appendChild(meterElement());
      row.appendChild(visitText(s, phase));
      const clock = span('clock vclock', '');
      clock.appendChild(span('rec-dot', ''));
      clock.appendChild(span('clock-text', clockText(visitElapsed(visit, Date.now()))));
      row.appendChild(clock);
      const paused = phase === 'paused';
      const toggle = button('icon-btn', '', () => send(paused ? 'visitResume' : 'visitPause'));
      toggle.setAttribute('data-action', paused ? 'visitResume' : 'visitPause');
      toggle.setAttribute('aria-label', paused ? 'Resume' : 'Pause');
      toggle.title = paused ? 'Resume' : 'Pause';
      toggle.appendChild(icon(paused ? 'play' : 'pause'));
      row.appendChild(toggle);
      const stop = button('btn primary small', 'Stop', () => send('visitStop'));
      stop.setAttribute('data-action', 'visitStop');
      row.appendChild(stop);
      row.appendChild(closeButton('visitDiscard', 'Discard recording', 'trash'));
      return;
    }
    if (phase === 'saving' || phase === 'uploading' || phase === 'writing') {
      row.appendChild(icon('spinner'));
      row.appendChild(visitText(s, phase));
      if (phase !== 'saving') row.appendChild(closeButton('visitClose', 'Hide'));
      return;
    }
    let iconName;
    if (phase === 'waiting' || phase === 'confirm-discard' || phase === 'check') iconName = 'warn';
    else if (phase === 'error') iconName = s.tone === 'error' ? 'error' : 'warn';
    else iconName = s.tone === 'warn' ? 'warn' : 'check';
    const lead = icon(iconName);
    lead.classList.add('lead');
    row.appendChild(lead);
    row.appendChild(visitText(s, phase));
    const actions = document.createElement('div');
    actions.className = 'actions';
    drawActions(actions, s, phase);
    row.appendChild(actions);
    if (phase !== 'confirm-discard') row.appendChild(closeButton('visitClose', 'Close'));
  }

  function visitElapsed(visit, now) {
    let ms = typeof visit.elapsedMs === 'number' && Number.isFinite(visit.elapsedMs) ? Math.max(0, visit.elapsedMs) : 0;
    if (typeof visit.runningSince === 'number' && Number.isFinite(visit.runningSince)) ms += Math.max(0, now - visit.runningSince);
    return ms;
  }

  // ---- menus
  function drawMenus(s, phase, view) {
    const onVisit = s.bar === 'visit';
    if (micMenu && (!micChipShown(s, view) || LISTENING.includes(phase) || s.visible !== true)) closeMicMenu();
    if (styleMenu && (!view.style || s.visible !== true)) styleMenu = false;
    if (visitMenu && (!onVisit || phase !== 'setup' || s.visible !== true)) visitMenu = null;

    show($('menu'), menuOpen);
    if (menuOpen) drawTemplateMenu(s, phase, view);
    show($('mmenu'), micMenu);
    if (micMenu) drawMicMenu(s);
    show($('smenu'), styleMenu);
    if (styleMenu) drawStyleMenu(s);
    show($('vmenu'), visitMenu !== null);
    if (visitMenu) drawVisitMenu(s);
  }

  function templateRows(s) {
    const mode = modeOf(s);
    const all = list(s.templates).filter((t) => t && typeof t.id === 'string');
    const ownKind = all.filter((t) => !t.kind || t.kind === mode);
    const other = all.filter((t) => t.kind && t.kind !== mode);
    const q = picking ? query : '';
    return { all, own: picker.filter(ownKind, q), other: picker.filter(other, q) };
  }

  function drawTemplateMenu(s, phase, view) {
    const mode = MODES[modeOf(s)];
    $('menu-title').textContent = mode.menu;
    const rows = templateRows(s);
    drawModes($('menu-mode'), s, phase);
    show($('menu-mode'), rows.all.length > 0);
    show($('menu-search'), picking);
    show($('menu-keys'), picking);
    if ($('menu-filter').value !== query) $('menu-filter').value = query;

    const items = $('menu-items');
    items.textContent = '';
    shown = rows.own.concat(rows.other);
    if (active >= shown.length) active = shown.length - 1;
    const current = s.template && typeof s.template === 'object' ? s.template.id : null;
    const addRow = (t, index) => {
      const b = button('menu-row', '', () => pick(t));
      b.setAttribute('role', 'option');
      b.setAttribute('data-id', t.id);
      b.setAttribute('aria-selected', String(t.id === current));
      b.classList.toggle('active', picking && index === active);
      b.appendChild(span('row-check', t.id === current ? '✓' : ''));
      b.appendChild(span('row-name', typeof t.name === 'string' ? t.name : t.id));
      items.appendChild(b);
    };
    rows.own.forEach((t, i) => addRow(t, i));
    if (rows.other.length) {
      items.appendChild(span('menu-group', 'Other templates'));
      rows.other.forEach((t, i) => addRow(t, rows.own.length + i));
    }
    if (shown.length === 0) items.appendChild(span('menu-empty', rows.all.length && query ? 'No template matches.' : mode.empty));

    const toVisit = s.bars === true && !onVisitBar(s) && !barState.barSwitchLocked(phase);
    const openLast = s.canOpen === true && !view.discard;
    show($('to-visit'), toVisit);
    show($('discard-rec'), view.discard);
    show($('open-last'), openLast);
    $('open-label').textContent = mode.open;
    show($('menu-sep'), toVisit || view.discard || openLast);
    const activeRow = items.querySelector('.menu-row.active');
    if (activeRow && typeof activeRow.scrollIntoView === 'function') activeRow.scrollIntoView({ block: 'nearest' });
  }

  const onVisitBar = (s) => s.bar === 'visit';

  function drawMicMenu(s) {
    const items = $('mmenu-items');
    items.textContent = '';
    const rows = [{ id: '', label: 'Default microphone' + (typeof s.micDefault === 'string' && s.micDefault ? ' (' + s.micDefault + ')' : '') }];
    for (const m of list(s.microphones)) if (m && typeof m.id === 'string') rows.push({ id: m.id, label: String(m.label || m.id) });
    const chosen = typeof s.microphone === 'string' ? s.microphone : '';
    for (const r of rows) {
      const b = button('menu-row', '', () => chooseMicrophone(r.id));
      b.setAttribute('data-id', r.id);
      b.setAttribute('aria-selected', String(r.id === chosen));
      b.appendChild(span('row-check', r.id === chosen ? '✓' : ''));
      b.appendChild(span('row-name', r.label));
      if (r.id === chosen) {
        const m = span('meter mic-meter', '');
        for (let i = 0; i < 5; i++) m.appendChild(document.createElement('i'));
        b.appendChild(m);
      }
      items.appendChild(b);
    }
  }

  function chooseMicrophone(id) {
    hud = Object.assign({}, hud, { microphone: id === '' ? null : id });
    draw();
    send('setMicrophone', id);
  }

  function drawStyleMenu(s) {
    const items = $('smenu-items');
    items.textContent = '';
    const current = s.style === 'verbatim' ? 'verbatim' : 'smart';
    for (const word of ['smart', 'verbatim']) {
      const b = button('menu-row two-line', '', () => chooseStyle(word));
      b.setAttribute('data-style', word);
      b.setAttribute('aria-selected', String(word === current));
      b.appendChild(span('row-check', word === current ? '✓' : ''));
      const text = span('row-text', '');
      text.appendChild(span('row-name', STYLES[word].label));
      text.appendChild(span('row-hint', STYLES[word].hint));
      b.appendChild(text);
      items.appendChild(b);
    }
  }

  function chooseStyle(word) {
    hud = Object.assign({}, hud, { style: word });
    styleMenu = false;
    draw();
    send('setStyle', word);
  }

  function visitMenuRow(label, checked, onClick, hint) {
    const b = button('menu-row' + (hint ? ' two-line' : ''), '', onClick);
    b.setAttribute('aria-selected', String(checked));
    b.appendChild(span('row-check', checked ? '✓' : ''));
    if (hint) {
      const text = span('row-text', '');
      text.appendChild(span('row-name', label));
      text.appendChild(span('row-hint', hint));
      b.appendChild(text);
    } else {
      b.appendChild(span('row-name', label));
    }
    return b;
  }

  function drawVisitMenu(s) {
    const visit = visitOf(s);
    const items = $('vmenu-items');
    items.textContent = '';
    let title = '';
    let hint = '';
    const pickAndClose = (action, value) => () => {
      visitMenu = null;
      send(action, value);
      draw();
    };
    if (visitMenu === 'template') {
      title = 'Note template';
      const templates = list(visit.templates).filter((t) => t && typeof t.value === 'string');
      const known = VISIT_GROUPS.map((g) => g[0]);
      const groups = VISIT_GROUPS.concat([[null, 'Templates']]);
      for (const [group, heading] of groups) {
        const members = templates.filter((t) => (group === null ? !known.includes(t.group) : t.group === group));
        if (!members.length) continue;
        items.appendChild(span('menu-group', heading));
        for (const t of members) {
          const row = visitMenuRow(String(t.name || t.value), t.value === visit.template, pickAndClose('visitTemplate', t.value));
          row.setAttribute('data-value', t.value);
          items.appendChild(row);
        }
      }
    } else if (visitMenu === 'mic') {
      title = 'Microphone';
      const chosen = typeof visit.microphone === 'string' ? visit.microphone : '';
      items.appendChild(visitMenuRow('Default microphone', chosen === '', pickAndClose('visitMicrophone', '')));
      for (const m of list(visit.microphones)) {
        if (!m || typeof m.id !== 'string') continue;
        const row = visitMenuRow(String(m.label || m.id), m.id === chosen, pickAndClose('visitMicrophone', m.id));
        row.setAttribute('data-value', m.id);
        items.appendChild(row);
      }
    } else if (visitMenu === 'language') {
      title = 'Note language';
      hint = 'The language MIVO writes the note in. What is said is detected automatically.';
      for (const l of list(visit.noteLanguages)) {
        if (!l || typeof l.id !== 'number') continue;
        const row = visitMenuRow(String(l.label), l.id === visit.noteLanguage, pickAndClose('visitNoteLanguage', l.id));
        row.setAttribute('data-value', String(l.id));
        items.appendChild(row);
      }
    } else if (visitMenu === 'audio') {
      const menu = visitAudio.menu(visit, audioChoice);
      title = menu.title;
      for (const item of menu.items) {
        const row = visitMenuRow(item.label, item.checked, () => chooseVisitAudio(item), item.hint);
        row.setAttribute('data-value', item.value);
        items.appendChild(row);
      }
      if (menu.note) {
        const note = document.createElement('div');
        note.className = 'menu-note';
        if (menu.note.title) note.appendChild(span('note-title', menu.note.title));
        note.appendChild(span('note-text', menu.note.text));
        if (menu.note.allow) {
          const allow = button('btn primary small', menu.note.allow, () => send('visitAudioAllow'));
          allow.setAttribute('data-action', 'visitAudioAllow');
          note.appendChild(allow);
        }
        items.appendChild(note);
      }
    }
    $('vmenu-title').textContent = title;
    $('vmenu-hint').textContent = hint;
    show($('vmenu-hint'), hint !== '');
    alignVisitMenu();
  }

  function chooseVisitAudio(item) {
    audioChoice = item.value;
    if (!item.keepsOpen) visitMenu = null;
    send('visitAudio', item.value);
    draw();
  }

  // The visit lists open over their chip.
  function alignVisitMenu() {
    const chip = $('vrow').querySelector('.vchip[data-menu="' + visitMenu + '"]');
    const menu = $('vmenu');
    menu.style.marginRight = '0px';
    if (!chip) return;
    const offset = $('hud').getBoundingClientRect().right - chip.getBoundingClientRect().right;
    const room = $('hud').getBoundingClientRect().width - menu.getBoundingClientRect().width;
    menu.style.marginRight = Math.max(0, Math.min(offset, room)) + 'px';
  }

  // ---- opening and closing
  // Opening one list closes the others; a picker that has the keyboard hands
  // it back first.
  function collapsePicker() {
    if (!picking) return;
    picking = false;
    menuOpen = false;
    query = '';
    send('pickerCollapse');
  }

  function closeMicMenu() {
    if (!micMenu) return;
    micMenu = false;
    if (micTimer) clearTimeout(micTimer);
    micTimer = null;
    send('micPreview', 'false');
  }

  function closeOthers(keep) {
    if (keep !== 'template') menuOpen = false;
    if (keep !== 'mic') closeMicMenu();
    if (keep !== 'style') styleMenu = false;
    if (keep !== 'visit') visitMenu = null;
  }

  function openTemplateList() {
    closeOthers('template');
    menuOpen = true;
    draw();
  }

  function setMenu(open) {
    if (open) {
      collapsePicker();
      openTemplateList();
      return;
    }
    menuOpen = false;
    picking = false;
    query = '';
    draw();
  }

  function toggleTemplateList() {
    if (picking) {
      closePicker('pickerCollapse');
      return;
    }
    setMenu(!menuOpen);
  }

  function setMicMenu(open) {
    if (open && !micMenu) {
      collapsePicker();
      closeOthers('mic');
      micMenu = true;
      send('micPreview', 'true');
      if (micTimer) clearTimeout(micTimer);
      micTimer = setTimeout(() => {
        micTimer = null;
        closeMicMenu();
        draw();
      }, MIC_MENU_MS);
    } else if (!open) {
      closeMicMenu();
    }
    draw();
  }

  function setStyleMenu(open) {
    if (open) {
      collapsePicker();
      closeOthers('style');
    }
    styleMenu = !!open;
    draw();
  }

  function setVisitMenu(name) {
    const next = ['template', 'mic', 'audio', 'language'].includes(name) ? name : null;
    if (next) {
      collapsePicker();
      closeOthers('visit');
    }
    visitMenu = next;
    if (next !== 'audio') audioChoice = null;
    draw();
  }

  function toggleVisitMenu(name) {
    setVisitMenu(visitMenu === name ? null : name);
  }

  // "ptt-picker": the native side gave the bar the keyboard (true) or took it back.
  function startPicking(open) {
    if (open !== true) {
      picking = false;
      menuOpen = false;
      query = '';
      draw();
      return;
    }
    closeOthers('template');
    picking = true;
    menuOpen = true;
    query = '';
    const rows = hud ? templateRows(hud) : { own: [], other: [] };
    const all = rows.own.concat(rows.other);
    const current = hud && hud.template && typeof hud.template === 'object' ? hud.template.id : null;
    const at = all.findIndex((t) => t.id === current);
    active = at >= 0 ? at : all.length ? 0 : -1;
    draw();
    const filter = $('menu-filter');
    if (typeof filter.focus === 'function') filter.focus();
  }

  function closePicker(word) {
    picking = false;
    menuOpen = false;
    query = '';
    draw();
    if (word) send(word);
  }

  function pick(template) {
    picking = false;
    menuOpen = false;
    query = '';
    draw();
    send('setTemplate', template.id);
  }

  function setMenuSide(side) {
    $('stack').classList.toggle('below', side === 'below');
    reportSize();
  }

  // ---- meters and clocks
  function level(value) {
    levels.push(levelValue(value));
    levels.shift();
    drawMeters();
  }

  function micLevel(value) {
    micLevels.push(levelValue(value));
    micLevels.shift();
    drawMeters();
  }

  function drawMeters() {
    const s = hud || {};
    const phase = phaseOf(s);
    const live = s.bar === 'visit' ? phase === 'recording' || phase === 'starting' : phase === 'listening';
    const heights = LEVEL_WEIGHTS.map((w, i) => (live ? 4 + Math.round(12 * levels[(i + 3) % 7] * w) : 4));
    for (const meter of document.querySelectorAll('.meter:not(.mic-meter)')) {
      meter.querySelectorAll('i').forEach((bar, i) => {
        bar.style.height = heights[i] + 'px';
      });
    }
    const micHeights = MIC_WEIGHTS.map((w, i) => 4 + Math.round(12 * micLevels[(i + 2) % 5] * w));
    for (const meter of document.querySelectorAll('.mic-meter')) {
      meter.querySelectorAll('i').forEach((bar, i) => {
        bar.style.height = micHeights[i] + 'px';
      });
    }
  }

  function tick() {
    const s = hud || {};
    const now = Date.now();
    $('clock-text').textContent = clockText(barState.elapsed(s, now));
    const visitClock = $('vrow').querySelector('.vclock .clock-text');
    if (visitClock) visitClock.textContent = clockText(visitElapsed(visitOf(s), now));
  }

  function runClock(s, phase) {
    tick();
    const running = s.bar === 'visit' ? phase === 'recording' : phase === 'listening';
    if (running && !clockTimer) clockTimer = setInterval(tick, CLOCK_MS);
    if (!running && clockTimer) {
      clearInterval(clockTimer);
      clockTimer = null;
    }
  }

  // The countdown under a "done" notice starts again each time one appears.
  function restartTimer() {
    const line = $('timer');
    line.classList.remove('run');
    void line.offsetWidth;
    line.classList.add('run');
  }

  // ---- size report: the window is exactly as large as what is drawn
  function box(el) {
    const r = el.getBoundingClientRect();
    return { width: r.width, height: r.height };
  }

  function reportSize() {
    const base = $('puck').hidden ? $('hud') : $('puck');
    const b = box(base);
    let height = b.height + 24;
    const collapsed = b.height + 24;
    let width = b.width;
    for (const id of ['menu', 'vmenu', 'mmenu', 'smenu']) {
      const m = $(id);
      if (m.hidden) continue;
      const r = box(m);
      height += r.height + 8;
      width = Math.max(width, r.width);
    }
    const text = [Math.ceil(height), Math.ceil(collapsed), Math.ceil(width + 24)].join(',');
    if (text === lastSize) return;
    lastSize = text;
    send('menu', text);
  }

  // ---- input
  function typingIn(target) {
    if (!target || typeof target.closest !== 'function') return false;
    return !!target.closest('input, textarea, select, [contenteditable="true"]');
  }

  function onKey(event) {
    const key = event.key;
    if (picking) {
      if (key === 'ArrowUp' || key === 'ArrowDown' || key === 'Home' || key === 'End') {
        event.preventDefault();
        active = picker.step(active, shown.length, key);
        draw();
        return;
      }
      if (key === 'Enter') {
        event.preventDefault();
        if (active >= 0 && active < shown.length) pick(shown[active]);
        return;
      }
      if (key === 'Escape') {
        event.preventDefault();
        if (query !== '') {
          query = '';
          active = shown.length ? 0 : -1;
          draw();
        } else {
          closePicker('pickerClosed');
        }
        return;
      }
    }
    if (key === 'Escape') {
      if (visitMenu || micMenu || styleMenu || menuOpen) {
        event.preventDefault();
        closeMicMenu();
        visitMenu = null;
        styleMenu = false;
        menuOpen = false;
        draw();
      }
      return;
    }
    if ((key === ' ' || event.code === 'Space') && !event.repeat) {
      const word = barState.spaceAction(phaseOf(hud), typingIn(event.target));
      if (word && hud && hud.bar !== 'visit') {
        event.preventDefault();
        send(word);
      }
    }
  }

  // A left press on the bar or pill, outside its controls, moves the window.
  function onPress(event) {
    if (event.button !== 0 || event.detail > 1) return;
    const target = event.target;
    if (!target || typeof target.closest !== 'function') return;
    if (!target.closest('#hud, #puck')) return;
    if (target.closest('button, input, select, textarea, a, label, .menu, [role="checkbox"]')) return;
    send('drag');
  }

  function wire() {
    $('main').addEventListener('click', () => {
      if (menuOpen && !picking) menuOpen = false;
      styleMenu = false;
      draw();
      send('main');
    });
    $('pause').addEventListener('click', () => send('pause'));
    $('done').addEventListener('click', () => send('finish'));
    $('min').addEventListener('click', () => send('minimize'));
    $('open-app').addEventListener('click', () => send('openApp'));
    $('open-last').addEventListener('click', () => send('openReport'));
    $('discard-rec').addEventListener('click', () => {
      menuOpen = false;
      draw();
      send('discardRecording');
    });
    $('to-visit').addEventListener('click', () => chooseBar('visit'));
    $('close').addEventListener('click', () => {
      const action = $('close').getAttribute('data-action');
      if (action === 'pickerClosed') closePicker('pickerClosed');
      else send(action);
    });
    $('chip').addEventListener('click', toggleTemplateList);
    $('mic-chip').addEventListener('click', () => setMicMenu(!micMenu));
    $('style-chip').addEventListener('click', () => setStyleMenu(!styleMenu));
    $('puck-start').addEventListener('click', () => send('main'));
    $('puck-mode').addEventListener('click', () => send('restore'));
    for (const b of $('seg').querySelectorAll('button')) b.addEventListener('click', () => chooseBar(b.getAttribute('data-bar')));
    $('consent').addEventListener('click', () => {
      if (!hud) return;
      const next = !(visitOf(hud).consented === true);
      hud = Object.assign({}, hud, { visit: Object.assign({}, visitOf(hud), { consented: next }) });
      draw();
      send('visitConsent', next ? 'true' : 'false');
    });
    $('menu-filter').addEventListener('input', (event) => {
      query = event.target.value;
      active = 0;
      draw();
    });
    document.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onPress);
    window.addEventListener('blur', () => {
      if (picking) closePicker('pickerBlur');
    });
    if (typeof window.ResizeObserver === 'function') {
      const observer = new window.ResizeObserver(() => reportSize());
      for (const id of ['hud', 'puck', 'menu', 'vmenu', 'mmenu', 'smenu']) observer.observe($(id));
    }
  }

  wire();
  listen('ptt-hud', (state) => {
    fromEvent = true;
    render(state);
  });
  listen('ptt-level', level);
  listen('ptt-mic-level', micLevel);
  listen('ptt-picker', (open) => startPicking(open === true));
  listen('ptt-menu-side', setMenuSide);
  invoke('get_ptt_state')
    .then((answer) => {
      if (!fromEvent && answer && answer.hud && typeof answer.hud === 'object') render(answer.hud);
    })
    .catch(() => {});

  window.__mivoHud = Object.freeze({
    render,
    level,
    setMenu,
    startPicking,
    setMenuSide,
    setVisitMenu,
    setMicMenu,
    micLevel,
  });
})();
