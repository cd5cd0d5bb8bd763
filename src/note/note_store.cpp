/*
 * Keeps the latest note and its clipboard copy in the store the caller passes in, and decides
 * which text a paste puts back. Texts are normalised before they are compared. Nothing is locked
 * here, so callers must hold the store, as paste_note does.
 */
#include "note/note_store.h"

#include "platform/clock.h"
#include "platform/text.h"
#include "sections/sections.h"

namespace mivo::note {

using sections::normalize_note_text;

void store_latest_note(core::NoteStore& store, const std::string& text, const std::optional<std::string>& html,
                       bool from_clipboard, const std::optional<std::string>& clipboard_copy) {
  std::string normalized = normalize_note_text(text);
  if (normalized.empty()) return;
  std::optional<std::string> kept_html;
  if (html) {
    std::string trimmed = platform::trim_unicode(*html);
    if (!trimmed.empty()) kept_html = std::move(trimmed);
  }
  // Must run before the text is replaced below, or a new note would start at the old note's
  // section.
  if (!store.text || *store.text != normalized) store.section_index = 0;
  store.text = std::move(normalized);
  store.html = std::move(kept_html);
  store.from_clipboard = from_clipboard;
  store.stored_at = platform::clock().now();
  store.clipboard_text = clipboard_copy ? std::optional<std::string>(normalize_note_text(*clipboard_copy)) : std::nullopt;
}

void note_store_set_copy(core::NoteStore& store, const std::string& text) {
  store.clipboard_text = normalize_note_text(text);
}

void forget_latest_note(core::NoteStore& store) { store = core::NoteStore{}; }

std::optional<std::string> note_restore_text(const std::optional<std::string>& earlier, const std::string& pasted,
                                             const std::string& note) {
  if (!earlier) return std::nullopt;
  std::string e = normalize_note_text(*earlier);
  if (e.empty()) return std::nullopt;
  if (e == normalize_note_text(pasted)) return std::nullopt;
  if (e == normalize_note_text(note)) return std::nullopt;
  // Returns the text as it was copied. The normalised form serves only the comparisons above.
  return earlier;
}

}  // namespace mivo::note
