#pragma once
// The app actions (open, new visit, settings, paste, Send to EMR, EMR Assist) and
// their sources outside the windows: action words of a second launch, of the
// start arguments and of deep links. run_action performs one action and returns
// at once; the work runs on a worker thread of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/handle.h"
#include "app/windows.h"  // open_settings_window

namespace mivo::app {

enum class AppAction : std::uint8_t { Open = 0, NewVisit = 1, Settings = 2, Paste = 3, SendToEmr = 4, EmrAssist = 5 };

// "Open", "NewVisit", ... as in the log line "action: {}".
std::string_view action_name(AppAction action);

// Slashes at both ends removed, lower-cased (full Unicode), looked up; an empty
// rest is Open; anything else is no action.
std::optional<AppAction> parse_action_word(std::string_view word);
// An argument names an action only after a leading "--" or "/".
std::optional<AppAction> parse_launch_arg(std::string_view argument);

// What a second launch asks for: the actions of its arguments (program path
// first, not parsed) in order, and whether it carries a "mivo:" link (the link
// itself is the deep-link listener's).
struct InstanceRequest {
  std::vector<AppAction> actions;
  bool has_link = false;
};
InstanceRequest read_instance_args(const std::vector<std::string>& arguments);

// The single-instance callback for a second launch: with a link it runs only the
// kept actions; without one, the kept actions or else the main window. The
// working folder is not used.
void handle_instance_args(core::Handle& app, const std::vector<std::string>& arguments, const std::string& working_folder);

// Logs "action: {}" and performs the action; callable from any thread.
void run_action(core::Handle& app, AppAction action);

// Starts the Paste action on a worker thread unless one is already running.
void start_paste_action(core::Handle& app);

// Ends the program with exit status 0, from the menu's Quit or a request of the
// session (SIGTERM, SIGINT): logs "quit ({})" with the source and puts the log
// on disk first.
void quit_app(core::Handle& app, std::string_view source);

}  // namespace mivo::app
