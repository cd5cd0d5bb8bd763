// window.__mivoAssist: the EMR Assist requests of the native side, answered
// through the API client; the model's steps and patient checks are checked and
// reshaped before they reach the native side.
import { ApiError } from './api.js';
import { ROUTES } from './routes.js';
import { defineEntryPoint, makeRequestHandler, thrownText } from './bridge.js';

const STATUS_TEXTS = {
  401: 'Sign in to MIVO first',
  403: 'Learn mode is not on for this account',
  404: 'MIVO does not have EMR Assist yet',
  413: 'The EMR window is too large to send; make it smaller and try again',
  429: 'Too many requests; wait a moment',
  503: 'EMR Assist is not available right now',
};

export function assistFailureText(error) {
  if (error instanceof ApiError) return STATUS_TEXTS[error.status] || `MIVO API ${error.status}`;
  return thrownText(error);
}

const KEYS = new Set(['Enter', 'Tab', 'Escape', 'Backspace']);
const PLACEHOLDER = /^[\p{L}\p{N}_.-]+$/u;

function keepWhy(out, action) {
  if (typeof action.why === 'string') out.why = action.why;
  return out;
}

function integerField(action, field) {
  if (!Number.isInteger(action[field])) throw new Error(`MIVO action ${action.action} without ${field}`);
  return action[field];
}

function textField(action, field) {
  if (typeof action[field] !== 'string') throw new Error(`MIVO action without ${field}`);
  return action[field];
}

// A model step's action -> the fields the native side may act on.
export function checkStepAction(action) {
  if (!action || typeof action !== 'object' || Array.isArray(action) || typeof action.action !== 'string') {
    throw new Error('MIVO answered without an action');
  }
  const kind = action.action;
  switch (kind) {
    case 'click':
      return keepWhy({ action: kind, x: integerField(action, 'x'), y: integerField(action, 'y') }, action);
    case 'type':
    case 'select': {
      const placeholder = textField(action, 'placeholder');
      if (!PLACEHOLDER.test(placeholder)) throw new Error('MIVO named an odd placeholder');
      return keepWhy({ action: kind, placeholder }, action);
    }
    case 'key': {
      const name = textField(action, 'name');
      if (!KEYS.has(name)) throw new Error(`MIVO asked for key ${name}`);
      return { action: kind, name };
    }
    case 'scroll':
      return { action: kind, dy: integerField(action, 'dy') };
    case 'done':
      return keepWhy({ action: kind }, action);
    case 'fail':
      return { action: kind, why: textField(action, 'why') };
    default:
      throw new Error(`MIVO asked for ${kind}`);
  }
}

const DECISIONS = new Set(['proceed', 'confirm', 'stop']);
const PATIENT_STOPS = new Set(['PATIENT_MISMATCH', 'PATIENT_UNREADABLE']);
const textOrNull = (value) => (typeof value === 'string' ? value : null);

export function checkPatientCheck(answer) {
  if (!answer || typeof answer !== 'object' || !DECISIONS.has(answer.decision)) {
    throw new Error('MIVO answered the patient check without a decision');
  }
  const stops = Array.isArray(answer.stops) ? answer.stops.filter((stop) => PATIENT_STOPS.has(stop)) : [];
  const patient = answer.patient && typeof answer.patient === 'object' ? answer.patient : {};
  return {
    decision: answer.decision,
    stops,
    patient: {
      name: textOrNull(patient.name),
      dateOfBirth: textOrNull(patient.dateOfBirth),
      healthCard: textOrNull(patient.healthCard),
      confidence: typeof patient.confidence === 'number' && Number.isFinite(patient.confidence) ? patient.confidence : 0,
    },
  };
}

const bodyText = (body, key) => (body && typeof body[key] === 'string' ? body[key] : '');

export function installAssistBridge(win, { api, channel }) {
  if (Object.prototype.hasOwnProperty.call(win, '__mivoAssist')) return;

  const handlers = {
    status: async () => {
      const me = await api.me();
      const early = me && Array.isArray(me.earlyAccess) ? me.earlyAccess : [];
      return { learn: early.includes('emr-assist-learn') };
    },
    step: async (body) => {
      const answer = await api.request(ROUTES.assistStep, { body: body ?? null });
      const modelMs = answer && typeof answer.modelMs === 'number' && Number.isFinite(answer.modelMs) ? answer.modelMs : 0;
      return { action: checkStepAction(answer && answer.action), modelMs };
    },
    flows: async (body) => {
      const answer = await api.request(ROUTES.assistFlows(bodyText(body, 'emr')));
      if (!Array.isArray(answer)) throw new Error('MIVO answered without flows');
      return answer;
    },
    patientCheck: async (body) => checkPatientCheck(await api.request(ROUTES.assistPatientCheck, { body: body ?? null })),
    recipeGet: async (body) => (await api.request(ROUTES.assistRecipe(bodyText(body, 'emr'), bodyText(body, 'flow')))) ?? null,
    recipePut: async (body) => (await api.request(ROUTES.assistRecipes, { body: body ?? null, method: 'PUT' })) ?? null,
  };

  const command = makeRequestHandler({
    replyCommand: 'assist_event',
    channel,
    handle: (request) => {
      const handler = Object.prototype.hasOwnProperty.call(handlers, request.type) ? handlers[request.type] : null;
      if (!handler) throw new Error('request failed');
      return handler(request.body);
    },
    failureText: assistFailureText,
  });
  defineEntryPoint(win, '__mivoAssist', command);
}
