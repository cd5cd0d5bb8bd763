#pragma once
// The status-bar item "mivo" and its menu helpers.
#include <expected>
#include <string>

#include "app/handle.h"
#include "settings/settings.h"

namespace mivo::app {

inline constexpr const char* kTrayId = "mivo";

// Builds the menu, creates the item and keeps it in AppState; fails when the
// shell cannot show the item.
std::expected<void, std::string> create_tray(Handle& app);
// Builds a new menu and puts it on the existing item; callable from any thread.
void rebuild_tray_menu(Handle& app);
// Sets the three check marks without a rebuild.
void update_menu_checks(Handle& app, settings::Environment environment, bool section_mode);

}  // namespace mivo::app
