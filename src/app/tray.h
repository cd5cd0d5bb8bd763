#pragma once
// The status-bar item's menu helpers.
#include "app/handle.h"

namespace mivo::app {

// Builds a new menu and puts it on the existing item; callable from any thread.
void rebuild_tray_menu(Handle& app);

}  // namespace mivo::app
