// The bar's actions: every button, menu row, key and drag of the dictation bar
// (and the guide's and the status menu's words) as hud_action, and the
// dictation box key.
#include <functional>
#include <map>

#include "app/main_window.h"
#include "app/page_bridge.h"
#include "app/status.h"
#include "app/tray.h"
#include "app/windows.h"
#include "diag/diag.h"
#include "dictation/control.h"
#include "dictation/dictation.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "dictation/voice_edits.h"
#include "settings/apply.h"
#include "visit/visit.h"

namespace mivo::dictation {

using platform::Json;

namespace {

using Value = std::optional<std::string>;

// Connecting counts as listening, so cancelling asks first and microphone changes are refused from
// that moment on.
bool listening_phase(const std::string& phase) { return phase == "listening" || phase == "connecting"; }
std::string bar_phase(core::Handle& app) {
  return app.state<PttState>().hud.with([](const HudState& h) { return h.phase; });
}
// A paused or latched recording is still kKeyRecording; only its flags differ.
bool recording(const PttKeyState& k) { return k.state == kKeyRecording; }

void refresh_hud(core::Handle& app) { emit_hud_state(app, hud_state_snapshot(app)); }

template <class F>
void change_and_emit(core::Handle& app, F&& change) {
  // The change and the copy share one hold of the lock, so the state sent is exactly the one this
  // change produced. Sending waits until the lock is released.
  HudState copy = app.state<PttState>().hud.with([&](HudState& h) {
    change(h);
    return clone_hud_state(h);
  });
  emit_hud_state(app, copy);
}

// Runs one step decided under the key lock, then mirrors the recording flag.
template <class F>
void key_step(core::Handle& app, F&& decide) {
  // Only the decision runs under the lock. The step carries the id it was made for, so the event
  // names that dictation even if the key state moves on before it is applied.
  PttStep step = app.state<PttState>().key.with([&](PttKeyState& k) { return decide(k); });
  apply_ptt_event(app, step.event, step.id);
  sync_dictation_recording(app);
}

// The bar's main button: a bar start is always hands-free.
PttStep bar_main_step(PttKeyState& k, uint64_t now_ms) {
  // While the key itself is held, the button does nothing and the hold keeps control of the
  // dictation.
  if (k.held) return {};
  switch (k.state) {
    case kKeyIdle:
      // The new dictation takes the old next_id: with next_id 7 it becomes 7 and the counter moves
      // to 8.
      k.current_id = k.next_id++;
      k.state = kKeyRecording;
      // Latched from the start, because a click has no key release that could end the recording.
      k.latched = true;
      k.paused = false;
      k.press_time = now_ms;
      return {PttEvent::Start, k.current_id};
    case kKeyFinishing: return {PttEvent::Busy, k.current_id};
    default: return resume_or_stop(k);
  }
}

// The key state must be idle before hud_idle runs, since hud_idle leaves the bar alone while a
// dictation is running. When nothing is being recorded no event is produced, but focus still goes
// back.
void discard_from_bar(core::Handle& app) {
  key_step(app, [](PttKeyState& k) -> PttStep {
    if (!recording(k)) return {};
    k.state = kKeyIdle;
    diag::diag_log("push-to-talk: recording discarded from the bar");
    return {PttEvent::Cancel, k.current_id};
  });
  hud_idle(app);
  give_focus_back(app);
}

// Works on a full copy of the settings and applies it whole. A failure is only logged, so callers
// go on to update the bar either way.
void apply_dictation_change(core::Handle& app, const std::function<void(settings::DictationSettings&)>& change) {
  settings::Settings next = settings::settings_snapshot(app);
  change(next.dictation);
  if (auto r = settings::apply_settings(app, std::move(next)); !r) diag::diag_log("dictation settings: " + r.error());
}

void set_template(core::Handle& app, const Value& value) {
  // Takes the keyboard from the bar and collects the target application without activating it; the
  // activation comes last, after the settings, the bar and the engine have been told.
  const FocusReturn focus = return_focus_to_target(app, false);
  const std::string id = value.value_or("");
  PttState& ptt = app.state<PttState>();
  // The list is copied out so that saving settings and changing the bar happen without the session
  // lock.
  const auto templates = ptt.session.with([](const PttSession& s) { return s.templates; });
  for (const auto& t : templates) {
    if (t.id != id) continue;
    apply_dictation_change(app, [&](settings::DictationSettings& d) {
      (t.kind == "clinical" ? d.lastClinicalTemplateId : d.lastTemplateId) = t.id;
    });
    change_and_emit(app, [&](HudState& h) {
      h.template_ref = t;
      h.byVoice = false;
    });
    break;
  }
  // The dictation id goes along only while recording and is null otherwise. A template id not in
  // the list changes neither settings nor bar, yet the command is still sent with it.
  const Json current = ptt.key.with([](const PttKeyState& k) { return recording(k) ? Json(k.current_id) : Json(); });
  (void)app::send_engine_command(app, Json{{"type", "setTemplate"}, {"templateId", id}, {"id", current}});
  // A target taken from the picker is activated directly; without one, the application that opened
  // the bar or received the dictation is the fallback.
  if (focus.pid)
    (void)app.desktop().activate_app(*focus.pid);
  else
    give_focus_back(app);
}

void set_microphone(core::Handle& app, const Value& value) {
  // Refused while listening or connecting; a paused bar passes this check.
  if (listening_phase(bar_phase(app))) return;
  // A missing or empty value means no particular microphone: the engine gets null and the bar's
  // choice is cleared.
  const std::optional<std::string> id = value && !value->empty() ? value : std::nullopt;
  (void)app::send_engine_command(app, Json{{"type", "setMicrophone"}, {"microphone", id ? Json(*id) : Json()}});
  change_and_emit(app, [&](HudState& h) { h.microphone = id; });
}

using Action = std::function<void(core::Handle&, const Value&)>;

// Built once on first use. The entries capture nothing and work only on the app passed in, so the
// table can be shared by every call.
const std::map<std::string, Action>& actions() {
  static const std::map<std::string, Action> table = {
      {"main",
       [](core::Handle& app, const Value&) {
         // A visit's bar does not start dictations, but a dictation already running can still be
         // stopped here.
         if (visit_bar_active(app) && !dictation_running(app)) return;
         if (!app.state<PttState>().session.with([](const PttSession& s) { return s.enabled; })) return;
         const uint64_t now = key_clock_ms(app);
         key_step(app, [&](PttKeyState& k) { return bar_main_step(k, now); });
       }},
      {"menu", [](core::Handle& app, const Value& v) { resize_hud(app, parse_bar_sizes(v)); }},
      {"drag",
       [](core::Handle& app, const Value&) {
         // Raised before the drag begins, so the flag is already set when the window starts
         // moving; hide_hud clears it.
         app.state<PttState>().bar_dragged.store(true);
         (void)app.shell().start_drag(kHudWindow);
       }},
      {"finish",
       [](core::Handle& app, const Value&) {
         key_step(app, [](PttKeyState& k) -> PttStep {
           if (!recording(k)) return {};
           // The stop happens here, so a key release that follows must not ask for another one.
           k.stop_on_release = false;
           k.state = kKeyFinishing;
           return {PttEvent::Stop, k.current_id};
         });
       }},
      {"pause",
       [](core::Handle& app, const Value&) {
         key_step(app, [](PttKeyState& k) -> PttStep {
           if (!recording(k)) return {};
           // Pausing also latches, so the recording no longer depends on the key being held. The
           // event follows the flipped flag: paused false becomes true and gives Pause.
           k.latched = true;
           k.paused = !k.paused;
           return {k.paused ? PttEvent::Pause : PttEvent::Resume, k.current_id};
         });
       }},
      {"dictationDiscardConfirm",
       [](core::Handle& app, const Value&) {
         // Dropped first, so a late dictationKeep finds nothing to bring back.
         app.state<PttState>().discard_saved.set(std::nullopt);
         discard_from_bar(app);
       }},
      {"dictationKeep",
       [](core::Handle& app, const Value&) {
         // The exchange lets the saved bar be restored once at most, and only while the question
         // is still showing; a newer phase is not overwritten.
         auto saved = app.state<PttState>().discard_saved.exchange(std::nullopt);
         if (saved && bar_phase(app) == "confirm-discard")
           (void)show_bar_message(app, {saved->phase, saved->tone, saved->title, saved->detail, saved->actions});
         give_focus_back(app);
       }},
      {"discard",
       [](core::Handle& app, const Value&) {
         // While the report is being written: that dictation is dropped, so
         // its result is not pasted when it comes back.
         PttState& ptt = app.state<PttState>();
         // Applies only while finishing. The id is marked as discarded under the key lock, so
         // whoever sees the key idle also finds the mark that makes show_bar_message and
         // result_after_end turn the late result away.
         key_step(app, [&](PttKeyState& k) -> PttStep {
           if (k.state != kKeyFinishing) return {};
           k.state = kKeyIdle;
           ptt.discarded_id.set(k.current_id);
           diag::diag_log("push-to-talk: dictation discarded while writing");
           return {PttEvent::Cancel, k.current_id};
         });
         hud_idle(app);
       }},
      {"dismiss", [](core::Handle& app, const Value&) { hud_idle(app); }},
      {"hideBar",
       [](core::Handle& app, const Value&) {
         // Set before the picker closes: closing can call hud_idle, which would otherwise bring
         // the ready bar back.
         app.state<PttState>().hidden_by_user.store(true);
         close_template_picker(app, true);
         // A running dictation keeps its bar. The flag stays set, so hud_idle hides the bar when
         // it is next called after the end.
         if (!dictation_running(app)) hide_hud(app);
       }},
      {"showBar",
       [](core::Handle& app, const Value&) {
         app.state<PttState>().hidden_by_user.store(false);
         if (!dictation_running(app) && !visit_bar_active(app)) show_hud_ready(app);
       }},
      {"openApp", [](core::Handle& app, const Value&) { app::show_main_window(app, false); }},
      {"openMivo",
       [](core::Handle& app, const Value&) {
         app::show_main_window(app, false);
         hud_idle(app);
       }},
      {"guide", [](core::Handle& app, const Value&) { app::open_dictation_guide(app); }},
      {"openReport",
       [](core::Handle& app, const Value&) {
         (void)start_followup(app, "openReport");
         hud_idle(app);
       }},
      {"newReport",
       [](core::Handle& app, const Value&) {
         // Forgets where the last text went and which visit it belonged to, before the engine is
         // told to begin afresh.
         app.state<PttState>().last_insertion.set(std::nullopt);
         app.state<PttState>().report_visit.set(std::nullopt);
         change_and_emit(app, [](HudState& h) { h.canOpen = false; });
         (void)app::send_engine_command(app, Json{{"type", "newReport"}});
         app::show_status(app, "Next dictation starts a new report", true);
       }},
      {"undoMacro", [](core::Handle& app, const Value&) { (void)start_followup(app, "undoMacro"); }},
      {"useOriginal", [](core::Handle& app, const Value&) { (void)start_followup(app, "useOriginal"); }},
      {"editReplace", [](core::Handle& app, const Value&) { (void)start_followup(app, "editReplace"); }},
      {"editCancel", [](core::Handle& app, const Value&) { (void)start_followup(app, "editCancel"); }},
      {"setKind",
       [](core::Handle& app, const Value& v) {
         if (dictation_running(app)) {
           diag::diag_log("dictation kind: switch refused while recording");
           // Sends the unchanged state again so that the page shows the kind still in force.
           return refresh_hud(app);
         }
         if (auto kind = settings::parse_dictation_kind(v.value_or(""))) set_dictation_kind(app, *kind);
       }},
      {"setTemplate", set_template},
      {"setLanguage", [](core::Handle& app, const Value& v) { app::set_dictation_language(app, v.value_or("")); }},
      {"setStyle",
       [](core::Handle& app, const Value& v) {
         // An absent value differs from both words and returns here too, so the dereferences below
         // have a value.
         if (v != "smart" && v != "verbatim") return;
         set_bar_style(app, *v);
         diag::diag_log("dictation style: " + *v);
         (void)app::send_engine_command(app, Json{{"type", "setStyle"}, {"style", *v}});
         give_focus_back(app);
       }},
      {"setMicrophone", set_microphone},
      {"micPreview",
       [](core::Handle& app, const Value& v) {
         // Anything but "true" switches the preview off, and so does a request made while
         // listening or connecting.
         const bool on = v == "true" && !listening_phase(bar_phase(app));
         (void)app::send_engine_command(app, Json{{"type", "micPreview"}, {"on", on}});
       }},
      {"micCheck",
       [](core::Handle& app, const Value&) {
         // If the command cannot be sent, the main window is shown instead.
         if (!app::send_engine_command(app, Json{{"type", "micCheck"}})) app::show_main_window(app, false);
       }},
      {"pickerClosed", [](core::Handle& app, const Value&) { close_template_picker(app, true); }},
      {"pickerBlur", [](core::Handle& app, const Value&) { close_template_picker(app, false); }},
      {"pickerCollapse", [](core::Handle& app, const Value&) { (void)return_focus_to_target(app, true); }},
      {"retryHotkeys",
       [](core::Handle& app, const Value&) {
         // The old notice goes first, so that one raised during the retry is not wiped by this
         // call.
         hud_idle(app);
         app::retry_hotkeys(app);
       }},
      {"openAccessibility",
       [](core::Handle& app, const Value&) {
         open_accessibility_settings(app);
         hud_idle(app);
       }},
      {"openInputMonitoring",
       [](core::Handle& app, const Value&) {
         (void)app.desktop().request_permission(platform::Permission::InputMonitoring);
         (void)app.shell().open_url("x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent");
         hud_idle(app);
       }},
      {"openMicSettings",
       [](core::Handle& app, const Value&) {
         (void)app.shell().open_url("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
         hud_idle(app);
       }},
  };
  return table;
}

// The first cancel of a listening or paused dictation only asks. With the question already on the
// bar the phase is "confirm-discard", so a second cancel falls through and discards.
void cancel_from_bar(core::Handle& app) {
  const std::string phase = bar_phase(app);
  if (dictation_running(app) && (listening_phase(phase) || phase == "paused")) {
    // Saved before the question replaces phase, title and actions, because dictationKeep rebuilds
    // the bar from this copy.
    app.state<PttState>().discard_saved.set(hud_state_snapshot(app));
    (void)show_bar_message(app, {"confirm-discard", "warn", "Discard this dictation?",
                                 "What you said so far can't be recovered.",
                                 {"dictationDiscardConfirm", "dictationKeep"}});
    return;
  }
  discard_from_bar(app);
}

}  // namespace

// The visit flow is offered the action first. Cancel and minimize are handled before the table,
// and a name found nowhere is ignored.
void hud_action(core::Handle& app, const std::string& action, const std::optional<std::string>& value) {
  if (visit_bar_command(app, action, value)) return;
  if (action == "cancel" || action == "discardRecording") return cancel_from_bar(app);
  if (action == "minimize" || action == "restore") {
    const bool minimized = action == "minimize";
    // Settings are written only on a real change, while the bar is updated and focus returned
    // every time.
    if (settings::settings_snapshot(app).dictation.barMinimized != minimized)
      apply_dictation_change(app, [&](settings::DictationSettings& d) { d.barMinimized = minimized; });
    change_and_emit(app, [&](HudState& h) { h.minimized = minimized; });
    return give_focus_back(app);
  }
  const auto& table = actions();
  if (auto it = table.find(action); it != table.end()) it->second(app, value);
}

// During a dictation the toggle opens or closes the template picker and never hides the bar.
// Otherwise a visible bar is hidden, and a hidden one comes back with the picker open.
void toggle_dictation_bar(core::Handle& app) {
  PttState& ptt = app.state<PttState>();
  if (visit_bar_active(app) && !dictation_running(app)) {
    if (ptt.hud.with([](const HudState& h) { return h.visible; }))
      (void)visit_bar_command(app, "visitClose", std::nullopt);
    else
      visit::visit_setup(app);
    return;
  }
  if (!ptt.session.with([](const PttSession& s) { return s.enabled; })) return;
  const bool visible = ptt.hud.with([](const HudState& h) { return h.visible; });
  if (dictation_running(app)) {
    if (ptt.picker_open.load())
      close_template_picker(app, true);
    else
      show_template_picker(app);
    return;
  }
  if (visible) {
    // Must precede closing the picker, for hud_idle reads it. The hide below still covers phases
    // that closing leaves untouched.
    ptt.hidden_by_user.store(true);
    close_template_picker(app, true);
    hide_hud(app);
    return;
  }
  ptt.hidden_by_user.store(false);
  show_template_picker(app);
}

}  // namespace mivo::dictation
