#pragma once
// The push-to-talk key: one of the four right-hand modifier keys (watched by the
// key tap) or an ordinary accelerator (registered as a global shortcut), its
// label, and which permission the key still lacks.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/handle.h"
#include "platform/desktop.h"

namespace mivo::shortcuts {

// 0 right Option, 1 right Command, 2 right Control, 3 right Shift.
struct ModifierKey {
  uint8_t index = 0;
  bool operator==(const ModifierKey&) const = default;
};
using PttKey = std::variant<ModifierKey, std::string>;

// Trimmed, lower-cased, blanks "-" "_" removed, then the modifier words; any other
// text is kept trimmed as an accelerator.
PttKey parse_ptt_key(std::string_view text);
// "Right ⌥" ("Right Alt" in words), ...; an accelerator's shortcut display text.
std::string ptt_key_label(const PttKey& key, platform::KeyNames names);
bool is_modifier_key(const PttKey& key);

enum class PttKeyPermission : uint8_t { Accessibility = 0, InputMonitoring = 1, Both = 2, None = 255 };
// Only a wanted modifier key whose tap is not running lacks anything.
PttKeyPermission ptt_key_permission(const PttKey& key, bool wanted, bool tap_running, bool accessibility,
                                    bool input_monitoring);
// "Accessibility", "Input Monitoring", "Accessibility and Input Monitoring"; empty for None.
std::string permission_names(PttKeyPermission p);

// The key of the current settings, its label and what it lacks now.
PttKey current_ptt_key(core::Handle& app);
std::string current_ptt_key_label(core::Handle& app);
PttKeyPermission current_ptt_key_permission(core::Handle& app);

// Whether the key watch's tap is running.
bool key_tap_running();

}  // namespace mivo::shortcuts
