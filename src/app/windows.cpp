#include "app/windows.h"

namespace mivo::app {

void focus_window(Handle& app, const std::string& label) {
  (void)app.shell().show(label);
  (void)app.shell().unminimize(label);
  (void)app.shell().focus(label);
}

// Minimal until the helper windows are built.
void update_activation_policy(Handle&) {}

}  // namespace mivo::app
