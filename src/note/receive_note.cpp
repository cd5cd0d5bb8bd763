/*
 * Checks a note sent by the page, stores it, shows a ready status and answers with the paste
 * hotkey and section mode. Both refusals come before the store is touched, so a rejected note
 * leaves the earlier one as it was.
 */
#include "note/receive_note.h"

#include "core/app_state.h"
#include "app/status.h"
#include "hotkey/hotkeys.h"
#include "note/note_store.h"
#include "paste/pasteboard.h"
#include "platform/text.h"
#include "settings/apply.h"

namespace mivo::note {

std::expected<platform::OrderedJson, std::string> receive_note(core::Handle& app, const std::string& window_label,
                                                               const std::string& text,
                                                               const std::optional<std::string>& html,
                                                               bool via_clipboard) {
  if (window_label != "main") return std::unexpected(std::string("not allowed"));
  // Length counts Unicode scalars, not bytes: 200,000 pass, 200,001 are refused.
  if (platform::trim_unicode(text).empty() || platform::scalar_count(text) > kMaxNoteChars)
    return std::unexpected(std::string("empty or too large"));
  // A note that came by the clipboard is its own clipboard text; otherwise the pasteboard is read
  // here, before the store is locked.
  std::optional<std::string> clipboard =
      via_clipboard ? std::optional<std::string>(text) : paste::pasteboard_plain_text(app.desktop());
  // Oversized HTML is dropped, not refused: the note is still stored, as plain text.
  std::optional<std::string> kept_html = html && html->size() <= kMaxNoteHtmlBytes ? html : std::nullopt;
  core::app_state(app).note.with(
      [&](core::NoteStore& store) { store_latest_note(store, text, kept_html, false, clipboard); });
  settings::Settings s = settings::settings_snapshot(app);
  std::string hotkey = hotkey::shortcut_display_text(app, s.hotkeys.paste);
  app::show_status(app, "Note ready \u00b7 " + hotkey, true);
  platform::OrderedJson answer;
  answer["hotkey"] = hotkey;
  answer["sectionMode"] = s.sectionMode;
  return answer;
}

}  // namespace mivo::note
