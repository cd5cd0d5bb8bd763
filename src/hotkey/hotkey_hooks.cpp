// The seams of the hotkeys. The bar notices and Send to EMR keep first bodies
// until the dictation bar and Send to EMR land.
#include "hotkey/hotkey_hooks.h"

#include "core/app_state.h"
#include "app/main_window.h"
#include "app/status.h"
#include "app/tray.h"
#include "app/windows.h"
#include "config/context.h"
#include "dictation/dictation.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "emr/send.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "shortcuts/key_watch.h"

namespace mivo::hotkey {

bool register_ptt_key_if_managed(core::Handle& app) {
  auto* ptt = app.try_state<dictation::PttState>();
  // False tells register_hotkeys that it must schedule the hotkey check itself.
  if (!ptt) return false;
  // The pass before emptied the plug-in, these included.
  ptt->registered_key.set(std::nullopt);
  ptt->registered_box_key.set(std::nullopt);
  shortcuts::register_ptt_key(app);
  return true;
}

bool dispatch_ptt_shortcut(core::Handle& app, const Hotkey& hotkey, platform::ShortcutState state) {
  auto* ptt = app.try_state<dictation::PttState>();
  if (!ptt) return false;
  auto is = [&](const std::optional<dictation::RegisteredKey>& k) { return k && k->hotkey == hotkey; };
  // The box key is tested first, so it wins if both records hold the same hotkey.
  if (is(ptt->registered_box_key.get())) {
    if (state == platform::ShortcutState::Pressed)
      platform::spawn_detached("toggle-bar", [&app] { dictation::toggle_dictation_bar(app); });
    // The release is claimed too, though only the press toggles the bar, so on_global_shortcut
    // stops here for both. The toggle runs on a detached thread that holds app by reference, so
    // app must outlive it.
    return true;
  }
  if (!is(ptt->registered_key.get())) return false;
  // The same ordered line as the key watch's events: a release never overtakes its press.
  (void)dictation::send_ptt_key_event(app, state == platform::ShortcutState::Pressed ? shortcuts::PttKeyEvent::Press
                                                                                     : shortcuts::PttKeyEvent::Release);
  return true;
}

void hotkey_failure_changed(core::Handle& app) {
  app::rebuild_tray_menu(app);
  // A status text that is still set is left alone, so this refresh cannot wipe a message.
  if (core::app_state(app).status_text.get().empty()) app::show_status(app, "", false);
}

// The record is looked up first, so bar_busy is asked only when push-to-talk state exists. Without
// it the answer is plainly no.
static bool dictating(core::Handle& app) { return app.try_state<dictation::PttState>() && dictation::bar_busy(app); }

bool show_hotkey_failure_notice(core::Handle& app, const std::string&, const std::string&) { return !dictating(app); }

void show_hotkeys_ready_notice(core::Handle& app, bool) {
  if (dictating(app)) return;
  app::show_status(app, "Hotkeys ready", true);
}

void start_send_to_emr(core::Handle& app, std::optional<platform::Pid> front) { emr::send_to_emr(app, front); }

void toggle_main_window_from_hotkey(core::Handle& app) {
  auto& shell = app.shell();
  if (!shell.has_window("main")) {
    app::show_main_window(app, false);
    return;
  }
  auto focused = shell.is_focused("main");
  // A focus query that gives no answer counts as not focused, so the window is shown rather than
  // hidden. Only a window known to have the focus is hidden, which makes the hotkey a toggle.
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
