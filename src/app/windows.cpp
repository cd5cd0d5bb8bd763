#include "app/windows.h"

#include <chrono>

#include "app/actions.h"

namespace mivo::app {

void focus_window(Handle& app, const std::string& label) {
  (void)app.shell().show(label);
  (void)app.shell().unminimize(label);
  (void)app.shell().focus(label);
}

// Minimal until the helper windows are built.
void update_activation_policy(Handle&) {}

// Minimal until the helper windows are built: no card windows, no window events.
void build_card_windows(Handle&) {}
void on_window_event(Handle&, const platform::WindowEvent&) {}

void open_settings_at_start(Handle& app) {
  app.clock().sleep_for(std::chrono::milliseconds(900));
  open_settings_window(app);
}

}  // namespace mivo::app
