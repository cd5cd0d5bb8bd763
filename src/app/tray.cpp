#include "app/tray.h"

namespace mivo::app {

// Minimal until the status-bar menu is built.
void rebuild_tray_menu(Handle&) {}

}  // namespace mivo::app
