// format_dictation: a transcript (text or segments) -> finished text, in the
// "smart" style (fillers out, numbers and notations written) or "verbatim".
import { apply_spoken_corrections } from './corrections.js';
import { apply_spoken_punctuation } from './punctuation.js';
import { apply_clinical_notations } from './clinical.js';
import { apply_numbers } from './numbers.js';
import { apply_cjk_numbers } from './numbers_cjk.js';
import { final_cleanup, number_changes, remove_fillers } from './cleanup.js';
import { dictationLanguage, numberLanguage } from './languages.js';

export { cleanup_summary } from './cleanup.js';
export { apply_spoken_corrections, apply_spoken_punctuation };

const segmentsOf = (input) => (Array.isArray(input) ? input.map((s) => String(s ?? '')) : [String(input ?? '')]);

// Corrections, punctuation and corrections again; the segments stay apart for
// the punctuation step unless a correction changed the joined text.
function spokenForm(segments, language) {
  const joined = segments.join(' ');
  const first = apply_spoken_corrections(joined, language);
  const punctuated = apply_spoken_punctuation(first.text === joined ? segments : [first.text], language);
  const second = apply_spoken_corrections(punctuated, language);
  return { text: second.text, removed: first.removed + second.removed };
}

export function format_dictation(input, style = 'smart', language = null) {
  const lang = dictationLanguage(language);
  const segments = segmentsOf(input);
  if (style === 'verbatim') {
    const spoken = spokenForm(segments, lang);
    const text = final_cleanup(spoken.text);
    // A spoken deletion is still reported, so the clinician sees it.
    return { style: 'verbatim', text, original: text, cleanup: { numbers: [], fillers: 0, removed: spoken.removed } };
  }
  let fillers = 0;
  const kept = [];
  for (const segment of segments) {
    const { text, count } = remove_fillers(segment);
    fillers += count;
    if (text.trim()) kept.push(text);
  }
  const spoken = spokenForm(kept, lang);
  const original = final_cleanup(spoken.text);
  let text = apply_clinical_notations(spoken.text);
  const numbers = numberLanguage(lang, text);
  text = numbers === 'cmn' || numbers === 'jap' ? apply_cjk_numbers(text, numbers) : apply_numbers(text, numbers);
  text = final_cleanup(text);
  return { style: 'smart', text, original, cleanup: { numbers: number_changes(original, text), fillers, removed: spoken.removed } };
}
