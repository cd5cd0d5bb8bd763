/*
 * Keeps the bar's position per screen and gives the shell a view of the bar state and a way to the
 * Accessibility settings. A position is stored relative to the screen's work area and divided by
 * its scale, so it does not depend on raw desktop pixels.
 */
#include "dictation/dictation.h"

#include <chrono>
#include <cmath>

#include "diag/diag.h"
#include "dictation/hud.h"
#include "dictation/ptt_state.h"
#include "settings/apply.h"

namespace mivo::dictation {

void follow_main_window_focus(core::Handle& app, uint64_t focus_count) {
  if (app.state<PttState>().focus_counter.load() != focus_count) return;
}

void save_hud_position(core::Handle& app, uint64_t move) {
  PttState& ptt = app.state<PttState>();
  if (ptt.move_counter.load() != move) return;
  const auto anchor = ptt.anchor.get();
  if (!anchor) return;
  // Right and bottom lie just past the box, so one is subtracted: a box ending at 1920 is looked
  // up at 1919, still on its own screen.
  const auto screen = monitor_at_point(app, int64_t{anchor->right} - 1, int64_t{anchor->bottom} - 1);
  if (!screen) return;
  const double scale = screen->scale_factor > 0 ? screen->scale_factor : 1.0;
  // With scale 2, a work area starting at y = 50 and an anchor bottom of 850, bottom is stored as
  // 400.
  const double x = std::round((anchor->right - kHudWidth * scale - screen->work_position.x) / scale);
  const double bottom = std::round((anchor->bottom - screen->work_position.y) / scale);
  const std::string key = screen_key(*screen);
  settings::Settings next = settings::settings_snapshot(app);
  auto& list = next.dictation.hudPositions;
  for (const auto& p : list)
    if (p.monitor == key && p.x == x && p.bottom == bottom) return;
  diag::diag_log("dictation box moved; position saved for this screen");
  // Removing and appending keeps the latest saved screen last, so the ninth screen pushes out the
  // one saved longest ago.
  std::erase_if(list, [&](const settings::HudPosition& p) { return p.monitor == key; });
  list.push_back({key, x, bottom});
  if (list.size() > 8) list.erase(list.begin(), list.end() - 8);
  (void)settings::apply_settings(app, std::move(next));
}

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
