/*
 * Pastes the latest note, or its next section, through the clipboard and then puts the earlier
 * clipboard text back. paste_note holds the delivery turn while paste_note_result reads the
 * clipboard, chooses the text under the note store's access, writes it, presses the paste keys,
 * waits and restores. The outcome, good or bad, comes back as one status text.
 */
#include "note/paste_note.h"

#include "app/actions.h"
#include "core/app_state.h"
#include "app/status.h"
#include "hotkey/hotkeys.h"
#include "note/note_store.h"
#include "paste/deliver.h"
#include "paste/delivery_lock.h"
#include "paste/input.h"
#include "paste/pasteboard.h"
#include "platform/clock.h"
#include "sections/sections.h"
#include "settings/apply.h"

namespace mivo::note {

using namespace std::chrono_literals;
using platform::Desktop;

namespace {

std::string html_document(const std::string& body) {
  return "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head><body>" + body +
         "</body></html>";
}

struct Choice {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::string> label, next_label;
  bool last = false;
};

}  // namespace

std::string paste_note_result(core::Handle& app) {
  Desktop& d = app.desktop();
  core::AppState& state = core::app_state(app);
  const settings::Settings s = settings::settings_snapshot(app);

  if (auto open = d.pasteboard_open(); !open) return "Clipboard unavailable: " + open.error();
  std::optional<std::string> earlier = paste::pasteboard_plain_text(d);

  std::optional<Choice> choice;
  std::string whole_note;
  state.note.with([&](core::NoteStore& store) {
    auto& clock = platform::clock();
    if (store.text && store.stored_at) {
      auto age = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - *store.stored_at);
      // Age is cut to whole seconds: with 30 minutes, 1800 seconds still keeps the note and 1801
      // forgets it.
      if (age.count() > static_cast<int64_t>(s.noteTtlMinutes) * 60) forget_latest_note(store);
    }
    if (earlier) {
      std::string e = sections::normalize_note_text(*earlier);
      // Clipboard text that differs from the recorded copy counts as a newly copied note and
      // replaces the stored one. That is why the code below records what it leaves on the
      // clipboard.
      if (!e.empty() && (!store.text || !store.clipboard_text || *store.clipboard_text != e))
        store_latest_note(store, *earlier, std::nullopt, true, earlier);
    }
    if (!store.text) return;
    // Each paste renews the age, so a note does not expire while its sections are being worked
    // through.
    store.stored_at = clock.now();
    Choice c;
    if (s.sectionMode) {
      auto secs = sections::split_note_sections(*store.text);
      if (secs.size() >= 2) {
        uint64_t n = secs.size();
        // With three sections and index 2, i is 2, next wraps to 0 and last is true. The remainder
        // keeps any stored index in range.
        uint64_t i = store.section_index % n;
        uint64_t next = i + 1 == n ? 0 : i + 1;
        store.section_index = next;
        c.text = s.stripSectionHeadings ? secs[i].body : secs[i].full;
        c.label = secs[i].heading;
        c.next_label = secs[next].heading;
        c.last = i + 1 == n;
        choice = std::move(c);
        whole_note = *store.text;
        return;
      }
    }
    c.text = *store.text;
    c.html = store.html;
    choice = std::move(c);
    whole_note = *store.text;
  });
  if (!choice) return "Copy a note in MIVO first";

  // Write the pasteboard.
  int64_t written_count = 0;
  if (!choice->html) {
    auto w = paste::set_pasteboard_text(d, choice->text);
    if (!w) return w.error();
  } else {
    if (auto open = d.pasteboard_open(); !open) return "Clipboard unavailable: " + open.error();
    d.pasteboard_clear();
    if (!d.pasteboard_set_string(platform::kPasteboardHtml, html_document(*choice->html)) ||
        !d.pasteboard_set_string(platform::kPasteboardText, choice->text))
      return std::string("Clipboard unavailable: the pasteboard refused the note");
    d.pasteboard_set_string(platform::kPasteboardConcealed, "");
  }
  // Taken after the last write of our own, so a different count later means someone else changed
  // the clipboard.
  written_count = d.pasteboard_change_count();

  if (!d.permission_granted(platform::Permission::Accessibility)) {
    // The text stays on the clipboard here. Unrecorded, a single section would be taken for a new
    // note next time and replace the whole one.
    state.note.with([&](core::NoteStore& store) { note_store_set_copy(store, choice->text); });
    app::open_settings_window(app);
    return "Allow Accessibility, or press " + hotkey::shortcut_display_text(app, paste::kPasteChord);
  }
  // Keys of the hotkey still held down would mix with the paste chord.
  if (!paste::wait_keys_released(d)) {
    state.note.with([&](core::NoteStore& store) { note_store_set_copy(store, choice->text); });
    return "Keys held too long; text is on the clipboard";
  }
  auto& clock = platform::clock();
  clock.sleep_for(40ms);
  if (auto r = paste::press_paste_keys(app); !r) return r.error();
  // The receiving application reads the clipboard after the key press. Restoring too early would
  // give it the earlier text.
  clock.sleep_for(std::chrono::milliseconds(s.restoreDelayMs));

  // Put the earlier clipboard back only while the pasteboard still holds what we
  // wrote: anything the clinician copied meanwhile stays.
  if (d.pasteboard_change_count() == written_count) {
    auto restore = note_restore_text(earlier, choice->text, whole_note);
    // Clears even when there is nothing to restore, so the note does not stay behind on the
    // clipboard.
    d.pasteboard_clear();
    if (restore) d.pasteboard_write({{{platform::kPasteboardText, *restore}}});
    state.note.with([&](core::NoteStore& store) {
      if (restore)
        note_store_set_copy(store, *restore);
      else
        store.clipboard_text.reset();
    });
  }

  // Both labels are set together in section mode, so next_label has a value whenever label does.
  if (!choice->label) return "Pasted note";
  if (choice->last) return "Pasted " + *choice->label + " \u00b7 last section";
  return "Pasted " + *choice->label + " \u00b7 next: " + *choice->next_label;
}

void paste_note(core::Handle& app) {
  std::string result;
  {
    // The clipboard is this paste's until the earlier text is back.
    paste::DeliveryTurn turn{paste::DeliveryTicket()};
    result = paste_note_result(app);
  }
  // Cleared once the turn has ended, whatever the result says.
  core::app_state(app).paste_busy.store(false);
  app::show_status(app, result, true);
}

}  // namespace mivo::note
