#pragma once
// App actions and their sources (menu, hotkeys, deep links, a second launch).
#include "app/handle.h"

namespace mivo::app {

// Focuses the Settings window, creating it on a worker thread when missing.
void open_settings_window(Handle& app);
// Starts the Paste action on a worker thread unless one is already running.
void start_paste_action(Handle& app);

}  // namespace mivo::app
