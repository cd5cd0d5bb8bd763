#pragma once
// Keys between the desktop interface's macOS virtual key codes and X11. A macOS
// key code names a physical position, so it maps to the XKB key name of that
// position ("AB04" for V) and through the server's key names to its X keycode;
// the keysym is the fallback where a server gives no names.
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace mivo::platform::linux_backend::x11 {

struct MacKey {
  uint16_t mac;
  const char* xkb_name;
  KeySym keysym;  // the US layout's keysym at that position
};

std::optional<MacKey> mac_key(uint16_t mac_code);
std::optional<uint16_t> mac_code_for_xkb_name(const std::string& name);

// The X keycodes of the current keymap, by XKB key name and back.
class KeyNames {
 public:
  explicit KeyNames(Display* d);
  std::optional<KeyCode> keycode_for_mac(uint16_t mac_code) const;
  std::optional<uint16_t> mac_for_keycode(KeyCode kc) const;

 private:
  Display* d_;
  std::map<std::string, KeyCode> by_name_;
  std::map<KeyCode, std::string> by_code_;
};

// The keysym that types ch (Latin-1 keysyms are the code points; others use the
// Unicode keysym range).
KeySym keysym_for_char(char32_t ch);

}  // namespace mivo::platform::linux_backend::x11
