// start_engine: sets the engine up once in a web app page of the service and
// defines window.__mivoPtt, the entry of the native side's commands.
import { io } from 'socket.io-client';
import { createApiClient } from './api.js';
import { capturePcm } from './capture.js';
import { installDictation } from './dictation.js';
import { createAccountKeeper } from './account.js';
import { engineConfigFor } from './config.js';
import { installAssistBridge } from './assist.js';
import { installEmrBridge } from './emr.js';
import { MaintenanceWatch, MAINTENANCE_INTERVAL_MS } from './maintenance.js';
import { MicPreview, microphonesEvent, openMicrophone, stopStream, storeMicrophone } from './microphones.js';
import { channelOf } from './native.js';
import { createReportSession } from './report_session.js';
import { defineEntryPoint } from './bridge.js';

export const FIRST_REFRESH_DELAY_MS = 1500;
export const MICROPHONES_DELAY_MS = 1500;
export const VISIT_LOOK_INTERVAL_MS = 1000;
export const VISIT_LOOK_LIMIT = 30;

// Commands that overtake the queue: they act on what is running now.
const IMMEDIATE = new Set(['stop', 'cancel', 'pause', 'resume', 'micPreview', 'setMicrophone', 'micList']);
export function runsAtOnce(type) {
  return IMMEDIATE.has(type) || (typeof type === 'string' && type.startsWith('visit') && type !== 'visitStart');
}

// What the engine takes from the page; tests hand in their own.
function pageDeps(win, overrides) {
  const bound = (name) => (typeof win[name] === 'function' ? win[name].bind(win) : undefined);
  const deps = {
    fetch: bound('fetch'),
    mediaDevices: win.navigator && win.navigator.mediaDevices,
    storage: (() => {
      try {
        return win.localStorage;
      } catch {
        return null;
      }
    })(),
    setTimeout: bound('setTimeout'),
    clearTimeout: bound('clearTimeout'),
    setInterval: bound('setInterval'),
    clearInterval: bound('clearInterval'),
    now: () => Date.now(),
    ...overrides,
  };
  if (!deps.io) deps.io = io;
  if (!deps.online) deps.online = () => !(win.navigator && win.navigator.onLine === false);
  if (!deps.audio) {
    deps.audio = {
      AudioContext: win.AudioContext || win.webkitAudioContext,
      setInterval: deps.setInterval,
      clearInterval: deps.clearInterval,
    };
  }
  if (!deps.capture) deps.capture = (stream, onFrame) => capturePcm(stream, onFrame, { AudioContext: deps.audio.AudioContext });
  return deps;
}

function isTopWindow(win) {
  try {
    return win.top === win.self || win.top === win;
  } catch {
    return false;
  }
}

// Returns the engine's context (for tests), or null when it did not start.
export function startEngine(win, overrides = {}) {
  try {
    const config = overrides.config || engineConfigFor(win.location && win.location.hostname);
    if (!config) return null;
    const channel = channelOf(win);
    if (!channel) return null;
    if (Object.prototype.hasOwnProperty.call(win, '__mivoPtt') || win.__mivoPtt !== undefined) return null;
    if (!isTopWindow(win)) return null;
    const deps = pageDeps(win, overrides);

    // 1. API client, request bridges, report session.
    const api = createApiClient({ apiBase: config.apiBase, fetch: deps.fetch, setTimeout: deps.setTimeout, clearTimeout: deps.clearTimeout });
    installEmrBridge(win, { apiBase: config.apiBase, fetch: deps.fetch, channel, now: deps.now });
    installAssistBridge(win, { api, channel });
    const session = createReportSession({ api, now: deps.now });

    // 2. Events to the native side.
    const send = (event) => {
      channel.invoke('ptt_event', { event }).catch(() => {});
    };

    // 3. Maintenance flag.
    const maintenance = new MaintenanceWatch({
      apiBase: config.apiBase,
      fetch: deps.fetch,
      send,
      setTimeout: deps.setTimeout,
      clearTimeout: deps.clearTimeout,
    });
    maintenance.refresh();
    deps.setInterval(() => maintenance.refresh(), MAINTENANCE_INTERVAL_MS);

    const visitObject = () => {
      const visit = win.__mivoDesktopVisit;
      return visit && typeof visit === 'object' && visit.version === 1 ? visit : null;
    };
    const account = createAccountKeeper({
      api,
      session,
      readInterfaceLanguage: () => {
        try {
          return deps.storage ? deps.storage.getItem('i18nextLng') : null;
        } catch {
          return null;
        }
      },
      visitInfo: () => ({ present: visitObject() !== null, staging: config.staging }),
      send,
      now: deps.now,
    });

    const ctx = {
      win,
      config,
      channel,
      api,
      session,
      send,
      maintenance,
      account,
      deps,
      dictationRunning: () => false,
      visitRecording: () => false,
      handlers: {},
    };

    const sendMicrophones = async () => {
      if (!deps.mediaDevices) return send({ type: 'microphones', microphones: [], microphone: null, defaultLabel: null });
      send(await microphonesEvent(deps.mediaDevices, deps.storage));
    };
    ctx.sendMicrophones = sendMicrophones;
    const preview = new MicPreview({
      mediaDevices: deps.mediaDevices,
      storage: deps.storage,
      send,
      audio: deps.audio,
      setTimeout: deps.setTimeout,
      clearTimeout: deps.clearTimeout,
    });
    ctx.preview = preview;

    Object.assign(ctx.handlers, {
      prepare: (command) => account.refresh(command.force === true),
      micList: () => sendMicrophones(),
      setMicrophone: async (command) => {
        const wasRunning = preview.running;
        preview.stop();
        storeMicrophone(deps.storage, typeof command.microphone === 'string' ? command.microphone : null);
        await sendMicrophones();
        if (wasRunning && !ctx.dictationRunning()) await preview.start();
      },
      micPreview: async (command) => {
        if (command.on === true && !ctx.dictationRunning() && !ctx.visitRecording()) await preview.start();
        else preview.stop();
      },
      micCheck: async () => {
        try {
          const { stream } = await openMicrophone(deps.mediaDevices, null, {});
          stopStream(stream);
          send({ type: 'micChecked', ok: true });
        } catch (error) {
          send({ type: 'micChecked', ok: false, code: error && error.name === 'NotAllowedError' ? 'permission' : 'microphone' });
        }
      },
    });

    // 4. The command entry. Queued commands run one after another; a failure
    // does not break the chain.
    let chain = Promise.resolve();
    const queue = (work) => {
      const next = chain.then(work);
      chain = next.catch(() => {});
      return next;
    };
    ctx.queue = queue;
    installDictation(ctx);
    const dispatch = async (command) => {
      const type = command.type;
      if ((type === 'start' || type === 'visitStart') && maintenance.enabled) {
        send({ type: type === 'start' ? 'error' : 'visitError', id: command.id ?? null, code: 'maintenance' });
        return;
      }
      const handler = Object.prototype.hasOwnProperty.call(ctx.handlers, type) ? ctx.handlers[type] : null;
      if (handler) await handler(command);
    };
    const command = (input) => {
      if (!input || typeof input !== 'object') return;
      if (runsAtOnce(input.type)) dispatch(input).catch(() => {});
      else queue(() => dispatch(input)).catch(() => {});
    };
    defineEntryPoint(win, '__mivoPtt', command);

    // 5. The first account refresh, and a forced one once the page's visit
    // object shows up.
    deps.setTimeout(() => queue(() => account.refresh()).catch(() => {}), FIRST_REFRESH_DELAY_MS);
    let looks = 0;
    const look = deps.setInterval(() => {
      looks += 1;
      if (visitObject()) {
        deps.clearInterval(look);
        queue(() => account.refresh(true)).catch(() => {});
      } else if (looks >= VISIT_LOOK_LIMIT) {
        deps.clearInterval(look);
      }
    }, VISIT_LOOK_INTERVAL_MS);

    // 6. Microphones.
    deps.setTimeout(() => sendMicrophones().catch(() => {}), MICROPHONES_DELAY_MS);
    if (deps.mediaDevices && typeof deps.mediaDevices.addEventListener === 'function') {
      deps.mediaDevices.addEventListener('devicechange', () => sendMicrophones().catch(() => {}));
    }
    return ctx;
  } catch {
    return null;
  }
}
