#pragma once
// The rules of the X11 desktop that need no X server, kept here so the sim-built
// tests check them: pasteboard types <-> CLIPBOARD targets, accelerator texts,
// the Command chords turned into their Linux counterparts, and character offsets
// (AT-SPI) <-> UTF-16 units (the desktop interface), and which status areas
// show the item's title.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace mivo::platform::x11_rules {

// ---- clipboard
inline constexpr const char* kPasswordHintTarget = "x-kde-passwordManagerHint";
inline constexpr const char* kPasswordHintValue = "secret";

using Target = std::pair<std::string, std::string>;  // target name, bytes

// The targets an item is offered under. A type with no data is not offered; a
// target the item names itself wins over one derived from a pasteboard type.
std::vector<Target> targets_for_item(const PasteboardItem& item);
// The item the owner's targets make; the inverse of targets_for_item.
PasteboardItem item_for_targets(const std::vector<Target>& targets);
// Targets that describe the selection instead of holding its data (TARGETS,
// MULTIPLE, ...), or legacy encodings the owner converts on request.
bool is_meta_target(std::string_view target);

// ---- accelerators ("Control+Alt+V")
namespace mods {
inline constexpr unsigned kShift = 1, kControl = 2, kAlt = 4, kSuper = 8;
}
struct Accelerator {
  unsigned modifiers = 0;
  unsigned long keysym = 0;  // X keysym of the key
  bool operator==(const Accelerator&) const = default;
};
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// ---- synthetic input: macOS key codes in, keys of a Linux desktop out
struct KeyStep {
  uint16_t key;  // the physical key to press, as a macOS key code
  bool down;
  bool operator==(const KeyStep&) const = default;
};
// Command chords become Control chords (Command+V -> Control+V); the caret
// chords become Control+Home (Command+Up), Control+End (Command+Down), End
// (Command+Right) and Home (Command+Left). Every other key passes through.
class ChordMapper {
 public:
  std::vector<KeyStep> key(uint16_t mac_code, bool down);
  // What releases everything still held, in reverse order.
  std::vector<KeyStep> release_all();
  const std::vector<uint16_t>& held() const { return held_; }

 private:
  void press(std::vector<KeyStep>& out, uint16_t k);
  void release(std::vector<KeyStep>& out, uint16_t k);
  void control_for_command(std::vector<KeyStep>& out, bool want);
  int command_down_ = 0;
  bool control_pressed_for_command_ = false;
  std::vector<std::pair<uint16_t, uint16_t>> translated_;  // mac key held -> key pressed for it
  std::vector<uint16_t> held_;
};

// ---- text offsets
// The UTF-16 units before the first chars characters of text; none past the end.
std::optional<int64_t> utf16_units_before(std::string_view text, int64_t chars);
// The characters before the first units UTF-16 units; none past the end or
// inside a surrogate pair.
std::optional<int64_t> chars_before(std::string_view text, int64_t units);

// ---- status area
// Whether the status area shows the item's title beside its icon: only a
// StatusNotifier host does (an XEmbed tray shows the icon alone), and KDE
// Plasma's does not. current_desktop is XDG_CURRENT_DESKTOP ("ubuntu:GNOME").
bool status_area_shows_title(bool status_notifier_host, std::string_view current_desktop);

}  // namespace mivo::platform::x11_rules
