#pragma once
// The general pasteboard: save and restore every item with all its types, write
// plain text with the concealed marker (clipboard history tools skip it), and
// the change count that tells whether anyone wrote after us.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace mivo::paste {

// One entry per item, each an ordered list of (type, data) pairs with data.
using SavedPasteboard = std::vector<std::vector<std::pair<std::string, std::string>>>;

SavedPasteboard save_pasteboard(platform::Desktop& d);
void restore_pasteboard(platform::Desktop& d, SavedPasteboard saved);
// Clears, writes the text, adds the concealed marker. "Clipboard unavailable: {}".
// When the write fails after the clear, the items saved before it are put back.
std::expected<void, std::string> set_pasteboard_text(platform::Desktop& d, const std::string& text);
// Opens the clipboard facility, writes, answers the change count after the write.
std::expected<int64_t, std::string> write_pasteboard_text(platform::Desktop& d, const std::string& text);
int64_t pasteboard_change_count(platform::Desktop& d);
// The first plain-text data on the pasteboard, if any.
std::optional<std::string> pasteboard_plain_text(platform::Desktop& d);

}  // namespace mivo::paste
