/*
 * Copies the pasteboard out as type and data pairs, writes such copies back, and replaces the
 * content with one plain text. To borrow the pasteboard, save first, write the text, then restore.
 * The change count answered by the write can be compared with a later reading to tell whether
 * anyone wrote in between.
 */
#include "paste/pasteboard.h"

namespace mivo::paste {

using namespace platform;

SavedPasteboard save_pasteboard(Desktop& d) {
  SavedPasteboard saved;
  for (const auto& item : d.pasteboard_items()) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // A type offered without data could not be written back, so it is dropped; an item left with
    // no pairs is dropped too.
    for (const auto& p : item)
      if (p.data) pairs.emplace_back(p.type, *p.data);
    if (!pairs.empty()) saved.push_back(std::move(pairs));
  }
  return saved;
}

static std::vector<PasteboardItem> to_items(const SavedPasteboard& saved) {
  std::vector<PasteboardItem> items;
  for (const auto& s : saved) {
    PasteboardItem item;
    for (const auto& [type, data] : s) item.push_back({type, data});
    items.push_back(std::move(item));
  }
  return items;
}

void restore_pasteboard(Desktop& d, SavedPasteboard saved) {
  d.pasteboard_clear();
  if (saved.empty()) return;
  d.pasteboard_write(to_items(saved));  // restoring never reports failure
}

std::expected<void, std::string> set_pasteboard_text(Desktop& d, const std::string& text) {
  // Has to come before the clear: this copy is the only source for putting the items back if the
  // write fails.
  SavedPasteboard before = save_pasteboard(d);
  d.pasteboard_clear();
  bool ok = d.pasteboard_write({{{kPasteboardText, text}}});
  if (!ok) {
    // Never leave the clinician's clipboard empty because our write failed.
    if (!before.empty())
      d.pasteboard_write(to_items(before));
    else
      d.pasteboard_set_string(kPasteboardConcealed, "");
    return std::unexpected(std::string("Clipboard unavailable: the pasteboard refused the text"));
  }
  d.pasteboard_set_string(kPasteboardConcealed, "");
  return {};
}

std::expected<int64_t, std::string> write_pasteboard_text(Desktop& d, const std::string& text) {
  if (auto open = d.pasteboard_open(); !open) return std::unexpected(open.error());
  if (auto r = set_pasteboard_text(d, text); !r) return std::unexpected(r.error());
  // Read last, so a bump caused by adding the marker is already in the number.
  return d.pasteboard_change_count();
}

int64_t pasteboard_change_count(Desktop& d) { return d.pasteboard_change_count(); }

std::optional<std::string> pasteboard_plain_text(Desktop& d) {
  for (const auto& item : d.pasteboard_items())
    for (const auto& p : item)
      if (p.type == kPasteboardText && p.data) return p.data;
  return std::nullopt;
}

}  // namespace mivo::paste
