#pragma once
// The status item "mivo" and its menu. The menu is built whole from a snapshot of
// what it shows (settings, dictation session, EMR approval, hotkey failure,
// downloaded update, push-to-talk key) and rebuilt on every change; only the
// three check items "section-mode", "env-production" and "env-staging" are kept
// in step in place. Clicks arrive on the main thread in on_menu_event.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "core/handle.h"
#include "dictation/ptt_state.h"
#include "platform/desktop.h"
#include "platform/shell.h"
#include "settings/settings.h"

namespace mivo::app {

inline constexpr const char* kTrayId = "mivo";
// The item's picture among the local assets: a 36 × 36 black glyph on a
// transparent background (RGBA PNG).
inline constexpr const char* kTrayIcon = "tray-mac.png";
// The same glyph in colour for panels that do not tint pictures: white bars on a
// blue square that reads on light and dark panels (made by scripts/tray-icon).
inline constexpr const char* kTrayColorIcon = "tray-color.png";

// The dictation languages in menu order.
struct DictationLanguage {
  std::string_view code;
  std::string_view label;
};
const std::vector<DictationLanguage>& dictation_languages();
// The label of a code by exact match; none for an unknown code ("account" included).
std::optional<std::string> language_name(std::string_view code);

// Everything one build reads, each taken under its own lock.
struct TrayInputs {
  settings::Settings settings;
  dictation::PttSession session;
  std::optional<std::string> update_version;
  std::optional<core::HotkeyFailure> hotkey_failure;
  bool has_last_result = false;
  // "Accessibility", "Input Monitoring" or "Accessibility and Input Monitoring".
  std::optional<std::string> missing_key_permission;
  std::string ptt_key_label;
  platform::KeyNames key_names = platform::KeyNames::Symbols;  // of the hotkey texts
  std::string production_host;
  std::string staging_host;
};
TrayInputs gather_tray_inputs(core::Handle& app);

// The finished menu from its inputs.
std::vector<platform::MenuItem> tray_menu_from(const TrayInputs& inputs);
// The menu for the current state. Building the model cannot fail here; the
// failure path is the shell's when the menu is put on the item.
std::expected<std::vector<platform::MenuItem>, std::string> build_tray_menu(core::Handle& app);

// Builds the menu, creates the item (its icon, tooltip "MIVO Desktop", no title) and keeps
// it in core::AppState; fails when the shell cannot show the item.
std::expected<void, std::string> create_tray(core::Handle& app);
// Builds a new menu and puts it on the existing item; nothing without an item.
void rebuild_tray_menu(core::Handle& app);
// Sets the three check marks without a rebuild.
void update_menu_checks(core::Handle& app, settings::Environment environment, bool section_mode);
// Puts the kept item model on the shell (on the main thread, the latest model at
// that moment); nothing without an item.
platform::Status publish_tray(core::Handle& app);

// The click handler; ids matched exactly, other ids do nothing.
void on_menu_event(core::Handle& app, const std::string& id);

// Click bodies.
void set_dictation_language(core::Handle& app, const std::string& code);
void retry_hotkeys(core::Handle& app);
void change_approved_app(core::Handle& app);
void forget_approved_app(core::Handle& app);

// Finds a checkable or plain item by id anywhere in a menu (tests, checks).
const platform::MenuItem* find_menu_item(const std::vector<platform::MenuItem>& menu, std::string_view id);

}  // namespace mivo::app
