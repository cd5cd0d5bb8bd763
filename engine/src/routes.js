// The service's API routes as the engine uses them, the answer forms it checks,
// the limits its callers must respect and the realtime socket's message names.
import { z } from 'zod';

export const ROUTES = Object.freeze({
  me: '/api/v2/me',
  preferences: '/api/v2/me/preferences',
  settingsOptions: '/api/v2/settings/options',
  templates: '/api/v2/templates?limit=100&kind=dictation',
  macros: '/api/v2/macros',
  dictationReports: '/api/v2/dictation-reports',
  dictationTranslations: '/api/v2/dictation-translations',
  dictatedReports: '/api/v2/dictated-reports',
  selectionEdits: '/api/v2/selection-edits',
  realtimeToken: '/api/auth/realtime-token',
  transcriptionRoutes: '/api/v2/transcription-routes',
  maintenance: '/api/v2/maintenance',
  visits: '/api/v2/visits?limit=20',
  visit: (id) => `/api/v2/visits/${encodeURIComponent(id)}`,
  emrLocate: '/api/v2/emr/locate',
  emrVerify: '/api/v2/emr/verify',
  assistStep: '/api/v2/emr-assist/step',
  assistFlows: (emr) => `/api/v2/emr-assist/flows?emr=${encodeURIComponent(emr)}`,
  assistPatientCheck: '/api/v2/emr-assist/patient-check',
  assistRecipe: (emr, flow) => `/api/v2/emr-assist/recipes/${encodeURIComponent(emr)}/${encodeURIComponent(flow)}`,
  assistRecipes: '/api/v2/emr-assist/recipes',
});

// Realtime transcription socket. The last four belong to the protocol but the
// engine neither sends nor handles them.
export const SOCKET_MESSAGES = Object.freeze({
  audioStart: 'audio:start',
  audioChunk: 'audio:chunk',
  providerReady: 'provider:ready',
  providerUnavailable: 'provider:unavailable',
  transcriptCompleted: 'transcript:completed',
  transcriptEnd: 'transcript:end',
  connect: 'connect',
  connectError: 'connect_error',
  error: 'error',
  disconnect: 'disconnect',
  audioEnd: 'audio:end',
  audioListen: 'audio:listen',
  providerWait: 'provider:wait',
  transcriptPartial: 'transcript:partial',
});

const unit = z.number().min(0).max(1);
const nonNegativeInt = z.number().int().min(0);
const textOrNull = z.string().nullable();
const box = z.object({ x: z.number(), y: z.number(), width: z.number(), height: z.number() });
const point = z.object({ x: z.number(), y: z.number() });
const fieldMatch = z.enum(['match', 'mismatch', 'unknown']);

export const locateAnswer = z.object({
  decision: z.enum(['proceed', 'confirm', 'stop']),
  stops: z.array(z.enum(['PATIENT_MISMATCH', 'PATIENT_UNREADABLE', 'NO_NOTE_FIELD', 'NO_CONFIDENT_FIELD'])),
  patient: z.object({ name: textOrNull, dateOfBirth: textOrNull, healthCard: textOrNull, confidence: unit }),
  match: z.object({ name: fieldMatch, dateOfBirth: fieldMatch, healthCard: fieldMatch }),
  layout: z.enum(['separate_fields', 'single_note', 'no_note_field']),
  targets: z.array(
    z.object({
      key: z.string(),
      action: z.enum(['paste', 'copy']),
      reason: z.enum(['NOT_FOUND', 'LOW_CONFIDENCE', 'NOT_TEXT_FIELD', 'OUTSIDE_IMAGE']).nullable(),
      fieldLabel: z.string().max(80).nullable(),
      kind: z.enum(['multi_line', 'single_line', 'not_text']),
      box: box.nullable(),
      click: point.nullable(),
      hasExistingText: z.boolean(),
      confidence: unit,
    }),
  ),
  durationMs: nonNegativeInt,
});

export const verifyAnswer = z.object({
  results: z.array(
    z.object({
      key: z.string(),
      landed: z.boolean(),
      partial: z.boolean().optional(),
      partlyVisible: z.boolean().optional(),
      confidence: unit,
    }),
  ),
  durationMs: nonNegativeInt,
});

export const fillAnswer = z.object({
  report: z.string(),
  changedLines: z.array(nonNegativeInt),
  guard: z.object({
    pass: z.boolean(),
    missing: z.array(z.number()),
    unexpected: z.array(z.number()),
    duplicated: z.array(z.number()),
    format: z.boolean(),
    notStated: z.array(z.number()).default([]),
  }),
  route: z.enum(['primary', 'fallback']),
  model: z.string(),
  durationMilliseconds: z.number(),
});

export const selectionEditAnswer = z.object({
  text: z.string(),
  changed: z.boolean(),
  blocked: z.boolean(),
  facts: z.array(z.object({ fact: z.string(), status: z.string() })).default([]),
  durationMilliseconds: z.number(),
});

export const translationAnswer = z.object({
  text: z.string(),
  translated: z.boolean(),
  language: textOrNull,
  durationMilliseconds: z.number(),
});

export const routeAnswer = z.object({
  reservationId: z.uuid(),
  generation: z.uuid(),
  slot: z.enum(['a', 'b']),
  path: z.enum(['/socket/a/', '/socket/b/']),
  expiresAt: z.iso.datetime({ offset: true }),
});

export const templatesPage = z.object({
  items: z.array(
    z.object({
      public_id: z.string(),
      name: z.string(),
      headers: z.array(z.string()),
      optionalText: textOrNull,
      isDefault: z.boolean(),
      createdAt: z.string(),
    }),
  ),
  nextCursor: z.string().nullable().optional(),
});

export const macrosAnswer = z.object({
  items: z.array(
    z.object({ public_id: z.string(), name: z.string(), section: z.string().nullable().optional(), details: z.array(z.string()).nullable() }),
  ),
});

export const settingsOptions = z.object({
  visitRetentionPeriods: z.array(z.object({ id: z.any(), label: z.string(), value: z.any() })).optional(),
  transcriptionLanguages: z.array(z.looseObject({ id: z.any() })),
});

// What the contract allows callers to send; the native side builds its bodies to
// these limits.
export const LIMITS = Object.freeze({
  screenshotMinChars: 16,
  screenshotMaxChars: Math.ceil((3 * 1024 * 1024) / 3) * 4,
  imageTypes: ['image/jpeg', 'image/png'],
  imageMin: 64,
  imageMax: 2048,
  sectionsMin: 1,
  sectionsMax: 16,
  keyPattern: /^[A-Za-z0-9_-]{1,40}$/,
  labelMax: 80,
  snippetMax: 160,
  middleSnippetsMax: 4,
  lengthMax: 200000,
  patientNameMax: 160,
  dateOfBirthPattern: /^\d{4}-\d{2}-\d{2}$/,
  healthCardMax: 32,
  emrs: ['ps-suite', 'accuro', 'oscar', 'med-access', 'other'],
  fillTextMax: 20000,
  rulesMax: 4000,
  languageMax: 8,
  reportTitleMax: 128,
  reportDictationsMax: 200,
});

// The first failed check as one line: "field.path: message".
export function checkAnswer(schema, value) {
  const parsed = schema.safeParse(value);
  if (parsed.success) return parsed.data;
  const issue = parsed.error.issues[0];
  const where = issue.path.length ? `${issue.path.join('.')}: ` : '';
  throw new Error(`${where}${issue.message}`);
}
