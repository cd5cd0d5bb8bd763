// The dictation bar's states and the dictation guide's answers as the native
// side writes them, for the pages' tests here and in the real engine (tests/e2e).
export const KEY = 'Right Alt';
export const TEMPLATES = [
  { id: 'ct-head', name: 'CT head', kind: 'radiology' },
  { id: 'chest', name: 'Chest X-ray', kind: 'radiology' },
  { id: 'soap', name: 'SOAP note', kind: 'clinical' },
];

// A state as the native side writes it, with the given fields on top.
export function hudState(fields = {}) {
  return {
    maintenance: false,
    visible: true,
    phase: 'ready',
    tone: 'neutral',
    title: 'Ready',
    detail: `Hold ${KEY} to talk, or tap to start`,
    template: null,
    byVoice: false,
    startedAt: null,
    elapsedMs: 0,
    paused: false,
    minimized: false,
    latched: false,
    canOpen: false,
    keyLabel: KEY,
    hold: true,
    templates: TEMPLATES,
    kind: 'radiology',
    actions: [],
    bar: 'dictation',
    bars: false,
    wide: false,
    visit: visitState(),
    microphones: [],
    microphone: null,
    micDefault: null,
    style: 'smart',
    diff: [],
    ...fields,
  };
}

export function visitState(fields = {}) {
  return {
    loaded: true,
    signedIn: true,
    templates: [
      { value: 'soap', name: 'SOAP', group: 'favorites' },
      { value: 'hp', name: 'History and physical', group: 'builtIn' },
      { value: 'mine', name: 'My consult', group: 'custom' },
      { value: 'odd', name: 'Shared one', group: 'team' },
    ],
    template: 'soap',
    microphones: [
      { id: 'm1', label: 'MacBook Pro Microphone (built-in)' },
      { id: 'm2', label: 'Yeti Stereo Microphone' },
    ],
    microphone: 'm2',
    noteLanguages: [
      { id: 1, label: 'English' },
      { id: 2, label: 'French' },
    ],
    noteLanguage: 2,
    consent: true,
    consented: false,
    elapsedMs: 0,
    runningSince: null,
    paused: false,
    locked: false,
    verifyCount: 0,
    audio: 'inPerson',
    audioSupport: null,
    audioNotice: null,
    locale: null,
    ...fields,
  };
}

// The answer of get_state.
export function appState(platform = 'linux', dictation = {}) {
  return {
    settings: {
      version: 1,
      hotkeys: { open: 'Control+Alt+R', paste: 'Control+Alt+V' },
      dictation: { hotkey: 'RightOption', mode: 'hold', hudHotkey: 'Control+Alt+H', language: 'account', ...dictation },
    },
    version: '0.2.53',
    platform,
    accessibility: true,
    hasNote: false,
    openLabel: 'Ctrl+Alt+R',
    pasteLabel: 'Ctrl+Alt+V',
    configPath: '/home/u/.config/ai.mivo.desktop/settings.json',
  };
}

// The answer of get_ptt_state.
export function pttState(fields = {}) {
  return {
    account: { known: true, signedIn: true, enabled: true, templates: [{ id: 'ct', name: 'CT head', kind: 'radiology' }], language: 'fra', id: 'acc' },
    hud: {},
    keyLabel: 'Right Alt',
    hotkey: 'RightOption',
    boxKeyLabel: 'Ctrl+Alt+H',
    mode: 'hold',
    currentTemplate: null,
    accessibility: true,
    inputMonitoring: true,
    keyWatch: true,
    keyIsModifier: true,
    keyNeeds: null,
    mic: 'ok',
    platform: 'linux',
    language: 'account',
    ...fields,
  };
}
