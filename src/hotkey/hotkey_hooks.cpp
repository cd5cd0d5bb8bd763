// The seams of the hotkeys. The bar notices, the push-to-talk chord and Send to EMR
// keep first bodies until the dictation bar and Send to EMR land.
#include "hotkey/hotkey_hooks.h"

#include "core/app_state.h"
#include "app/main_window.h"
#include "app/status.h"
#include "app/tray.h"
#include "app/windows.h"
#include "config/context.h"
#include "emr/send.h"
#include "settings/apply.h"

namespace mivo::hotkey {

bool register_ptt_key_if_managed(core::Handle&) { return false; }

bool dispatch_ptt_shortcut(core::Handle&, const Hotkey&, platform::ShortcutState) { return false; }

void hotkey_failure_changed(core::Handle& app) {
  app::rebuild_tray_menu(app);
  if (core::app_state(app).status_text.get().empty()) app::show_status(app, "", false);
}

bool show_hotkey_failure_notice(core::Handle&, const std::string&, const std::string&) { return true; }

void show_hotkeys_ready_notice(core::Handle& app, bool) { app::show_status(app, "Hotkeys ready", true); }

void start_send_to_emr(core::Handle& app, std::optional<platform::Pid> front) { emr::send_to_emr(app, front); }

void toggle_main_window_from_hotkey(core::Handle& app) {
  auto& shell = app.shell();
  if (!shell.has_window("main")) {
    app::show_main_window(app, false);
    return;
  }
  auto focused = shell.is_focused("main");
  if (focused && *focused) {
    (void)shell.hide("main");
    app::update_activation_policy(app);
    return;
  }
  app::show_main_window(app, false);
}

std::optional<std::string> other_running_copy(core::Handle& app) {
  return settings::other_copy_name(app.desktop(), std::string(config::kIdentifier));
}

}  // namespace mivo::hotkey
