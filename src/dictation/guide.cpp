/*
 * Runs when the key watch reports its permissions, and refreshes settings pages and tray before
 * looking at what is missing. The flag key_off_notice joins the two outcomes: a loss raises it and
 * speaks once, a recovery lowers it and announces the key only if it was raised.
 */
#include "dictation/guide.h"

#include "app/status.h"
#include "app/tray.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_state.h"
#include "settings/apply.h"
#include "shortcuts/key_watch.h"
#include "shortcuts/ptt_key.h"

namespace mivo::dictation {

void update_dictation_guide(core::Handle& app, uint32_t facts) {
  settings::emit_settings(app);
  app::rebuild_tray_menu(app);
  auto& ptt = app.state<PttState>();
  const bool notice_shown = ptt.hud.with([](const HudState& h) { return h.visible && h.phase == "key-off"; });
  const auto missing = shortcuts::current_ptt_key_permission(app);
  const std::string label = shortcuts::current_ptt_key_label(app);
  if (missing == shortcuts::PttKeyPermission::None) {
    // The permissions can be in place before the tap runs; the notice and the flag then stay for a
    // later call.
    if (!(facts & shortcuts::kBitTapRunning)) return;
    if (notice_shown) hud_idle(app);
    if (ptt.key_off_notice.exchange(false)) app::show_status(app, "Dictation key ready: hold " + label, true);
    return;
  }
  auto& shell = app.shell();
  // Returning before the flag is raised leaves the notice available once the guide is closed.
  if (shell.has_window(kGuideWindow) && shell.is_visible(kGuideWindow).value_or(false)) return;
  if (!settings::settings_snapshot(app).dictation.onboarded) return;
  if (ptt.key_off_notice.exchange(true)) return;

  (void)show_bar_message(app, {"key-off", "warn", label + " can't be heard yet",
                               "Allow " + shortcuts::permission_names(missing) +
                                   " for MIVO Desktop. Dictation starts working once it's on.",
                               {missing == shortcuts::PttKeyPermission::InputMonitoring ? "openInputMonitoring"
                                                                                       : "openAccessibility"}});
  app::show_status(app, "Dictation key off", true);
  schedule_notice_hide(app, 12);
}

}  // namespace mivo::dictation
