// The dictation commands of window.__mivoPtt: start, stop, cancel, pause and
// resume of a realtime dictation, and what becomes of its transcript (an edit
// of the selected text, a spoken macro, or a report through the report
// session), plus the template, kind, style and report commands.
import { diffWords, diffLines } from 'diff';
import { ApiError } from './api.js';
import { SUPPORTED_LANGUAGES } from './account.js';
import { openMicrophone, storedMicrophone, stopStream, DICTATION_PROCESSING } from './microphones.js';
import { RealtimeDictation } from './realtime.js';
import { matchSpokenMacro } from './spoken_macro.js';
import { PLAIN_DICTATION, findTemplate, offeredTemplates, templateRefs } from './templates.js';

export const REPORT_CHECK_DELAY_MS = 4000;
const KINDS = new Set(['clinical', 'radiology']);
const STYLES = new Set(['smart', 'verbatim']);
// Cancels remembered for starts still in the queue; a few are plenty.
const REMEMBERED_CANCELS = 16;

const ref = (template) => (template ? { id: template.id, name: template.name } : null);

export function editSummary(before, after) {
  let changed = 0;
  let removed = 0;
  // Both end with a line break, so a last line compares like any other.
  for (const part of diffLines(`${before}\n`, `${after}\n`)) {
    if (part.removed) removed += part.count;
    else if (part.added) {
      changed += Math.max(part.count, removed);
      removed = 0;
    } else {
      changed += removed;
      removed = 0;
    }
  }
  changed += removed;
  return `${changed} ${changed === 1 ? 'line' : 'lines'} changed`;
}

// DiffPart {text, kind "same" | "removed" | "added"} of two trimmed texts.
export function wordDiff(before, after) {
  return diffWords(String(before).trim(), String(after).trim()).map((part) => ({
    text: part.value,
    kind: part.added ? 'added' : part.removed ? 'removed' : 'same',
  }));
}

const failureCode = (error, otherwise) => (error instanceof ApiError && error.status === 401 ? 'signed-out' : otherwise);

function testAudioStream(base64, audio, later) {
  const AudioCtx = audio.AudioContext;
  const context = new AudioCtx();
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return context.decodeAudioData(bytes.buffer).then((buffer) => {
    const destination = context.createMediaStreamDestination();
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(destination);
    later(() => source.start(), 150);
    const stream = destination.stream;
    const stopTracks = stream.getTracks().map((t) => t.stop.bind(t));
    for (const [i, track] of stream.getTracks().entries()) {
      track.stop = () => {
        stopTracks[i]();
        Promise.resolve(context.close()).catch(() => {});
      };
    }
    return { stream, fellBack: false };
  });
}

export function installDictation(ctx) {
  const { send, session, account, deps, api, config } = ctx;
  let current = null; // {id, dictation, releasedAt}
  let earlyStop = null; // {id, selection}
  const earlyCancels = [];
  let kind = null;
  let pendingRefresh = Promise.resolve();

  ctx.dictationRunning = () => current !== null;

  const isCurrent = (entry) => current !== null && current === entry;
  const forget = (entry) => {
    if (isCurrent(entry)) current = null;
  };
  const cancelledEarly = (id) => {
    const at = earlyCancels.indexOf(id);
    if (at < 0) return false;
    earlyCancels.splice(at, 1);
    return true;
  };
  const allTemplates = () => account.templates();

  function cancelCurrent() {
    const entry = current;
    current = null;
    if (entry) entry.dictation.cancel();
  }

  function openStream(id, command) {
    return async () => {
      if (typeof command.testAudio === 'string' && command.testAudio) return testAudioStream(command.testAudio, deps.audio, deps.setTimeout);
      const opened = await (deps.openMicrophone || openMicrophone)(deps.mediaDevices, storedMicrophone(deps.storage), DICTATION_PROCESSING);
      if (opened.fellBack) send({ type: 'micFallback', id });
      ctx.sendMicrophones().catch(() => {});
      return opened;
    };
  }

  function languageFor(command, cached) {
    const asked = command.language;
    if (asked === 'detect' || SUPPORTED_LANGUAGES.includes(asked)) return Promise.resolve(asked);
    return pendingRefresh.then(
      () => (account.account() ? account.account().language : cached),
      () => cached,
    );
  }

  async function start(command) {
    const id = command.id;
    if (cancelledEarly(id)) return;
    // 1.
    ctx.preview.stop();
    cancelCurrent();
    send({ type: 'state', id, phase: 'connecting' });
    // 2.
    let acct = account.account();
    if (!acct || !acct.enabled) {
      await account.refresh();
      acct = account.account();
    }
    if (!acct) return send({ type: 'error', id, code: 'signed-out' });
    if (!acct.enabled) return send({ type: 'error', id, code: 'no-access' });
    pendingRefresh = account.refresh(false, true);
    pendingRefresh.catch(() => {});
    // 3.
    kind = KINDS.has(command.kind) ? command.kind : null;
    let requested = findTemplate(allTemplates(), command.templateId, kind);
    if (!offeredTemplates(allTemplates(), kind).length && !requested) {
      await pendingRefresh.catch(() => {});
      requested = findTemplate(allTemplates(), command.templateId, kind);
      if (!offeredTemplates(allTemplates(), kind).length && !requested) return send({ type: 'error', id, code: 'no-templates' });
    }
    // 4.
    session.reset(requested);
    send({ type: 'session', id, template: ref(requested), templates: templateRefs(allTemplates()) });
    if (cancelledEarly(id)) return;
    // 5.-7.
    const language = languageFor(command, acct.language);
    const dictation = new RealtimeDictation(
      {
        io: deps.io,
        api,
        config,
        openStream: openStream(id, command),
        capture: deps.capture,
        stopStream,
        online: deps.online,
        setTimeout: deps.setTimeout,
        clearTimeout: deps.clearTimeout,
        now: deps.now,
      },
      {
        language,
        email: acct.email,
        handlers: {
          listening: () => send({ type: 'state', id, phase: 'listening' }),
          level: (level) => send({ type: 'level', id, level }),
          cap: () => send({ type: 'cap', id }),
        },
      },
    );
    const entry = { id, dictation, language, releasedAt: null };
    current = entry;
    dictation.start().catch((error) => {
      if (!isCurrent(entry)) return;
      current = null;
      send({ type: 'error', id, code: error && error.code ? error.code : 'connection' });
    });
    if (earlyStop && earlyStop.id === id) {
      const { selection } = earlyStop;
      earlyStop = null;
      await handleTranscript(beginStop(entry), selection);
    }
  }

  // Stop step 2's first half runs at once; the transcript is handled in the queue.
  function beginStop(entry) {
    entry.releasedAt = deps.now();
    send({ type: 'state', id: entry.id, phase: 'finishing' });
    entry.dictation.stop();
    return entry;
  }

  async function handleTranscript(entry, selection) {
    let text;
    try {
      text = await entry.dictation.done;
    } catch {
      forget(entry);
      return;
    }
    forget(entry);
    const { id } = entry;
    const transcriptMs = Math.round(deps.now() - entry.releasedAt);
    await pendingRefresh.catch(() => {});
    const language = await entry.language;
    const timing = (extra = {}) => ({ transcriptMs, ...extra, totalMs: Math.round(deps.now() - entry.releasedAt) });
    // 3.
    if (!text) return send({ type: 'error', id, code: 'nothing-heard', transcriptMs });
    // 4.
    if (typeof selection === 'string' && selection.trim()) {
      send({ type: 'state', id, phase: 'editing', transcriptMs });
      try {
        const input = { text: selection, instruction: text };
        if (language && language !== 'detect') input.language = language;
        const answer = await api.editSelection(input);
        send({
          type: 'result',
          id,
          kind: 'edit',
          before: selection,
          after: answer.text,
          changed: answer.changed,
          blocked: answer.blocked,
          facts: answer.facts.map((f) => f.fact),
          // What was said: the native side keeps it when the edit is refused.
          instruction: text,
          summary: editSummary(selection, answer.text),
          diff: wordDiff(selection, answer.text),
        });
      } catch (error) {
        send({ type: 'error', id, code: failureCode(error, 'edit-failed') });
      }
      return;
    }
    // 5.
    const macro = matchSpokenMacro(text, account.macros());
    if (macro && macro.macro) {
      return send({ type: 'result', id, kind: 'macro', name: macro.macro.name, text: macro.macro.text, timing: timing() });
    }
    // 6.
    const templates = offeredTemplates(allTemplates(), kind);
    try {
      const pick = session.templateFor(text, templates, language);
      send({ type: 'state', id, phase: 'filling', transcriptMs, template: ref(pick.template), byVoice: pick.byVoice });
      const outcome = await session.dictate(text, templates, language, entry.dictation.segments);
      await sendOutcome(id, outcome, timing);
    } catch (error) {
      send({ type: 'error', id, code: failureCode(error, 'fill-failed') });
    }
  }

  async function sendOutcome(id, outcome, timing) {
    if (outcome.kind === 'report') {
      // The values marked for checking are counted, so the bar can ask for them.
      const { kind: _k, verifyCount, ...keys } = outcome;
      send({ type: 'result', id, kind: 'report', ...keys, verifyCount: verifyCount ?? 0, timing: timing({ fillMs: outcome.fillMs }) });
      if (outcome.template && outcome.template.id !== PLAIN_DICTATION.id) {
        const started = deps.now();
        const visitId = await session.save();
        send({ type: 'saved', id, ok: Boolean(visitId), visitId: visitId || null, saveMs: Math.round(deps.now() - started) });
      }
      return;
    }
    const event = { type: 'result', id, kind: outcome.kind };
    if (outcome.template) event.template = outcome.template;
    event.timing = timing();
    event.templates = templateRefs(allTemplates());
    send(event);
  }

  function stop(command) {
    const selection = typeof command.selection === 'string' ? command.selection : null;
    if (!current || current.id !== command.id) {
      earlyStop = { id: command.id, selection };
      return;
    }
    if (current.releasedAt !== null) return;
    const entry = beginStop(current);
    ctx.queue(() => handleTranscript(entry, selection)).catch(() => {});
  }

  function cancel(command) {
    if (current && current.id === command.id) {
      cancelCurrent();
      return;
    }
    if (earlyStop && earlyStop.id === command.id) earlyStop = null;
    earlyCancels.push(command.id);
    if (earlyCancels.length > REMEMBERED_CANCELS) earlyCancels.shift();
  }

  async function setTemplate(command) {
    await account.refresh();
    const template = findTemplate(allTemplates(), command.templateId, kind);
    if (!template) return;
    if (current) {
      session.useTemplateNext(template);
      send({ type: 'templateSet', id: current.id, template: ref(template), templates: templateRefs(allTemplates()) });
      return;
    }
    const id = command.id ?? null;
    const hadWork = session.hasReport() || session.state.dictations.length > 0;
    if (hadWork) send({ type: 'state', id, phase: 'filling' });
    const started = deps.now();
    try {
      const outcome = await session.chooseTemplate(template);
      if (!hadWork) return;
      const fillMs = Math.round(deps.now() - started);
      await sendOutcome(id, outcome, () => ({ fillMs }));
    } catch {
      if (hadWork) send({ type: 'error', id, code: 'fill-failed' });
    }
  }

  async function setStyle(command) {
    if (!STYLES.has(command.style)) return;
    const old = session.style;
    session.style = command.style;
    send({ type: 'style', style: command.style });
    try {
      await api.setDictationStyle(command.style);
    } catch {
      session.style = old;
      send({ type: 'style', style: old, error: 'not-saved' });
    }
  }

  function openReport(command) {
    const { win } = ctx;
    const path = `/visits/${encodeURIComponent(String(command.visitId))}`;
    win.__mivoPttHeldGuard = { visitId: command.visitId, guard: command.guard };
    const load = () => {
      try {
        win.location.assign(path);
      } catch {
        // the page is going away anyway
      }
    };
    try {
      win.history.pushState(null, '', path);
      win.dispatchEvent(new win.PopStateEvent('popstate', { state: null }));
    } catch {
      load();
      return;
    }
    deps.setTimeout(() => {
      if (!win.document.querySelector('[data-testid="visit-dictated-report"]')) load();
    }, REPORT_CHECK_DELAY_MS);
  }

  // For a visit that continues a running dictation with this id.
  ctx.handOverDictation = (id) => {
    if (earlyStop && earlyStop.id === id) earlyStop = null;
    if (!current || current.id !== id) return null;
    const entry = current;
    current = null;
    return entry.dictation.handOver();
  };

  Object.assign(ctx.handlers, {
    start,
    stop,
    cancel,
    pause: (command) => {
      if (current && current.id === command.id) current.dictation.pause();
    },
    resume: (command) => {
      if (current && current.id === command.id) current.dictation.resume();
    },
    setTemplate,
    newReport: () => session.reset(null),
    setKind: (command) => {
      if (!KINDS.has(command.kind)) return;
      kind = command.kind;
      session.reset(findTemplate(allTemplates(), command.templateId, kind));
    },
    setStyle,
    openReport,
  });
}
