#pragma once
// The page command that hands a note copied in the web app to the note store.
#include <expected>
#include <optional>
#include <string>

#include "core/handle.h"
#include "platform/json.h"

namespace mivo::note {

inline constexpr size_t kMaxNoteChars = 200'000;
inline constexpr size_t kMaxNoteHtmlBytes = 2'000'000;

// {hotkey, sectionMode}, or "not allowed" (not the window "main"), or
// "empty or too large".
std::expected<platform::OrderedJson, std::string> receive_note(core::Handle& app, const std::string& window_label,
                                                               const std::string& text,
                                                               const std::optional<std::string>& html,
                                                               bool via_clipboard);

}  // namespace mivo::note
