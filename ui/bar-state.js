// What the dictation bar shows for a state, as pure functions of that state:
// which phases lock the switches, the main button, the pill, the clock, the
// parts in view, the hint's keycaps and the Space key. Published as
// window.mivoBar; the same state always gives the same answer.
(function () {
  'use strict';

  // The Clinical / Radiology switch shows only the active mode, disabled.
  const LOCKED = ['connecting', 'listening', 'paused', 'writing', 'confirm-discard'];
  // Mode switch and template chip; every other phase is a short notice.
  const FULL = ['ready', 'pick', 'connecting', 'listening', 'paused', 'writing'];
  // A running dictation that can still be carried into a visit.
  const CARRYING = ['connecting', 'listening', 'paused'];

  function phaseOf(state) {
    return state && typeof state.phase === 'string' && state.phase !== '' ? state.phase : 'ready';
  }

  function modeLocked(phase) {
    return LOCKED.includes(phase);
  }

  function barSwitchLocked(phase) {
    return modeLocked(phase) && !CARRYING.includes(phase);
  }

  function styleSwitch(state) {
    if (!state) return false;
    const template = state.template;
    return phaseOf(state) === 'ready' && state.bar !== 'visit' && !!template && template.id === 'plain-dictation';
  }

  // "start", "done", "resume", "busy", or null (a lead icon instead of the button).
  function mainAction(phase) {
    switch (phase) {
      case 'ready':
        return 'start';
      case 'connecting':
      case 'listening':
        return 'done';
      case 'paused':
        return 'resume';
      case 'writing':
        return 'busy';
      default:
        return null;
    }
  }

  function asPill(state) {
    return !!state && state.minimized === true && phaseOf(state) === 'ready' && state.bar !== 'visit';
  }

  function number(v) {
    return typeof v === 'number' && Number.isFinite(v) ? v : 0;
  }

  // Listening time: the earlier runs plus the current one, never negative.
  function elapsed(state, now) {
    if (!state) return 0;
    let ms = Math.max(0, number(state.elapsedMs));
    if (typeof state.startedAt === 'number' && Number.isFinite(state.startedAt) && !state.paused)
      ms += Math.max(0, number(now) - state.startedAt);
    return ms;
  }

  function view(state) {
    const phase = phaseOf(state);
    const full = FULL.includes(phase);
    const main = mainAction(phase) !== null;
    const clock = phase === 'listening' || phase === 'paused';
    const visible = !!state && state.visible === true;
    const templates = state && Array.isArray(state.templates) ? state.templates : [];
    const diff = state && Array.isArray(state.diff) ? state.diff : [];
    return {
      full,
      main,
      lead: !main,
      clock,
      pause: phase === 'listening',
      done: phase === 'paused',
      separator: clock,
      modes: full && templates.length > 0,
      locked: modeLocked(phase),
      chip: full,
      close: visible && !full ? !['done', 'review', 'edit-review'].includes(phase) : phase === 'pick',
      timer: phase === 'done' && (state ? state.tone : '') !== 'error',
      discard: CARRYING.includes(phase),
      style: styleSwitch(state),
      diff: phase === 'edit-review' && diff.length > 0,
    };
  }

  // Splits a hint into text, keycaps and separators. The key label, and "Space"
  // after a "+" that no letter or digit follows, become keycaps (the earliest
  // match first); " · " and " + " become separators.
  function hintParts(text, key) {
    const source = String(text == null ? '' : text);
    const label = typeof key === 'string' ? key : '';
    const parts = [];
    const push = (type, value) => {
      if (value === '') return;
      const last = parts[parts.length - 1];
      if (type === 'text' && last && last.type === 'text') last.text += value;
      else parts.push({ type, text: value });
    };
    const separator = / (·|\+) /g;
    const space = /(?<=\+\s*)Space(?![\p{L}\p{N}])/gu;
    let at = 0;
    while (at < source.length) {
      const found = [];
      if (label) {
        const k = source.indexOf(label, at);
        if (k >= 0) found.push({ start: k, end: k + label.length, type: 'key', text: label });
      }
      separator.lastIndex = at;
      const s = separator.exec(source);
      if (s) found.push({ start: s.index, end: s.index + s[0].length, type: 'separator', text: s[1] });
      space.lastIndex = at;
      const p = space.exec(source);
      if (p) found.push({ start: p.index, end: p.index + p[0].length, type: 'key', text: 'Space' });
      if (found.length === 0) break;
      // Earliest first; at the same place the key label wins, being listed first.
      const next = found.reduce((a, b) => (b.start < a.start ? b : a));
      push('text', source.slice(at, next.start));
      push(next.type, next.text);
      at = next.end;
    }
    push('text', source.slice(at));
    return parts;
  }

  function spaceAction(phase, typing) {
    return !typing && (phase === 'listening' || phase === 'paused') ? 'pause' : null;
  }

  window.mivoBar = Object.freeze({
    modeLocked,
    barSwitchLocked,
    styleSwitch,
    mainAction,
    asPill,
    elapsed,
    view,
    hintParts,
    spaceAction,
  });
})();
