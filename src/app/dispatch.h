#pragma once
// handle_invoke: the one dispatcher of the 21 page commands. The shell hands it
// each admitted call (name, arguments, calling window) on a worker thread; it
// matches the name byte for byte, reads the arguments by key (the first missing
// or mistyped one rejects the call with the argument error), applies its own
// window checks (silent null, except "not allowed" for receive_note and
// receive_assist_values), runs the body and answers exactly once.
#include <string>
#include <string_view>

#include "core/handle.h"
#include "platform/shell.h"

namespace mivo::app {

// True for the 21 command names, compared byte for byte.
bool is_page_command(std::string_view name);

// The window check: whether a call of command from window may act. Commands
// without a window of their own act for every window.
bool command_acts_for(std::string_view command, std::string_view window);

// True when the call was one of the commands (and has been answered); false
// leaves the call unanswered for the shell's own handling of unknown commands.
bool handle_invoke(core::Handle& app, const platform::CommandCall& call, const platform::Responder& respond);

// Installs handle_invoke into the shell; unknown names are answered
// "Command {} not found".
void install_command_handler(core::Handle& app);

// The argument errors: "invalid args `{key}` for command `{command}`: ..."
std::string missing_argument_error(std::string_view command, std::string_view key);
std::string invalid_argument_error(std::string_view command, std::string_view key, std::string_view expected);

// "ui: {}" with the first 200 scalar values of the message.
void ui_log(std::string_view message);
// Asks for Accessibility (the prompt shows when not yet trusted); answers the trust.
bool request_accessibility(core::Handle& app);

}  // namespace mivo::app
