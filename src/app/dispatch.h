#pragma once
// The page-command dispatcher: every page command arrives here.
#include "app/handle.h"
#include "platform/shell.h"

namespace mivo::app {

// True when the name is a page command (the call has then been answered).
bool handle_invoke(Handle& app, const platform::CommandCall& call, const platform::Responder& respond);
// Installs handle_invoke as the shell's command handler; other names get the
// shell's unknown-command answer.
void install_command_handler(Handle& app);

}  // namespace mivo::app
