#pragma once
// Window helpers most features call: the main window (app/main_window.h),
// focusing a window and the Dock rule.
#include <string>

#include "app/handle.h"
#include "app/main_window.h"

namespace mivo::app {

// Show, unminimise, give focus; each step's failure is dropped.
void focus_window(Handle& app, const std::string& label);
// The Dock rule.
void update_activation_policy(Handle& app);

}  // namespace mivo::app
