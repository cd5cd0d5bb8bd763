#include "dictation/dictation.h"

#include <chrono>

#include "diag/diag.h"
#include "dictation/hud.h"
#include "dictation/ptt_state.h"

namespace mivo::dictation {

// First bodies: the bar and the dictation flow come with the dictation work.
void hud_action(core::Handle&, const std::string&, const std::optional<std::string>&) {}
void toggle_dictation_bar(core::Handle&) {}

void follow_main_window_focus(core::Handle& app, uint64_t focus_count) {
  if (app.state<PttState>().focus_counter.load() != focus_count) return;
}

void save_hud_position(core::Handle& app, uint64_t move) {
  if (app.state<PttState>().move_counter.load() != move) return;
}

void ptt_event(core::Handle&, const std::string&, const platform::Json&) {}
platform::Json hud_state_json(core::Handle& app) {
  return platform::Json::parse(platform::to_text(serialize_hud_state(hud_state_snapshot(app))));
}

void open_accessibility_settings(core::Handle& app) {
  auto pane = app.desktop().permission_settings_url(platform::Permission::Accessibility);
  if (!pane) {
    diag::diag_log("accessibility: nothing to allow on this system; no settings opened");
    return;
  }
  (void)app.shell().open_url(*pane);
}

}  // namespace mivo::dictation
