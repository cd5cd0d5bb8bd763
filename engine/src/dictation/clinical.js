// Clinical notations in English: heart sounds (S1 to S4, A2, P2), spine levels
// and their ranges (L4-5, C7-T1), and cranial nerves in Roman numerals.
const SMALL = { one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, eight: 8, nine: 9, ten: 10, eleven: 11, twelve: 12 };
const NUM = '(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|\\d{1,2})';
const numberOf = (text) => (/^\d+$/.test(text) ? Number(text) : SMALL[text.toLowerCase()]);
const ROMAN = ['', 'I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X', 'XI', 'XII'];

// Unit and time words after which a letter with a number is no notation.
const UNIT_AFTER =
  '(?:weeks?|wks?|days?|months?|mos?|years?|yrs?|hours?|hrs?|minutes?|mins?|seconds?|secs?|times|tablets?|tabs?|pills?|doses?|puffs?|units?|mg|mcg|g|kg|ml|cm|mm|grade|percent|%|or more|out of|steps?)';
const NOT_AFTER = new Set(
  'vitamin hepatitis type grade class stage phase plan option section group factor protein complex lane room bed ward clinic zone'.split(' '),
);
export const HEART_WORDS = /\b(?:s[1-4]|heart sounds?|split|splitting|loud|soft|accentuated|diminished|murmurs?|aortic|pulmonic|pulmonary component|aortic component)\b/i;
export const SPINE_WORDS =
  /\b(?:spine|spinal|vertebra|vertebrae|vertebral|discs?|disks?|levels?|roots?|radiculopathy|foramen|foraminal|stenosis|herniation|herniated|fusion|cervical|thoracic|lumbar|sacral|cord|nerves?|facet|spondylosis|protrusion|bulge|laminectomy|myelopathy)\b/i;
const RANGE = { C: 8, T: 12, L: 5, S: 5 };
const NEXT_REGION = { 'C8': null, 'C7': 'T1', 'T12': 'L1', 'L5': 'S1' };

function sentences(text) {
  return text.split(/(?<=[.?!]\s|\n)/);
}

function heartSounds(sentence) {
  let s = sentence.replace(
    new RegExp(`(?<![\\p{L}'’])[Ss](?:\\s|-)?(one|two|three|four|[1-4])(?![\\p{L}\\d])(?!\\s+${UNIT_AFTER}(?![\\p{L}]))`, 'gu'),
    (m, n) => `S${numberOf(n)}`,
  );
  const both = /(?<![\p{L}])A(?:\s|-)?(?:two|2)(?![\p{L}\d])/u.test(s) && /(?<![\p{L}])P(?:\s|-)?(?:two|2)(?![\p{L}\d])/u.test(s);
  if (HEART_WORDS.test(s) || both) s = s.replace(/(?<![\p{L}])([AP])(?:\s|-)?(?:two|2)(?![\p{L}\d])/gu, '$12');
  return s;
}

function spineLevels(sentence) {
  if (!SPINE_WORDS.test(sentence)) return sentence;
  const level = new RegExp(
    `(?<![\\p{L}\\d])([CTLS])(?:\\s|-)?(${NUM})(?![\\p{L}\\d])(?:(?:\\s|-)(${NUM})(?![\\p{L}\\d]))?(?!\\s+${UNIT_AFTER}(?![\\p{L}]))`,
    'gu',
  );
  let s = sentence.replace(level, (m, region, a, b, offset, whole) => {
    const before = /(\p{L}+)\s*$/u.exec(whole.slice(0, offset));
    if (before && NOT_AFTER.has(before[1].toLowerCase())) return m;
    const n = numberOf(a);
    if (!n || n > RANGE[region]) return m;
    const head = `${region}${n}`;
    if (b !== undefined) {
      const k = numberOf(b);
      if (k === n + 1 && k <= RANGE[region]) return `${head}-${k}`;
      return `${head}${m.slice(m.search(new RegExp(`[\\s-]${b}$`)))}`;
    }
    return head;
  });
  // Two adjacent levels written one after the other become a range.
  s = s.replace(/\b([CTLS])(\d{1,2})[\s-]+([CTLS])(\d{1,2})\b/g, (m, r1, n1, r2, n2) => {
    const a = Number(n1);
    const b = Number(n2);
    if (r1 === r2 && b === a + 1) return `${r1}${a}-${r2}${b}`;
    if (NEXT_REGION[`${r1}${a}`] === `${r2}${b}`) return `${r1}${a}-${r2}${b}`;
    return m;
  });
  return s;
}

function cranialNerves(sentence) {
  return sentence.replace(
    new RegExp(`\\b(?:cranial nerves?|CN|C\\.N\\.)\\s+(${NUM})(?:\\s+(?:through|to|-)\\s+(${NUM}))?(?![\\p{L}\\d])`, 'giu'),
    (m, a, b) => {
      const x = numberOf(a);
      if (!x || x > 12) return m;
      if (b !== undefined) {
        const y = numberOf(b);
        if (y && y > x && y <= 12) return `CN ${ROMAN[x]}-${ROMAN[y]}`;
      }
      return `CN ${ROMAN[x]}`;
    },
  );
}

// A letter or the cranial-nerve words with a number: only such sentences need the full look.
const MAYBE = /[SsAPCTL][\s-]?(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|\d)|cranial|C\.?N/i;

export function apply_clinical_notations(text) {
  return sentences(text)
    .map((s) => (MAYBE.test(s) ? cranialNerves(spineLevels(heartSounds(s))) : s))
    .join('');
}
