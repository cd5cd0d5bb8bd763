#pragma once
// Where the hotkeys reach features that live elsewhere: the push-to-talk chord and
// box key, the dictation bar's notices, the menu, Send to EMR and the main window.
#include <optional>
#include <string>

#include "core/handle.h"
#include "hotkey/hotkeys.h"

namespace mivo::hotkey {

// Re-registers the push-to-talk chord and box key when the dictation record is
// managed (that path schedules the check itself); false otherwise.
bool register_ptt_key_if_managed(core::Handle& app);
// A pressed or released push-to-talk chord or box key; false for other hotkeys.
bool dispatch_ptt_shortcut(core::Handle& app, const Hotkey& hotkey, platform::ShortcutState state);
// The failure record changed: rebuild the menu, refresh the tooltip.
void hotkey_failure_changed(core::Handle& app);
// The bar notices of the check; false when the bar is busy and nothing was shown.
bool show_hotkey_failure_notice(core::Handle& app, const std::string& title, const std::string& detail);
void show_hotkeys_ready_notice(core::Handle& app, bool retry);
void start_send_to_emr(core::Handle& app, std::optional<platform::Pid> front);
void toggle_main_window_from_hotkey(core::Handle& app);
// The name of another running copy of the application, if any.
std::optional<std::string> other_running_copy(core::Handle& app);

}  // namespace mivo::hotkey
