#include "dictation/guide.h"

#include "app/status.h"
#include "app/tray.h"
#include "dictation/hud.h"
#include "dictation/ptt_state.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "shortcuts/key_watch.h"
#include "shortcuts/ptt_key.h"

namespace mivo::dictation {

using namespace std::chrono_literals;

namespace {

// Takes the "key-off" notice off the bar; the bar's own idle state is its window's.
void clear_key_off_notice(core::Handle& app) {
  HudState copy = app.state<PttState>().hud.with([](HudState& h) {
    if (h.phase == "key-off") {
      h.phase.clear();
      h.tone = "neutral";
      h.title.clear();
      h.detail.clear();
      h.actions.clear();
    }
    return clone_hud_state(h);
  });
  emit_hud_state(app, copy);
}

}  // namespace

void update_dictation_guide(core::Handle& app, uint32_t facts) {
  settings::emit_settings(app);
  app::rebuild_tray_menu(app);
  auto& ptt = app.state<PttState>();
  const bool notice_shown = ptt.hud.with([](const HudState& h) { return h.visible && h.phase == "key-off"; });
  const auto missing = shortcuts::current_ptt_key_permission(app);
  const std::string label = shortcuts::current_ptt_key_label(app);
  if (missing == shortcuts::PttKeyPermission::None) {
    if (!(facts & shortcuts::kBitTapRunning)) return;
    if (notice_shown) clear_key_off_notice(app);
    if (ptt.key_off_notice.exchange(false)) app::show_status(app, "Dictation key ready: hold " + label, true);
    return;
  }
  auto& shell = app.shell();
  if (shell.has_window(kGuideWindow) && shell.is_visible(kGuideWindow).value_or(false)) return;
  if (!settings::settings_snapshot(app).dictation.onboarded) return;
  if (ptt.key_off_notice.exchange(true)) return;

  const uint64_t generation = ptt.generation.fetch_add(1) + 1;
  HudState copy = ptt.hud.with([&](HudState& h) {
    h.phase = "key-off";
    h.tone = "warn";
    h.title = label + " can't be heard yet";
    h.detail = "Allow " + shortcuts::permission_names(missing) +
               " for MIVO Desktop. Dictation starts working once it's on.";
    h.startedAt.reset();
    h.actions = {missing == shortcuts::PttKeyPermission::InputMonitoring ? "openInputMonitoring"
                                                                         : "openAccessibility"};
    h.visible = true;
    if (h.keyLabel.empty()) h.keyLabel = label;
    return clone_hud_state(h);
  });
  emit_hud_state(app, copy);
  show_window(app, kHudWindow);
  app::show_status(app, "Dictation key off", true);
  platform::spawn_detached("key-off-hide", [&app, generation] {
    app.clock().sleep_for(12s);
    if (app.state<PttState>().generation.load() == generation) clear_key_off_notice(app);
  });
}

}  // namespace mivo::dictation
