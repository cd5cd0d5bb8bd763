/*
 * Translates between macOS key codes, XKB key names, X keycodes and keysyms. One constant table
 * ties each macOS code to a key name and a US keysym, and both directions search it. KeyNames
 * reads the server's key names once, when built, and answers from that copy, turning to keysyms
 * where a name leads nowhere. Typing characters takes a separate path through keysym_for_char(),
 * which needs neither the table nor a display.
 */
#include "platform/linux/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>
#include <cstring>

namespace mivo::platform::linux_backend::x11 {
namespace {

// Both searches go through the table from the front and return the first match, so a code, name or
// keysym should appear once. Names must match the server's spelling exactly and have at most four
// characters.
constexpr std::array kKeys = std::to_array<MacKey>({
    {0x00, "AC01", XK_a}, {0x01, "AC02", XK_s}, {0x02, "AC03", XK_d}, {0x03, "AC04", XK_f},
    {0x04, "AC06", XK_h}, {0x05, "AC05", XK_g}, {0x06, "AB01", XK_z}, {0x07, "AB02", XK_x},
    {0x08, "AB03", XK_c}, {0x09, "AB04", XK_v}, {0x0A, "LSGT", XK_less}, {0x0B, "AB05", XK_b},
    {0x0C, "AD01", XK_q}, {0x0D, "AD02", XK_w}, {0x0E, "AD03", XK_e}, {0x0F, "AD04", XK_r},
    {0x10, "AD06", XK_y}, {0x11, "AD05", XK_t}, {0x12, "AE01", XK_1}, {0x13, "AE02", XK_2},
    {0x14, "AE03", XK_3}, {0x15, "AE04", XK_4}, {0x16, "AE06", XK_6}, {0x17, "AE05", XK_5},
    {0x18, "AE12", XK_equal}, {0x19, "AE09", XK_9}, {0x1A, "AE07", XK_7}, {0x1B, "AE11", XK_minus},
    {0x1C, "AE08", XK_8}, {0x1D, "AE10", XK_0}, {0x1E, "AD12", XK_bracketright}, {0x1F, "AD09", XK_o},
    {0x20, "AD07", XK_u}, {0x21, "AD11", XK_bracketleft}, {0x22, "AD08", XK_i}, {0x23, "AD10", XK_p},
    {0x24, "RTRN", XK_Return}, {0x25, "AC09", XK_l}, {0x26, "AC07", XK_j}, {0x27, "AC11", XK_apostrophe},
    {0x28, "AC08", XK_k}, {0x29, "AC10", XK_semicolon}, {0x2A, "BKSL", XK_backslash}, {0x2B, "AB08", XK_comma},
    {0x2C, "AB10", XK_slash}, {0x2D, "AB06", XK_n}, {0x2E, "AB07", XK_m}, {0x2F, "AB09", XK_period},
    {0x30, "TAB", XK_Tab}, {0x31, "SPCE", XK_space}, {0x32, "TLDE", XK_grave}, {0x33, "BKSP", XK_BackSpace},
    {0x35, "ESC", XK_Escape}, {0x36, "RWIN", XK_Super_R}, {0x37, "LWIN", XK_Super_L}, {0x38, "LFSH", XK_Shift_L},
    {0x39, "CAPS", XK_Caps_Lock}, {0x3A, "LALT", XK_Alt_L}, {0x3B, "LCTL", XK_Control_L},
    {0x3C, "RTSH", XK_Shift_R}, {0x3D, "RALT", XK_Alt_R}, {0x3E, "RCTL", XK_Control_R},
    {0x40, "FK17", XK_F17}, {0x41, "KPDL", XK_KP_Decimal}, {0x43, "KPMU", XK_KP_Multiply},
    {0x45, "KPAD", XK_KP_Add}, {0x47, "NMLK", XK_Num_Lock}, {0x4B, "KPDV", XK_KP_Divide},
    {0x4C, "KPEN", XK_KP_Enter}, {0x4E, "KPSU", XK_KP_Subtract}, {0x4F, "FK18", XK_F18}, {0x50, "FK19", XK_F19},
    {0x51, "KPEQ", XK_KP_Equal}, {0x52, "KP0", XK_KP_0}, {0x53, "KP1", XK_KP_1}, {0x54, "KP2", XK_KP_2},
    {0x55, "KP3", XK_KP_3}, {0x56, "KP4", XK_KP_4}, {0x57, "KP5", XK_KP_5}, {0x58, "KP6", XK_KP_6},
    {0x59, "KP7", XK_KP_7}, {0x5A, "FK20", XK_F20}, {0x5B, "KP8", XK_KP_8}, {0x5C, "KP9", XK_KP_9},
    {0x60, "FK05", XK_F5}, {0x61, "FK06", XK_F6}, {0x62, "FK07", XK_F7}, {0x63, "FK03", XK_F3},
    {0x64, "FK08", XK_F8}, {0x65, "FK09", XK_F9}, {0x67, "FK11", XK_F11}, {0x69, "FK13", XK_F13},
    {0x6A, "FK16", XK_F16}, {0x6B, "FK14", XK_F14}, {0x6D, "FK10", XK_F10}, {0x6F, "FK12", XK_F12},
    {0x71, "FK15", XK_F15}, {0x72, "INS", XK_Insert}, {0x73, "HOME", XK_Home}, {0x74, "PGUP", XK_Prior},
    {0x75, "DELE", XK_Delete}, {0x76, "FK04", XK_F4}, {0x77, "END", XK_End}, {0x78, "FK02", XK_F2},
    {0x79, "PGDN", XK_Next}, {0x7A, "FK01", XK_F1}, {0x7B, "LEFT", XK_Left}, {0x7C, "RGHT", XK_Right},
    {0x7D, "DOWN", XK_Down}, {0x7E, "UP", XK_Up},
});

}  // namespace

std::optional<MacKey> mac_key(uint16_t mac_code) {
  for (auto& k : kKeys)
    if (k.mac == mac_code) return k;
  return std::nullopt;
}

std::optional<uint16_t> mac_code_for_xkb_name(const std::string& name) {
  for (auto& k : kKeys)
    if (name == k.xkb_name) return k.mac;
  return std::nullopt;
}

// The maps are a snapshot: after a keymap change a new KeyNames is needed to see the new names. If
// the server gives no description or names, both maps stay empty and the lookups work by keysym
// alone.
KeyNames::KeyNames(Display* d) : d_(d) {
  XkbDescPtr xkb = XkbGetMap(d, 0, XkbUseCoreKbd);
  if (!xkb) return;
  if (XkbGetNames(d, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success && xkb->names && xkb->names->keys) {
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
      // XKB names are four bytes with no terminator when full, as in "AB04"; the extra zero byte
      // ends the string. A shorter name such as "TAB" is padded with zeros.
      char buf[XkbKeyNameLength + 1] = {};
      std::memcpy(buf, xkb->names->keys[kc].name, XkbKeyNameLength);
      if (!buf[0]) continue;
      std::string name(buf);
      // emplace() keeps the first entry, so if two keycodes carry the same name the lower one
      // wins.
      by_name_.emplace(name, static_cast<KeyCode>(kc));
      by_code_.emplace(static_cast<KeyCode>(kc), name);
    }
    // Aliases ("LMTA" for "LWIN" and the like) point at real names.
    if (xkb->names->key_aliases)
      for (int i = 0; i < xkb->names->num_key_aliases; ++i) {
        char real[XkbKeyNameLength + 1] = {}, alias[XkbKeyNameLength + 1] = {};
        std::memcpy(real, xkb->names->key_aliases[i].real, XkbKeyNameLength);
        std::memcpy(alias, xkb->names->key_aliases[i].alias, XkbKeyNameLength);
        // An alias never replaces a real name, and one whose real name is unknown is skipped.
        // Aliases are not added to by_code_, so the way back gives the real name.
        if (auto it = by_name_.find(real); it != by_name_.end()) by_name_.emplace(alias, it->second);
      }
  }
  XkbFreeNames(xkb, XkbAllNamesMask, True);
  XkbFreeKeyboard(xkb, 0, True);
}

// The name finds the physical position whatever the layout types there: 0x09 leads to "AB04" and
// on to that key's code. The fallback instead finds the key that types the US keysym, here v,
// which another layout may have elsewhere. The result is empty for a code outside the table or a
// keysym on no key.
std::optional<KeyCode> KeyNames::keycode_for_mac(uint16_t mac_code) const {
  auto k = mac_key(mac_code);
  if (!k) return std::nullopt;
  if (auto it = by_name_.find(k->xkb_name); it != by_name_.end()) return it->second;
  KeyCode kc = XKeysymToKeycode(d_, k->keysym);
  if (kc == 0) return std::nullopt;
  return kc;
}

std::optional<uint16_t> KeyNames::mac_for_keycode(KeyCode kc) const {
  // A key whose name is not in the table also goes on to the keysym search below.
  if (auto it = by_code_.find(kc); it != by_code_.end())
    if (auto m = mac_code_for_xkb_name(it->second)) return m;
  // No names: the keysym of the key's first level.
  KeySym sym = XkbKeycodeToKeysym(d_, kc, 0, 0);
  for (auto& k : kKeys)
    if (k.keysym == sym) return k.mac;
  return std::nullopt;
}

// For example, U+00E9 is returned unchanged as 0xE9, and U+20AC becomes 0x010020AC. Newline and
// carriage return both give Return.
KeySym keysym_for_char(char32_t ch) {
  if ((ch >= 0x20 && ch <= 0x7e) || (ch >= 0xa0 && ch <= 0xff)) return static_cast<KeySym>(ch);
  switch (ch) {
    case U'\n':
    case U'\r': return XK_Return;
    case U'\t': return XK_Tab;
    case 0x08: return XK_BackSpace;
    case 0x1b: return XK_Escape;
    default: break;
  }
  // Control characters without a key of their own and values beyond Unicode have no keysym, so
  // callers must expect NoSymbol.
  if (ch < 0x20 || ch > 0x10ffff) return NoSymbol;
  return static_cast<KeySym>(0x01000000u | ch);
}

}  // namespace mivo::platform::linux_backend::x11
