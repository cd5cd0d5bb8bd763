#pragma once
// Changing the settings while the program runs. apply_settings is the one way to
// change them; readers take settings_snapshot copies and never hold the lock while
// they work. store_settings_flag serves the few single-flag writes (first-run
// onboarded, trayHintShown) that write the file and store the value themselves.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/actions.h"
#include "core/handle.h"
#include "settings/settings.h"

namespace mivo::settings {

// Normalises, checks the box key, registers changed hotkeys, writes the file,
// stores the value in AppState, updates what depends on the changed fields and
// emits "mivo-settings". On error nothing of the new value is stored.
std::expected<void, std::string> apply_settings(core::Handle& app, Settings next);

// A copy of AppState's settings, taken under its lock.
Settings settings_snapshot(core::Handle& app);

// Changes one field of the stored settings (change runs on a copy), writes the
// file and stores the copy, serialised with apply_settings. No event is sent.
std::expected<void, std::string> store_settings_flag(core::Handle& app,
                                                      const std::function<void(Settings&)>& change);

// Points an existing "main" at the status page of the current environment (with
// the new-visit target for NewVisit); nothing without "main".
void point_main_window(core::Handle& app, std::optional<app::AppAction> action);

// "mivo-settings" to every page, payload null.
void emit_settings(core::Handle& app);

// The display name of another running copy of the program ("MIVO Desktop" or
// "MIVO Desktop Staging"), or none.
std::optional<std::string> other_copy_name(platform::Desktop& desktop, const std::string& identifier);

}  // namespace mivo::settings
