/*
 * Pastes a finished report or spoken macro into the application it was dictated for, then reports
 * on the bar how that went. Both deliveries take the turn from the job's ticket, bring the target
 * forward, paste or copy, and store in PttState what a later replace, undo or return to the
 * original wording needs. The turn ends with its block, so logging and the notice happen without
 * holding up the next delivery. The outcome picks title, detail, tone and actions, and the paste
 * chord is spelled out whenever the user has to paste by hand.
 */
#include "dictation/delivery.h"

#include <glib.h>

#include <chrono>

#include "app/status.h"
#include "diag/diag.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "hotkey/hotkeys.h"
#include "paste/ax_text.h"
#include "paste/front_window.h"
#include "paste/input.h"
#include "settings/apply.h"
#include "shortcuts/ptt_key.h"

namespace mivo::dictation {

using namespace std::chrono_literals;

// Empty text and invalid UTF-8 come back unchanged, because the GLib calls below need a valid
// first character. The length is counted in bytes: for "état" first_len is 2, and the rest is
// appended from byte 2. The upper case may be longer than the original, as "ß" becomes "SS".
std::string capitalize_first(const std::string& word) {
  if (word.empty() || !g_utf8_validate(word.data(), static_cast<gssize>(word.size()), nullptr)) return word;
  const char* next = g_utf8_next_char(word.data());
  const auto first_len = static_cast<gssize>(next - word.data());
  gchar* upper = g_utf8_strup(word.data(), first_len);
  std::string out = std::string(upper) + word.substr(static_cast<size_t>(first_len));
  g_free(upper);
  return out;
}

// Acts only when this application itself is in front, so another application the user has switched
// to keeps the focus. The wait blocks the calling thread and happens whether or not the activation
// succeeded.
void bring_back(core::Handle& app, std::optional<platform::Pid> pid) {
  if (!pid || *pid <= 0) return;
  platform::Desktop& d = app.desktop();
  if (d.frontmost_app_pid() != d.own_pid()) return;
  (void)d.activate_app(*pid);
  app.clock().sleep_for(180ms);
}

std::string report_noun(core::Handle& app) {
  return settings::settings_snapshot(app).dictation.kind == settings::DictationKind::Radiology ? "report" : "note";
}

std::string target_name(const std::optional<PttTarget>& target) {
  return target && target->name && !target->name->empty() ? *target->name : "the app";
}

std::string paste_key_text(core::Handle& app) { return hotkey::shortcut_display_text(app, paste::kPasteChord); }

// Visibility is read before the change sets it to true, since reveal_hud is told whether the bar
// was already showing. The state is cloned under the lock and emitted from the copy after the lock
// is released.
void show_followup_notice(core::Handle& app, const std::function<void(HudState&)>& change) {
  PttState& ptt = app.state<PttState>();
  const std::string label = shortcuts::current_ptt_key_label(app);
  ptt.generation.fetch_add(1);
  const bool was_visible = ptt.hud.with([](const HudState& h) { return h.visible; });
  HudState copy = ptt.hud.with([&](HudState& h) {
    change(h);
    h.startedAt.reset();
    h.visible = true;
    // Filled in after the change has run, so a label set by the change wins.
    if (h.keyLabel.empty()) h.keyLabel = label;
    return clone_hud_state(h);
  });
  emit_hud_state(app, copy);
  reveal_hud(app, was_visible);
}

// Passes no earlier insertion, so this asks for a fresh paste and not a replacement. Unless the
// outcome is Pasted, the record carries nothing but that outcome.
RememberedPaste paste_and_remember(core::Handle& app, const std::string& text, platform::Pid target,
                                   uint64_t restore_delay_ms) {
  RememberedPaste r;
  paste::PasteResult result = paste::paste_into_app(app, target, text, std::nullopt, restore_delay_ms);
  r.outcome = result.outcome;
  if (!std::holds_alternative<paste::Pasted>(result.outcome)) return r;
  platform::Desktop& d = app.desktop();
  // Read after the paste, so the record describes the field that has the focus once the text is
  // in. Without a focused element, value_after stays unset.
  paste::FocusedSelection sel = paste::focused_text_selection(d);
  r.found_element = sel.element != nullptr;
  r.element = sel.element;
  r.text = text;
  r.insertion = std::move(result.insertion);
  if (sel.element) r.value_after = paste::ax_value_text(d, sel.element);
  r.pid = target;
  return r;
}

namespace {

bool copied(const paste::PasteOutcome& o) { return std::holds_alternative<paste::Copied>(o); }

// A missing or future time gives 0; cast directly, a negative span would wrap to a huge unsigned
// number. Fractions are dropped, so 1.9 ms counts as 1.
uint64_t ms_since(core::Handle& app, const std::optional<platform::MonoTime>& at) {
  if (!at) return 0;
  const auto d = app.clock().now() - *at;
  return d.count() > 0 ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) : 0;
}

// A count of 0 still asks for a check, which happens when a guard text arrives without counted
// values. "Pasted" with 2 becomes "Pasted · 2 values to check".
std::string values_title(const std::string& title, uint64_t count) {
  if (count == 0) return title + " \u00b7 check the values";
  if (count == 1) return title + " \u00b7 1 value to check";
  return title + " \u00b7 " + std::to_string(count) + " values to check";
}

// The words of a macro joined by single blanks, cut after 140 characters.
std::string macro_detail(const std::string& text) {
  std::string words;
  for (size_t i = 0; i < text.size();) {
    // Runs of blanks add nothing: in "a", two spaces, "b", the second space is found at i = 2 with
    // j = 2, so no word is taken and i moves on to 3.
    size_t j = text.find_first_of(" \t\r\n", i);
    if (j == std::string::npos) j = text.size();
    if (j > i) words += (words.empty() ? "" : " ") + text.substr(i, j - i);
    i = j + 1;
  }
  const glong chars = g_utf8_strlen(words.c_str(), static_cast<gssize>(words.size()));
  if (chars <= 140) return words;
  // The limit counts characters, not bytes, so the cut cannot split a multi-byte character.
  const char* end = g_utf8_offset_to_pointer(words.c_str(), 140);
  std::string cut(words.c_str(), static_cast<size_t>(end - words.c_str()));
  while (!cut.empty() && (cut.back() == ' ')) cut.pop_back();
  return cut + "\u2026";
}

}  // namespace

// The job must carry a ticket, as the pointer is dereferenced without a test. Inside the turn one
// of three paths runs: paste and remember the original wording, copy only, or paste with an
// optional replacement.
void deliver_report(core::Handle& app, ReportJob job) {
  PttState& ptt = app.state<PttState>();
  const auto& target = job.context.target;
  const platform::Pid pid = target ? target->pid : -1;
  const std::string app_name = target_name(target);
  const std::string noun = report_noun(app);
  const std::string key = paste_key_text(app);
  paste::PasteOutcome outcome;
  bool original_kept = false;
  {
    paste::DeliveryTurn turn(std::move(*job.context.ticket));
    bring_back(app, target ? std::optional(target->pid) : std::nullopt);
    const uint64_t delay = settings::settings_snapshot(app).restoreDelayMs;
    // Withdrawn before the paste, so an offer from an earlier report cannot outlive this delivery.
    ptt.use_original.set(std::nullopt);
    std::optional<paste::PasteInsertion> next;
    if (job.original) {
      RememberedPaste r = paste_and_remember(app, job.report, pid, delay);
      outcome = r.outcome;
      // Copied, not moved, because the whole record goes into UseOriginalRecord two lines down.
      next = r.insertion;
      original_kept = !copied(outcome);
      if (original_kept) ptt.use_original.set(UseOriginalRecord{std::move(r), *job.original});
    } else if (job.updated && !job.last_insertion) {
      const bool in_front = target && paste::frontmost_app_pid(app.desktop()) == target->pid;
      outcome = paste::copy_only(app.desktop(), job.report,
                                 in_front ? paste::CopyReason::CannotReplace : paste::CopyReason::FocusChanged);
    } else {
      // The earlier insertion is handed over for updates alone, so a new report cannot overwrite
      // the previous one.
      paste::PasteResult r = paste::paste_into_app(app, pid, job.report,
                                                   job.updated ? job.last_insertion : std::nullopt, delay);
      outcome = r.outcome;
      next = std::move(r.insertion);
    }
    // Also stores an empty value, after a plain copy for example, so a later update does not aim
    // at text from before this delivery.
    ptt.last_insertion.set(std::move(next));
  }
  diag::diag_log("report delivered: " + paste::format_paste_outcome(outcome) + ", " +
                 std::to_string(ms_since(app, job.context.release_time)) + " ms since release");

  const bool is_copied = copied(outcome);
  std::string title, detail, tone = "warn";
  std::vector<std::string> actions;
  if (std::holds_alternative<paste::Pasted>(outcome)) {
    title = "Pasted", detail = "Into " + app_name, tone = "ok";
  } else if (std::holds_alternative<paste::Replaced>(outcome)) {
    title = capitalize_first(noun) + " updated", detail = "In " + app_name, tone = "ok";
  } else {
    title = job.updated ? "Updated " + noun + " copied" : capitalize_first(noun) + " copied";
    // std::get throws for anything but Copied, so a new kind of outcome needs its own branch
    // above.
    switch (std::get<paste::Copied>(outcome).reason) {
      case paste::CopyReason::FocusChanged:
        detail = target ? app_name + " is no longer in front. Click where it goes and press " + key + "."
                        : "Click where it goes and press " + key + ".";
        break;
      case paste::CopyReason::NoPermission:
        detail = "Allow Accessibility so MIVO can paste for you. For now, press " + key + ".";
        actions.push_back("openAccessibility");
        break;
      case paste::CopyReason::CannotReplace:
        detail = "The last " + noun + " was changed or is not in front. Select it and press " + key + ".";
        break;
      case paste::CopyReason::KeysHeld:
      case paste::CopyReason::PasteFailed: detail = "Press " + key + " to paste it."; break;
      case paste::CopyReason::NotPasted:
        detail = "It did not arrive in " + app_name + ". Click where it goes and press " + key + ".";
        break;
    }
  }
  bool check = false;
  // The guard text outranks the plain count. After a copy it is appended, because the detail
  // already says how to paste; otherwise it replaces the detail.
  if (job.guard_text) {
    if (is_copied) {
      detail = detail.empty() ? *job.guard_text : detail + " " + *job.guard_text;
    } else {
      title = values_title(title, job.verify_count);
      detail = *job.guard_text;
    }
    check = true;
  } else if (job.verify_count > 0) {
    if (!is_copied) {
      title = values_title(title, job.verify_count);
      detail = "Marked [verify] in the note.";
    }
    // Reached only when there is nothing to check, so the offer to return to the original wording
    // does not compete with a warning.
    check = true;
  } else if (std::holds_alternative<paste::Pasted>(outcome) && original_kept) {
    title = "Pasted into " + app_name;
    detail = job.cleanup;
    actions.insert(actions.begin(), "useOriginal");
  }
  if (check) {
    actions.push_back("openReport");
    tone = "warn";
  }
  // The texts are built beforehand because this change runs while the bar state is locked.
  show_followup_notice(app, [&](HudState& h) {
    h.phase = "done";
    h.tone = tone;
    h.title = title;
    h.detail = detail;
    h.actions = actions;
  });
  if (check)
    app::show_status(app, "Last " + noun + ": check values in MIVO", false);
  else
    app::show_status(app, is_copied ? "Report copied" : "Report pasted", true);
  schedule_notice_hide(app, is_copied ? 10 : 5);
}

// Follows the same turn as a report but leaves last_insertion alone, so a macro does not become
// the text that a report update replaces.
void deliver_macro(core::Handle& app, MacroJob job) {
  PttState& ptt = app.state<PttState>();
  const auto& target = job.context.target;
  RememberedPaste r;
  {
    paste::DeliveryTurn turn(std::move(*job.context.ticket));
    bring_back(app, target ? std::optional(target->pid) : std::nullopt);
    const uint64_t delay = settings::settings_snapshot(app).restoreDelayMs;
    r = paste_and_remember(app, job.text, target ? target->pid : -1, delay);
  }
  diag::diag_log("spoken macro delivered: " + paste::format_paste_outcome(r.outcome));
  const bool pasted = !copied(r.outcome);
  // Taken out before r is moved into the undo record, as the notice below still reads it.
  const auto outcome = r.outcome;
  // A macro that was merely copied clears the undo, since there is no inserted text to take back.
  ptt.macro_undo.set(pasted ? std::optional<RememberedPaste>(std::move(r)) : std::nullopt);
  const std::string key = paste_key_text(app);
  show_followup_notice(app, [&](HudState& h) {
    h.phase = "inserted";
    if (!pasted) {
      const bool permission = std::get<paste::Copied>(outcome).reason == paste::CopyReason::NoPermission;
      h.tone = "warn";
      h.title = "\u201c" + job.name + "\u201d copied";
      h.detail = permission ? "Allow Accessibility so MIVO can paste for you. For now, press " + key + "."
                            : "It did not arrive in " + target_name(target) + ". Click where it goes and press " + key + ".";
      h.actions.clear();
    } else {
      h.tone = "neutral";
      h.title = "Inserted \u201c" + job.name + "\u201d";
      h.detail = macro_detail(job.text);
      h.actions = {"undoMacro"};
    }
  });
  app::show_status(app, pasted ? "Macro inserted" : "Macro copied", true);
  schedule_notice_hide(app, pasted ? 8 : 10);
}

}  // namespace mivo::dictation
