/*
 * Delivers a visit note and reports the result on the dictation bar. The clipboard work happens
 * inside a delivery turn, which ends before the logging and the bar update so that the next
 * delivery need not wait for them. The bar state is shared: it is changed under its lock, copied
 * out, and then emitted from the copy.
 */
#include "diag/diag.h"
#include "dictation/hud.h"
#include "dictation/ptt_state.h"
#include "hotkey/hotkeys.h"
#include "paste/ax_text.h"
#include "paste/deliver.h"
#include "paste/front_window.h"
#include "paste/input.h"
#include "platform/clock.h"
#include "settings/apply.h"
#include "shortcuts/ptt_key.h"

namespace mivo::paste {

namespace {

struct NoteNotice {
  std::string tone, title, detail;
};

NoteNotice note_notice(const PasteOutcome& outcome, const std::string& app_name, const std::string& paste_keys) {
  if (auto* copied = std::get_if<Copied>(&outcome)) {
    // Clicking into the field would not help when the permission is missing, so that reason gets
    // its own advice; the other copy reasons share one text.
    std::string detail = copied->reason == CopyReason::NoPermission
                             ? "Allow Accessibility so MIVO can paste for you. For now, press " + paste_keys + "."
                             : "Click where it goes and press " + paste_keys + ".";
    return {"warn", "Note copied", detail};
  }
  return {"ok", "Pasted into " + app_name, ""};
}

}  // namespace

void deliver_note(core::Handle& app, const std::string& text, std::optional<platform::Pid> target,
                  DeliveryTicket ticket) {
  platform::Desktop& d = app.desktop();
  const platform::Pid own = d.own_pid();
  PasteResult result;
  {
    // The clipboard is this note's until the earlier text is back: a report
    // delivery under way finishes its save and restore first.
    DeliveryTurn turn(std::move(ticket));
    // Only this application is moved out of the way. If the user has gone to a third application,
    // it stays in front and paste_into_app answers FocusChanged.
    if (target && *target > 0 && frontmost_app_pid(d) == own) {
      (void)d.activate_app(*target);
      // Activation takes effect after the call returns; without the pause paste_into_app could
      // still see this application in front and only copy the note.
      platform::clock().sleep_for(std::chrono::milliseconds(180));
    }
    const uint64_t delay = settings::settings_snapshot(app).restoreDelayMs;
    // A missing target becomes -1, which matches no application's pid, so the note is copied with
    // FocusChanged. No earlier insertion is passed, so this never replaces text.
    result = paste_into_app(app, target.value_or(-1), text, std::nullopt, delay);
  }
  diag::diag_log("visit: note delivered: " + format_paste_outcome(result.outcome));

  std::optional<std::string> name = target ? app_name_of_pid(d, *target) : std::nullopt;
  NoteNotice notice =
      note_notice(result.outcome, name.value_or("the app"), hotkey::shortcut_display_text(app, kPasteChord));

  // Bar notice: generation first, then one short hold of the bar lock; the key
  // label is read before it, since it takes the settings lock.
  const std::string key_label = shortcuts::current_ptt_key_label(app);
  dictation::PttState& ptt = app.state<dictation::PttState>();
  ptt.generation.fetch_add(1);
  bool was_visible = false;
  dictation::HudState copy = ptt.hud.with([&](dictation::HudState& h) {
    // Read before visible is set below; it decides later whether the bar is being opened or merely
    // updated.
    was_visible = h.visible;
    h.bar = "visit";
    h.phase = "pasted";
    h.tone = notice.tone;
    h.title = notice.title;
    h.detail = notice.detail;
    h.actions = {"reviewVisit", "pasteNote"};
    h.visible = true;
    // A label already on the bar is kept.
    if (h.keyLabel.empty()) h.keyLabel = key_label;
    return dictation::clone_hud_state(h);
  });
  dictation::emit_hud_state(app, copy);

  // A bar that was already up keeps the target recorded for it.
  if (was_visible) {
    dictation::show_window(app, dictation::kHudWindow);
    return;
  }
  // Asked again because the front application may have changed during the paste. This application
  // is never recorded as the bar's target.
  auto front = frontmost_app_pid(d);
  if (front && *front != own) {
    ptt.target.set(dictation::PttTarget{app_name_of_pid(d, *front), *front});
    (void)capture_front_window(d);
  }
  dictation::show_hud(app, dictation::kHudWindow, ptt.bar_height.get());
  dictation::show_window(app, dictation::kHudWindow);
}

}  // namespace mivo::paste
