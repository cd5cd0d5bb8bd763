#include "app/dispatch.h"

namespace mivo::app {

// First body: no page command yet; the dispatcher proper replaces it.
bool handle_invoke(Handle&, const platform::CommandCall&, const platform::Responder&) { return false; }

void install_command_handler(Handle& app) {
  app.shell().set_command_handler([&app](platform::CommandCall call, platform::Responder respond) {
    if (!handle_invoke(app, call, respond)) respond(std::unexpected("unknown command " + call.command));
  });
}

}  // namespace mivo::app
