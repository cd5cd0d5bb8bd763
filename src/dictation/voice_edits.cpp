/*
 * Carries out what the bar offers after a dictation: replacing a selection, pasting the original
 * words, undoing a macro, cancelling an edit or opening the report. start_followup maps an action
 * name to its handler, and the slow ones run on detached threads. Replace, use original and undo
 * each take their record out of PttState, bring the target application back and check its text
 * before touching it, all within a delivery turn. Where the text no longer matches, replace and
 * use original copy to the clipboard instead. The outcome is shown in the bar after the turn has
 * ended.
 */
#include "dictation/voice_edits.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "app/main_window.h"
#include "app/page_bridge.h"
#include "app/status.h"
#include "app/web_urls.h"
#include "diag/diag.h"
#include "hotkey/hotkeys.h"
#include "dictation/delivery.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_state.h"
#include "dictation/selection.h"
#include "paste/ax_text.h"
#include "paste/front_window.h"
#include "paste/input.h"
#include "paste/pasteboard.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "settings/apply.h"

namespace mivo::dictation {

using namespace std::chrono_literals;
using platform::Json;

const char* undo_result_name(UndoResult r) {
  switch (r) {
    case UndoResult::Done: return "Done";
    case UndoResult::Changed: return "Changed";
    case UndoResult::Unknown: return "Unknown";
  }
  return "Unknown";
}

namespace {

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

uint64_t restore_delay(core::Handle& app) { return settings::settings_snapshot(app).restoreDelayMs; }

// A follow-up's notice: phase "done", nothing to press.
void followup_notice(core::Handle& app, const std::string& tone, const std::string& title, const std::string& detail,
                     unsigned hide_after, bool clear_diff = false) {
  show_followup_notice(app, [&](HudState& h) {
    h.phase = "done";
    h.tone = tone;
    h.title = title;
    h.detail = detail;
    h.actions.clear();
    // The diff of an edit review stays in the bar state until it is cleared, so the notices that
    // close a review ask for this.
    if (clear_diff) h.diff.clear();
  });
  schedule_notice_hide(app, hide_after);
}

// Two missing elements don't count as the same one, so a lost focus can't pass for a match.
bool same_element(platform::Desktop& d, const platform::AxElement& a, const platform::AxElement& b) {
  return a && b && d.ax_same(a, b);
}

}  // namespace

std::optional<std::string> read_pasteboard_text(core::Handle& app) {
  platform::Desktop& d = app.desktop();
  if (!d.pasteboard_open()) return std::nullopt;
  return paste::pasteboard_plain_text(d);
}

// Makes up to five tries, 250 ms apart, to give the application time to come forward and focus a
// field. The front process is checked each time so that another application's field isn't noted.
// Blocks for over a second at worst, so it belongs on a worker.
void remember_text_field(core::Handle& app, platform::Pid target) {
  platform::Desktop& d = app.desktop();
  for (int i = 0; i < 5; ++i) {
    if (paste::frontmost_app_pid(d) == target) {
      paste::FocusedSelection sel = paste::focused_text_selection(d);
      if (sel.element) {
        app.state<PttState>().noted_text_field.set(sel.element);
        diag::diag_log("push-to-talk: text field noted");
        return;
      }
    }
    app.clock().sleep_for(250ms);
  }
}

void note_text_field(core::Handle& app) {
  PttState& ptt = app.state<PttState>();
  // Cleared first, so a dictation without a usable target or a readable field doesn't inherit the
  // field of the one before.
  ptt.noted_text_field.set(nullptr);
  const auto target = ptt.target.get();
  if (!target || target->pid <= 0) return;
  const platform::Pid pid = target->pid;
  platform::spawn_detached("text-field", [&app, pid] { remember_text_field(app, pid); });
}

// Done here means that the pasted text is still as it was left. The check uses the best record
// available: the exact inserted range, else the field's whole value, else nothing, which gives
// Unknown. Another application in front, or focus in another field, counts as Changed.
UndoResult check_insertion_unchanged(core::Handle& app, const RememberedPaste& r) {
  platform::Desktop& d = app.desktop();
  if (paste::frontmost_app_pid(d) != r.pid) return UndoResult::Changed;
  if (r.insertion) {
    paste::FocusedSelection sel = paste::focused_text_selection(d);
    if (!same_element(d, sel.element, r.insertion->element)) return UndoResult::Changed;
    auto now = paste::ax_text_in_range(d, r.insertion->element, r.insertion->start, r.insertion->length);
    return now && paste::same_text(*now, r.insertion->text) ? UndoResult::Done : UndoResult::Changed;
  }
  if (r.element && r.value_after) {
    paste::FocusedSelection sel = paste::focused_text_selection(d);
    if (!same_element(d, sel.element, r.element)) return UndoResult::Changed;
    auto value = paste::ax_value_text(d, r.element);
    // A field that can't be read gives Unknown rather than Changed, because nothing shows that its
    // text differs.
    if (!value) return UndoResult::Unknown;
    return paste::same_text(*value, *r.value_after) ? UndoResult::Done : UndoResult::Changed;
  }
  return UndoResult::Unknown;
}

// Needs the field and its value right after the paste, because success is judged by watching that
// value change. Returns false when the undo can't be confirmed.
bool undo_with_command_z(core::Handle& app, const RememberedPaste& r) {
  if (!r.element || !r.value_after) return false;
  platform::Desktop& d = app.desktop();
  // Keys still held down would combine with the undo shortcut, so they have to be up first.
  if (!paste::wait_keys_released(d)) return false;
  if (!paste::press_key_on_main(app, paste::KeyAction::Undo)) return false;
  for (int i = 0; i < 12; ++i) {
    auto value = paste::ax_value_text(d, r.element);
    if (!value) return false;
    // The field still shows the pasted state, so the undo hasn't arrived yet. Twelve checks 50 ms
    // apart allow about 600 ms.
    if (*value == *r.value_after) {
      app.clock().sleep_for(50ms);
      continue;
    }
    // The field must have shrunk by exactly the pasted text, counted in UTF-16 units: 100 after
    // the paste and 30 pasted must leave 70.
    if (platform::utf16_length(*value) + platform::utf16_length(r.text) == platform::utf16_length(*r.value_after))
      return true;
    // When the lengths don't add up, the change is accepted only if the field never held the
    // pasted text literally, since its length then proves nothing.
    return r.value_after->find(r.text) == std::string::npos;
  }
  return false;
}

void replace_selection(core::Handle& app, paste::DeliveryTicket ticket) {
  PttState& ptt = app.state<PttState>();
  // Taking the edit out makes a second press find nothing and just return the bar to idle.
  auto edit = ptt.pending_edit.exchange(std::nullopt);
  if (!edit) return hud_idle(app);
  paste::PasteOutcome outcome;
  {
    paste::DeliveryTurn turn(std::move(ticket));
    bring_back(app, edit->pid);
    const uint64_t delay = restore_delay(app);
    platform::Desktop& d = app.desktop();
    // Bringing the application back can fail, so the front process is checked again; a paste now
    // would land in the wrong window. The next branch compares the live selection with the text
    // the edit was made from.
    if (paste::frontmost_app_pid(d) != edit->pid) {
      outcome = paste::copy_only(d, edit->after, paste::CopyReason::FocusChanged);
    } else if (auto now = read_selection(app); !now || !paste::same_text(*now, edit->before)) {
      outcome = paste::copy_only(d, edit->after, paste::CopyReason::CannotReplace);
    } else {
      // 255 means the paste went through, 3 that keys were still held, and other codes that it
      // failed.
      const uint8_t code = paste::paste_via_pasteboard(app, edit->after, delay);
      outcome = code == 255 ? paste::PasteOutcome(paste::Pasted{false})
                            : paste::PasteOutcome(paste::Copied{code == 3 ? paste::CopyReason::KeysHeld
                                                                          : paste::CopyReason::PasteFailed});
    }
  }
  diag::diag_log("selection edit: replace " + paste::format_paste_outcome(outcome));
  if (std::holds_alternative<paste::Pasted>(outcome))
    followup_notice(app, "ok", "Selection replaced", "", 5, true);
  else
    followup_notice(app, "warn", "New text copied",
                    "The selection changed. Select it again and press " + paste_key_text(app) + ".", 5, true);
}

// Swaps the pasted report for the words as spoken. With a known range the text is replaced in
// place; without one the paste is undone and the original pasted afresh. If either route can't be
// confirmed at the start, the original is only copied.
void use_original(core::Handle& app, paste::DeliveryTicket ticket) {
  PttState& ptt = app.state<PttState>();
  auto record = ptt.use_original.exchange(std::nullopt);
  if (!record) return hud_idle(app);
  UndoResult result;
  std::optional<paste::PasteInsertion> next;
  {
    paste::DeliveryTurn turn(std::move(ticket));
    const RememberedPaste& r = record->paste;
    platform::Desktop& d = app.desktop();
    bring_back(app, r.pid);
    const uint64_t delay = restore_delay(app);
    result = check_insertion_unchanged(app, r);
    if (result != UndoResult::Done) {
      (void)paste::copy_only(d, record->original, paste::CopyReason::CannotReplace);
    } else if (!r.insertion) {
      // The original is pasted only after a confirmed undo; otherwise the field could end up
      // holding both versions.
      if (undo_with_command_z(app, r)) {
        RememberedPaste again = paste_and_remember(app, record->original, r.pid, delay);
        result = std::holds_alternative<paste::Pasted>(again.outcome) ? UndoResult::Done : UndoResult::Changed;
        next = std::move(again.insertion);
      } else {
        (void)paste::copy_only(d, record->original, paste::CopyReason::CannotReplace);
        result = UndoResult::Changed;
      }
    } else {
      paste::PasteResult pasted = paste::paste_into_app(app, r.pid, record->original, r.insertion, delay);
      // Only Replaced counts here, because any other outcome means the old range was not exchanged
      // for the original.
      result = std::holds_alternative<paste::Replaced>(pasted.outcome) ? UndoResult::Done : UndoResult::Changed;
      next = std::move(pasted.insertion);
    }
  }
  diag::diag_log(std::string("use original: ") + undo_result_name(result));
  // Also set after a failure, when next is empty, so that a later report doesn't rely on the range
  // of the earlier paste.
  ptt.last_insertion.set(std::move(next));
  if (result == UndoResult::Done)
    followup_notice(app, "ok", "Pasted word for word", "What you said, as you said it.", 5);
  else
    followup_notice(app, "warn", "Original copied",
                    "The text changed after the paste. Select it and press " + paste_key_text(app) +
                        " to use what you said.",
                    10);
}

namespace {

// Removes exactly the inserted text: the range is selected and read back
// before anything is deleted, and the field is read again after.
UndoResult delete_insertion(core::Handle& app, const paste::PasteInsertion& ins) {
  platform::Desktop& d = app.desktop();
  // Read before the selection and the key press, because it is the baseline for the final
  // comparison.
  std::optional<std::string> before = paste::ax_value_text(d, ins.element);
  if (!paste::set_ax_selected_range(d, ins.element, ins.start, ins.length)) return UndoResult::Changed;
  paste::FocusedSelection sel = paste::focused_text_selection(d);
  auto selected = paste::ax_text_in_range(d, ins.element, ins.start, ins.length);
  // The delete key acts on whatever is selected, so focus, range and text must all match before it
  // is pressed.
  if (!same_element(d, sel.element, ins.element) || sel.kind != paste::FocusedSelection::Kind::Range ||
      sel.location != ins.start || sel.length != ins.length || !selected || !paste::same_text(*selected, ins.text))
    return UndoResult::Changed;
  if (!paste::press_key_on_main(app, paste::KeyAction::ForwardDelete)) return UndoResult::Changed;
  bool gone = false;
  for (int i = 0; i < 8 && !gone; ++i) {
    auto now = paste::ax_text_in_range(d, ins.element, ins.start, ins.length);
    // An unreadable range also counts as gone: when the insertion was the last text in the field,
    // the range now reaches past its end. The eight checks allow about 320 ms.
    if (!now || !paste::same_text(*now, ins.text)) {
      gone = true;
      break;
    }
    app.clock().sleep_for(40ms);
  }
  if (!gone) return UndoResult::Changed;
  // Without a baseline the whole field can't be compared, so the vanished range is enough.
  if (!before) return UndoResult::Done;
  // The field must now be what it was without the insertion, nothing more gone.
  std::u16string units = platform::utf8_to_utf16(*before);
  // Start and length count UTF-16 units, hence the conversion, and they are widened before adding
  // so the sum can't overflow. With "abcdef", start 2 and length 3, the expected text is "abf"; a
  // range past the end is refused before the erase.
  if (static_cast<uint64_t>(ins.start) + static_cast<uint64_t>(ins.length) > units.size()) return UndoResult::Changed;
  units.erase(static_cast<size_t>(ins.start), static_cast<size_t>(ins.length));
  auto expected = platform::utf16_to_utf8(units);
  auto after = paste::ax_value_text(d, ins.element);
  return expected && after && paste::same_text(*after, *expected) ? UndoResult::Done : UndoResult::Changed;
}

}  // namespace

void undo_spoken_macro(core::Handle& app, paste::DeliveryTicket ticket) {
  PttState& ptt = app.state<PttState>();
  auto record = ptt.macro_undo.exchange(std::nullopt);
  if (!record) return hud_idle(app);
  UndoResult result;
  {
    paste::DeliveryTurn turn(std::move(ticket));
    bring_back(app, record->pid);
    result = check_insertion_unchanged(app, *record);
    if (result == UndoResult::Done) {
      // Without a range the application's own undo is the only way to remove the macro; with one,
      // just that range is deleted.
      if (!record->insertion)
        result = undo_with_command_z(app, *record) ? UndoResult::Done : UndoResult::Changed;
      else
        result = delete_insertion(app, *record->insertion);
    }
  }
  diag::diag_log(std::string("spoken macro undo: ") + undo_result_name(result));
  switch (result) {
    case UndoResult::Done: return followup_notice(app, "ok", "Macro removed", "", 5);
    case UndoResult::Changed:
      return followup_notice(app, "warn", "Macro not changed",
                             "The text changed after it was pasted, so MIVO left it as is.", 8);
    case UndoResult::Unknown:
      return followup_notice(app, "warn", "Macro not changed",
                             "MIVO can't read this field. Press " +
                                 hotkey::shortcut_display_text(app, "CmdOrCtrl+Z") + " there to undo it.",
                             8);
  }
}

void open_report(core::Handle& app, std::optional<Json> guard) {
  PttState& ptt = app.state<PttState>();
  std::optional<std::string> visit = ptt.report_visit.get();
  // The visit id may arrive after the report was pasted, so this waits up to 3 seconds (30 times
  // 100 ms) and therefore runs on its own thread. Without an id the list of visits opens instead.
  for (int i = 0; !visit && i < 30; ++i) {
    app.clock().sleep_for(100ms);
    visit = ptt.report_visit.get();
  }
  const bool production = settings::settings_snapshot(app).environment == settings::Environment::Production;
  const std::string base = app::web_app_url(production, false);
  if (!visit) return app::open_web_path(app, base + "/visits");
  Json command{{"type", "openReport"}, {"visitId", *visit}, {"guard", guard ? *guard : Json()}};
  // The main window is shown only if the page engine took the command; otherwise the visit opens
  // by its web address, without the guard.
  if (app::send_engine_command(app, command))
    app::show_main_window(app, false);
  else
    app::open_web_path(app, base + "/visits/" + *visit);
}

// The ticket is created on the calling thread, before the worker starts, and the shared pointer
// keeps the lambda copyable. The status is shown after the turn has ended.
void keep_spoken_text(core::Handle& app, const std::string& spoken) {
  auto ticket = std::make_shared<paste::DeliveryTicket>();
  platform::spawn_detached("edit-kept", [&app, spoken, ticket] {
    {
      paste::DeliveryTurn turn(std::move(*ticket));
      (void)paste::copy_only(app.desktop(), spoken, paste::CopyReason::CannotReplace);
    }
    diag::diag_log("selection edit: what was said is on the clipboard");
    app::show_status(app, "Report copied", true);
  });
}

namespace {

void cancel_edit(core::Handle& app) {
  diag::diag_log("selection edit: cancelled");
  auto edit = app.state<PttState>().pending_edit.exchange(std::nullopt);
  // With no edit left, or nothing spoken to keep, the bar simply goes idle and the focus returns.
  if (!edit || blank(edit->spoken)) {
    hud_idle(app);
    give_focus_back(app);
    return;
  }
  followup_notice(app, "warn", capitalize_first(report_noun(app)) + " copied",
                  "Press " + paste_key_text(app) + " to paste it.", 10, true);
  keep_spoken_text(app, edit->spoken);
  give_focus_back(app);
}

template <class F>
void with_turn(core::Handle& app, const char* name, F body) {
  // Created here and not in the worker, so the ticket dates from the button press and not from
  // when the thread gets to run.
  auto ticket = std::make_shared<paste::DeliveryTicket>();
  platform::spawn_detached(name, [&app, ticket, body] { body(app, std::move(*ticket)); });
}

}  // namespace

// Returns true when the action is known, which says nothing about its outcome because most of the
// work runs later on another thread. Unknown names return false.
bool start_followup(core::Handle& app, const std::string& action) {
  if (action == "editReplace") return with_turn(app, "edit-replace", replace_selection), true;
  if (action == "useOriginal") return with_turn(app, "use-original", use_original), true;
  if (action == "undoMacro") return with_turn(app, "macro-undo", undo_spoken_macro), true;
  if (action == "editCancel") return cancel_edit(app), true;
  if (action == "openReport") {
    // Copied at the press, so a report that arrives before the thread runs can't swap in its own
    // guard. It isn't taken out, so the report can be opened again with the same guard.
    auto guard = app.state<PttState>().held_guard.get();
    platform::spawn_detached("open-report", [&app, guard] { open_report(app, guard); });
    return true;
  }
  return false;
}

}  // namespace mivo::dictation
