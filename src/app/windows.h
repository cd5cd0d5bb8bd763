#pragma once
// Window helpers most features call: the main window, focusing a window and the
// Dock rule.
#include <string>

#include "app/handle.h"

namespace mivo::app {

// Shows the main window, creating it when missing (it then opens the pending URL).
void show_main_window(Handle& app, bool new_visit);
// Show, unminimise, give focus; each step's failure is dropped.
void focus_window(Handle& app, const std::string& label);
// The Dock rule.
void update_activation_policy(Handle& app);

}  // namespace mivo::app
