#pragma once
// The selected text of the application a dictation is for, read at the start
// so that the dictation can be an edit instruction: the read itself, the
// worker that stores it for its dictation, the stop's bounded wait for it, and
// the listening title of a voice edit.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/handle.h"

namespace mivo::dictation {

// The front application's selected text through Accessibility; none without a
// focused element, for a caret alone or for a blank selection.
std::optional<std::string> read_selection(core::Handle& app);
// Worker of each start: after 60 ms reads the selection and keeps it for
// dictation id while that dictation is recording or finishing.
void selection_edit(core::Handle& app, uint64_t id);
// Waits up to limit for the read of dictation id and answers its text.
std::optional<std::string> await_selection(core::Handle& app, uint64_t id, std::chrono::milliseconds limit);
// "Editing {} selected line{}": the lines that are not blank, at least 1.
std::string editing_title(const std::string& text);

}  // namespace mivo::dictation
