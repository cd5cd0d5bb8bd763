// format_dictation: a transcript (text or segments) -> finished text, in the
// "smart" style (fillers out, numbers and notations written) or "verbatim".
import { apply_spoken_corrections } from './corrections.js';
import { apply_spoken_punctuation, apply_spoken_punctuation_forms } from './punctuation.js';
import { apply_clinical_notations } from './clinical.js';
import { apply_numbers } from './numbers.js';
import { apply_cjk_numbers } from './numbers_cjk.js';
import { final_cleanup, number_changes, remove_fillers } from './cleanup.js';
import { dictationLanguage, numberLanguage } from './languages.js';

export { cleanup_summary } from './cleanup.js';
export { apply_spoken_corrections, apply_spoken_punctuation };

const segmentsOf = (input) => (Array.isArray(input) ? input.map((s) => String(s ?? '')) : [String(input ?? '')]);

// Corrections, punctuation and corrections again. The verbatim form joins the
// segments and trusts the recogniser's marks; the smart form keeps the segments
// apart for the punctuation step unless a correction changed the joined text.
function finishForm(first, punctuated, language) {
  const second = apply_spoken_corrections(punctuated, language);
  return { text: second.text, removed: first.removed + second.removed };
}

function spokenForm(segments, language, verbatim) {
  const first = apply_spoken_corrections(segments.join(' '), language);
  const input = verbatim || first.text !== segments.join(' ') ? [first.text] : segments;
  return finishForm(first, apply_spoken_punctuation(input, language, { trustRecogniser: verbatim }), language);
}

// The smart and the verbatim spoken forms of the same segments; one look at
// the phrases serves both when they read the same input.
function bothForms(segments, language) {
  const joined = segments.join(' ');
  const first = apply_spoken_corrections(joined, language);
  if (segments.length === 1 || first.text !== joined) {
    const forms = apply_spoken_punctuation_forms([first.text], language);
    return { smart: finishForm(first, forms.smart, language), verbatim: finishForm(first, forms.verbatim, language) };
  }
  return {
    smart: finishForm(first, apply_spoken_punctuation(segments, language), language),
    verbatim: finishForm(first, apply_spoken_punctuation([first.text], language, { trustRecogniser: true }), language),
  };
}

export function format_dictation(input, style = 'smart', language = null) {
  const lang = dictationLanguage(language);
  const segments = segmentsOf(input);
  if (style === 'verbatim') {
    const spoken = spokenForm(segments, lang, true);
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
  const forms = bothForms(kept, lang);
  const spoken = forms.smart;
  let text = apply_clinical_notations(spoken.text);
  const numbers = numberLanguage(lang, text);
  text = numbers === 'cmn' || numbers === 'jap' ? apply_cjk_numbers(text, numbers) : apply_numbers(text, numbers);
  text = final_cleanup(text);
  // The word-for-word form the clinician may take instead: what was said
  // without the fillers, which no note wants.
  const original = final_cleanup(forms.verbatim.text);
  return { style: 'smart', text, original, cleanup: { numbers: number_changes(original, text), fillers, removed: spoken.removed } };
}
