#pragma once
// Global hotkeys: parsing accelerator texts, registering the application's
// hotkeys through the shell, the table of hotkeys another application holds, the
// delayed check that tells the clinician about them, key symbols for display, and
// the dispatch of a pressed hotkey to its action.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "platform/desktop.h"
#include "platform/shell.h"
#include "settings/settings.h"

namespace mivo::hotkey {

enum class ShortcutKind : uint8_t { Open = 0, Paste = 1, SendToEmr = 2, Dictation = 3, DictationBox = 4 };
const char* shortcut_kind_name(ShortcutKind k);  // "Open MIVO", ...

// A parsed accelerator: modifier bits and one key. Equal when both are equal.
struct Hotkey {
  uint32_t modifiers = 0;  // kShift | kControl | kAlt | kSuper
  std::string key;         // canonical key name: "V", "1", "F5", "Space", "Up", ...
  bool operator==(const Hotkey&) const = default;
};
inline constexpr uint32_t kShift = 1, kControl = 2, kAlt = 4, kSuper = 8;
std::expected<Hotkey, std::string> parse_hotkey(const std::string& accelerator);

struct ShortcutFailure {
  std::string accelerator;
  std::string error;
  ShortcutKind kind{};
};
// Copies, in kind order.
std::vector<ShortcutFailure> failed_hotkeys();
void update_shortcut_table(const std::vector<ShortcutKind>& kinds, const std::vector<ShortcutFailure>& failures);

// One part of an accelerator as the desktop names it: with symbols "Control" ->
// "⌃", "CmdOrCtrl" -> "⌘"; with words "Control" -> "Ctrl", "Super" -> "Super",
// "CmdOrCtrl" -> "Ctrl" (the key that pastes there). "KeyV" -> "V", "Digit1" -> "1".
std::string shortcut_key_symbol(const std::string& part, platform::KeyNames names);
// "Control+Alt+V" -> "⌃⌥V" with symbols, "Ctrl+Alt+V" with words. Every shortcut
// text the clinician reads comes from here.
std::string shortcut_display_text(const std::string& accelerator, platform::KeyNames names);
// The same in the names of the application's desktop.
std::string shortcut_display_text(core::Handle& app, const std::string& accelerator);

std::expected<void, std::string> register_hotkeys(core::Handle& app, const settings::Settings& s);
void schedule_hotkey_check(core::Handle& app, bool retry);
void hotkey_check(core::Handle& app, uint64_t generation, bool retry);
// The texts of a failure notice (title, detail) for the failures found.
std::pair<std::string, std::string> hotkey_failure_texts(const std::vector<ShortcutFailure>& failures,
                                                         const std::optional<std::string>& other_copy,
                                                         platform::KeyNames names);

void on_global_shortcut(core::Handle& app, const std::string& accelerator, platform::ShortcutState state);

}  // namespace mivo::hotkey
