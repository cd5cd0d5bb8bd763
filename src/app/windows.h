#pragma once
// Window helpers most features call: the main window (app/main_window.h),
// focusing a window and the Dock rule.
#include <string>

#include "app/handle.h"
#include "platform/shell.h"
#include "app/main_window.h"

namespace mivo::app {

// Show, unminimise, give focus; each step's failure is dropped.
void focus_window(Handle& app, const std::string& label);
// The Dock rule.
void update_activation_policy(Handle& app);
// Builds "emr-review" and then "emr-assist", hidden.
void build_card_windows(Handle& app);
// Sleeps 0.9 s, then open_settings_window.
void open_settings_at_start(Handle& app);
// The window-event handler installed at process start (main thread).
void on_window_event(Handle& app, const platform::WindowEvent& event);

}  // namespace mivo::app
