#pragma once
// The listen-only key tap on X11: XInput 2 raw key events of every master
// keyboard, read from the root window on a connection of the tap's own. Raw
// events reach us whoever has the focus or a grab, and the keys still reach
// their window. Keys are told apart by their keysym in the current keymap (right
// Option is Alt_R or ISO_Level3_Shift, right Command Super_R, and so on), read
// again when the keymap changes; modifier keys come out as flags changes with
// the device bits of the keys held, Space as key 49.
#include <expected>
#include <memory>
#include <string>

#include "platform/key_tap.h"

struct _XDisplay;

namespace mivo::platform::linux_backend {

// Fails when the display cannot be opened or has no XInput 2.
std::expected<std::unique_ptr<KeyTap>, std::string> make_x11_key_tap(KeyTapHandler handler);
// Whether the display offers XInput 2 (what Input Monitoring stands for here).
bool x11_has_xinput2(_XDisplay* d);

}  // namespace mivo::platform::linux_backend
