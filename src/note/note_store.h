#pragma once
// The latest note the web app handed over, kept in AppState for the Paste action.
#include <optional>
#include <string>

#include "core/app_state.h"

namespace mivo::note {

// Normalises the text; an empty result changes nothing. The section index
// survives only when the text is the same note again.
void store_latest_note(core::NoteStore& store, const std::string& text, const std::optional<std::string>& html,
                       bool from_clipboard, const std::optional<std::string>& clipboard_copy);
void note_store_set_copy(core::NoteStore& store, const std::string& text);
void forget_latest_note(core::NoteStore& store);
// The earlier clipboard text to put back after a paste, or none.
std::optional<std::string> note_restore_text(const std::optional<std::string>& earlier, const std::string& pasted,
                                             const std::string& note);

}  // namespace mivo::note
