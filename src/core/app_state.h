#pragma once
// AppState: the application-wide record that no single feature owns. Each part has
// its own lock (platform::Locked) or is atomic; no code holds two of these locks at
// once, and none is held across a wait, a page request or a main-thread call.
// Built once by setup_app right after the settings are loaded.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "platform/clock.h"
#include "platform/locked.h"
#include "platform/shell.h"
#include "platform/url.h"
#include "settings/settings.h"

namespace mivo::core {

// The latest note received for pasting.
struct NoteStore {
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::optional<std::string> clipboard_text;  // the text known to be on the clipboard
  std::optional<platform::MonoTime> stored_at;
  uint64_t section_index = 0;  // the next section in section mode
  std::optional<bool> from_clipboard;
};

// The status-bar item as last built: its model (the menu with the check items
// "env-production", "env-staging" and "section-mode").
struct TrayHandles {
  platform::TrayModel model;
};

// The hotkey conflict shown in the menu and the tooltip.
struct HotkeyFailure {
  std::string title;
  std::string detail;
  bool operator==(const HotkeyFailure&) const = default;
};

struct AppState {
  AppState(std::filesystem::path path, settings::Settings loaded)
      : settings_path(std::move(path)), settings(std::move(loaded)) {}

  const std::filesystem::path settings_path;  // never changes
  platform::Locked<settings::Settings> settings;
  platform::Locked<NoteStore> note;
  std::atomic<uint64_t> status_generation{0};
  platform::Locked<std::optional<TrayHandles>> tray;
  std::atomic<uint64_t> load_generation{0};
  std::atomic<uint64_t> confirmed_load_generation{0};
  platform::Locked<std::string> status_text;
  platform::Locked<std::optional<HotkeyFailure>> hotkey_failure;
  platform::Locked<std::vector<std::string>> hotkeys_last_told;
  std::atomic<uint64_t> hotkey_check_generation{0};
  platform::Locked<std::optional<platform::Url>> pending_main_url;
  std::atomic<bool> paste_busy{false};
  std::atomic<bool> main_window_creating{false};
};

inline AppState& app_state(const Handle& app) { return app.state<AppState>(); }

}  // namespace mivo::core
