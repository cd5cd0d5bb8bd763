// The request bodies the service's contract accepts for the Send to EMR routes
// and the dictation routes, so the fake refuses what the real service would.
import { z } from 'zod';
import { LIMITS } from '../../engine/src/routes.js';

const base64 = z.string().min(LIMITS.screenshotMinChars).max(LIMITS.screenshotMaxChars).regex(/^[A-Za-z0-9+/]*={0,2}$/);
const side = z.number().int().min(LIMITS.imageMin).max(LIMITS.imageMax);
const key = z.string().regex(LIMITS.keyPattern);
const label = z.string().min(1).max(LIMITS.labelMax);
const snippet = z.string().min(1).max(LIMITS.snippetMax);
const mediaType = z.enum(LIMITS.imageTypes).default('image/jpeg');
const emr = z.enum(LIMITS.emrs).default('other');

export const expectedPatient = z
  .object({
    name: z.string().min(1).max(LIMITS.patientNameMax),
    dateOfBirth: z.string().regex(LIMITS.dateOfBirthPattern).nullable(),
    healthCard: z.string().max(LIMITS.healthCardMax).nullable(),
  })
  .nullable();

export const locateRequest = z.object({
  image: base64,
  mediaType,
  width: side,
  height: side,
  sections: z.array(z.object({ key, label, multiLine: z.boolean().optional() })).min(LIMITS.sectionsMin).max(LIMITS.sectionsMax),
  expectedPatient: expectedPatient.optional(),
  emr,
  visitId: z.string().optional(),
});

export const verifyRequest = z.object({
  image: base64,
  mediaType,
  width: side,
  height: side,
  checks: z
    .array(
      z.object({
        key,
        label,
        box: z.object({ x: z.number(), y: z.number(), width: z.number(), height: z.number() }),
        snippet,
        middle: z.array(snippet).max(LIMITS.middleSnippetsMax).optional(),
        ending: snippet.optional(),
        length: z.number().int().min(1).max(LIMITS.lengthMax),
      }),
    )
    .min(LIMITS.sectionsMin)
    .max(LIMITS.sectionsMax),
  scrolledImage: base64.optional(),
  scrolledKey: key.optional(),
  visitId: z.string().optional(),
});

export const fillRequest = z.object({
  template: z.string().min(1).max(LIMITS.fillTextMax),
  dictation: z.string().min(1).max(LIMITS.fillTextMax),
  continuing: z.boolean().default(false),
  rules: z.string().max(LIMITS.rulesMax).optional(),
  source: z.enum(['dictation', 'conversation']).optional(),
  language: z.string().max(LIMITS.languageMax).optional(),
});

export const savedReportRequest = z.object({
  title: z.string().min(1).max(LIMITS.reportTitleMax),
  report: z.string().min(1),
  dictations: z.array(z.string().max(LIMITS.fillTextMax)).max(LIMITS.reportDictationsMax),
  templatePublicId: z.string(),
});

// null when the body is acceptable, else the first problem as one line.
export function contractProblem(schema, body) {
  const parsed = schema.safeParse(body);
  if (parsed.success) return null;
  const issue = parsed.error.issues[0];
  return `${issue.path.length ? `${issue.path.join('.')}: ` : ''}${issue.message}`;
}
