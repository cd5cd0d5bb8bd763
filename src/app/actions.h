#pragma once
// App actions and their sources (menu, hotkeys, deep links, a second launch):
// open, new visit, settings, paste, Send to EMR, EMR Assist.
#include <cstdint>
#include <optional>
#include <string_view>

#include <vector>

#include "app/handle.h"

namespace mivo::app {

enum class AppAction : std::uint8_t { Open, NewVisit, Settings, Paste, SendToEmr, EmrAssist };

// "Open", "NewVisit", ... as in the log line "action: {}".
std::string_view action_name(AppAction action);
// Slashes at both ends removed, lower-cased, looked up; an empty rest is Open.
std::optional<AppAction> parse_action_word(std::string_view word);
// An argument names an action only after a leading "--" or "/".
std::optional<AppAction> parse_launch_arg(std::string_view argument);
// The single-instance callback for a second launch.
void handle_instance_args(Handle& app, const std::vector<std::string>& arguments, const std::string& working_folder);
// Performs one action; returns at once, callable from any thread.
void run_action(Handle& app, AppAction action);

// Focuses the Settings window, creating it on a worker thread when missing.
void open_settings_window(Handle& app);
// Starts the Paste action on a worker thread unless one is already running.
void start_paste_action(Handle& app);

}  // namespace mivo::app
