#include "platform/x11_rules.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace mivo::platform::x11_rules {
namespace {

struct TypePair {
  const char* pasteboard;
  const char* target;
};
// The first target of a pasteboard type is also the one its data is read from.
constexpr std::array kTypes = std::to_array<TypePair>({
    {kPasteboardText, "UTF8_STRING"},
    {kPasteboardText, "text/plain;charset=utf-8"},
    {kPasteboardText, "text/plain"},
    {kPasteboardHtml, "text/html"},
    {"public.rtf", "text/rtf"},
    {"public.png", "image/png"},
    {"public.jpeg", "image/jpeg"},
    {"public.tiff", "image/tiff"},
    {"com.compuserve.gif", "image/gif"},
    {"public.file-url", "text/uri-list"},
});

bool has_target(const std::vector<Target>& v, std::string_view name) {
  return std::any_of(v.begin(), v.end(), [&](const Target& t) { return t.first == name; });
}
bool has_type(const PasteboardItem& item, std::string_view type) {
  return std::any_of(item.begin(), item.end(), [&](const PasteboardPair& p) { return p.type == type; });
}

bool is_mapped_type(std::string_view type) {
  if (type == kPasteboardConcealed) return true;
  return std::any_of(kTypes.begin(), kTypes.end(), [&](const TypePair& p) { return type == p.pasteboard; });
}

}  // namespace

bool is_meta_target(std::string_view t) {
  static constexpr std::array<std::string_view, 9> meta = {
      "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
      "TEXT", "COMPOUND_TEXT"};
  return std::find(meta.begin(), meta.end(), t) != meta.end();
}

std::vector<Target> targets_for_item(const PasteboardItem& item) {
  std::vector<Target> out;
  // Types that are not pasteboard names of ours are target names already.
  for (auto& p : item)
    if (p.data && !is_mapped_type(p.type) && !p.type.empty() && !has_target(out, p.type))
      out.emplace_back(p.type, *p.data);
  for (auto& p : item) {
    if (!p.data) continue;
    if (p.type == kPasteboardConcealed) {
      if (!has_target(out, kPasswordHintTarget)) out.emplace_back(kPasswordHintTarget, kPasswordHintValue);
      continue;
    }
    for (auto& m : kTypes)
      if (p.type == m.pasteboard && !has_target(out, m.target)) out.emplace_back(m.target, *p.data);
  }
  return out;
}

PasteboardItem item_for_targets(const std::vector<Target>& targets) {
  PasteboardItem item;
  for (auto& [target, data] : targets) {
    if (target == kPasswordHintTarget && data == kPasswordHintValue) {
      if (!has_type(item, kPasteboardConcealed)) item.push_back({kPasteboardConcealed, std::string()});
      continue;
    }
    const TypePair* first = nullptr;
    for (auto& m : kTypes)
      if (target == m.target) {
        first = &m;
        break;
      }
    // The type's first target gives its data; its other targets keep their own
    // names, so a restore offers every target again with its own bytes.
    if (first) {
      bool primary = true;
      for (auto& m : kTypes)
        if (std::string_view(m.pasteboard) == first->pasteboard) {
          primary = std::string_view(m.target) == target;
          break;
        }
      if (primary && !has_type(item, first->pasteboard)) {
        item.push_back({first->pasteboard, data});
        continue;
      }
    }
    if (!is_mapped_type(target) && !has_type(item, target)) item.push_back({target, data});
  }
  // A secondary text target alone (no UTF8_STRING) still gives the text type.
  if (!has_type(item, kPasteboardText))
    for (auto& p : item)
      if (p.type == "text/plain;charset=utf-8") {
        p.type = kPasteboardText;
        break;
      }
  return item;
}

// ---- accelerators

namespace {
struct KeyName {
  std::string_view name;
  unsigned long keysym;
};
constexpr std::array kNamedKeys = std::to_array<KeyName>({
    {"space", XK_space},        {"enter", XK_Return},       {"return", XK_Return},
    {"tab", XK_Tab},            {"escape", XK_Escape},      {"esc", XK_Escape},
    {"backspace", XK_BackSpace}, {"delete", XK_Delete},     {"del", XK_Delete},
    {"insert", XK_Insert},      {"home", XK_Home},          {"end", XK_End},
    {"pageup", XK_Prior},       {"pagedown", XK_Next},      {"up", XK_Up},
    {"down", XK_Down},          {"left", XK_Left},          {"right", XK_Right},
    {"arrowup", XK_Up},         {"arrowdown", XK_Down},     {"arrowleft", XK_Left},
    {"arrowright", XK_Right},   {"plus", XK_plus},          {"minus", XK_minus},
    {"equal", XK_equal},        {"comma", XK_comma},        {"period", XK_period},
    {"slash", XK_slash},        {"backslash", XK_backslash}, {"semicolon", XK_semicolon},
    {"quote", XK_apostrophe},   {"backquote", XK_grave},    {"bracketleft", XK_bracketleft},
    {"bracketright", XK_bracketright}, {"printscreen", XK_Print}, {"scrolllock", XK_Scroll_Lock},
    {"pause", XK_Pause},        {"capslock", XK_Caps_Lock}, {"numlock", XK_Num_Lock},
    {"numpadadd", XK_KP_Add},   {"numpadsubtract", XK_KP_Subtract}, {"numpadmultiply", XK_KP_Multiply},
    {"numpaddivide", XK_KP_Divide}, {"numpaddecimal", XK_KP_Decimal}, {"numpadenter", XK_KP_Enter},
});

std::optional<unsigned long> key_of(std::string_view part) {
  std::string p = ascii_lower(part);
  if (p.size() == 1) {
    char c = p[0];
    if (c >= 'a' && c <= 'z') return XK_a + (c - 'a');
    if (c >= '0' && c <= '9') return XK_0 + (c - '0');
    switch (c) {
      case '-': return XK_minus;
      case '=': return XK_equal;
      case ',': return XK_comma;
      case '.': return XK_period;
      case '/': return XK_slash;
      case ';': return XK_semicolon;
      case '\'': return XK_apostrophe;
      case '`': return XK_grave;
      case '[': return XK_bracketleft;
      case ']': return XK_bracketright;
      case '\\': return XK_backslash;
      default: return std::nullopt;
    }
  }
  if (p.size() == 4 && p.starts_with("key") && p[3] >= 'a' && p[3] <= 'z') return XK_a + (p[3] - 'a');
  if (p.size() == 6 && p.starts_with("digit") && p[5] >= '0' && p[5] <= '9') return XK_0 + (p[5] - '0');
  if (p.size() == 7 && p.starts_with("numpad") && p[6] >= '0' && p[6] <= '9') return XK_KP_0 + (p[6] - '0');
  if (p.size() >= 2 && p.size() <= 3 && p[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < p.size(); ++i) {
      if (p[i] < '0' || p[i] > '9') return std::nullopt;
      n = n * 10 + (p[i] - '0');
    }
    if (n >= 1 && n <= 24 && p[1] != '0') return XK_F1 + (n - 1);
    return std::nullopt;
  }
  for (auto& k : kNamedKeys)
    if (k.name == p) return k.keysym;
  return std::nullopt;
}

std::optional<unsigned> modifier_of(std::string_view part) {
  std::string p = ascii_lower(part);
  if (p == "shift") return mods::kShift;
  if (p == "control" || p == "ctrl") return mods::kControl;
  if (p == "alt" || p == "option") return mods::kAlt;
  if (p == "command" || p == "cmd" || p == "super" || p == "meta") return mods::kSuper;
  // Command on macOS, Control elsewhere.
  if (p == "commandorcontrol" || p == "cmdorctrl" || p == "commandorctrl" || p == "cmdorcontrol")
    return mods::kControl;
  return std::nullopt;
}
}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.empty()) return std::unexpected(std::string("empty hotkey"));
  Accelerator acc;
  bool have_key = false;
  size_t start = 0;
  std::vector<std::string_view> parts;
  while (true) {
    size_t plus = t.find('+', start);
    // "Control+Plus" is spelled out; a trailing "+" after "+" is the plus key.
    if (plus == start && plus + 1 == t.size() && !parts.empty()) {
      parts.push_back(t.substr(plus, 1));
      break;
    }
    parts.push_back(t.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (auto raw : parts) {
    std::string_view part = raw;
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (part.empty()) return std::unexpected("empty part in hotkey \"" + std::string(text) + "\"");
    if (part == "+") part = "plus";
    if (auto m = modifier_of(part)) {
      if (have_key)
        return std::unexpected("modifier \"" + std::string(part) + "\" after the key in \"" + std::string(text) + "\"");
      acc.modifiers |= *m;
      continue;
    }
    auto k = key_of(part);
    if (!k) return std::unexpected("unknown key \"" + std::string(part) + "\" in hotkey \"" + std::string(text) + "\"");
    if (have_key) return std::unexpected("more than one key in hotkey \"" + std::string(text) + "\"");
    acc.keysym = *k;
    have_key = true;
  }
  if (!have_key) return std::unexpected("no key in hotkey \"" + std::string(text) + "\"");
  return acc;
}

// ---- chords

namespace {
bool is_command(uint16_t k) { return k == keycode::kCommand || k == keycode::kRightCommand; }
constexpr uint16_t kHome = 0x73, kEnd = 0x77;
}  // namespace

void ChordMapper::press(std::vector<KeyStep>& out, uint16_t k) {
  out.push_back({k, true});
  held_.push_back(k);
}
void ChordMapper::release(std::vector<KeyStep>& out, uint16_t k) {
  auto it = std::find(held_.begin(), held_.end(), k);
  if (it == held_.end()) return;
  held_.erase(it);
  out.push_back({k, false});
}
void ChordMapper::control_for_command(std::vector<KeyStep>& out, bool want) {
  if (want && !control_pressed_for_command_) {
    press(out, keycode::kControl);
    control_pressed_for_command_ = true;
  } else if (!want && control_pressed_for_command_) {
    release(out, keycode::kControl);
    control_pressed_for_command_ = false;
  }
}

std::vector<KeyStep> ChordMapper::key(uint16_t mac, bool down) {
  std::vector<KeyStep> out;
  if (mac == keycode::kFunction) return out;  // no counterpart; its flag is the keyboard's own
  if (is_command(mac)) {
    // Command itself presses nothing: the next key decides what it stands for.
    if (down) {
      ++command_down_;
    } else if (command_down_ > 0 && --command_down_ == 0) {
      control_for_command(out, false);
    }
    return out;
  }
  if (down) {
    uint16_t target = mac;
    if (command_down_ > 0) {
      switch (mac) {
        case keycode::kUp: control_for_command(out, true); target = kHome; break;
        case keycode::kDown: control_for_command(out, true); target = kEnd; break;
        case keycode::kRight: control_for_command(out, false); target = kEnd; break;
        case keycode::kLeft: control_for_command(out, false); target = kHome; break;
        default: control_for_command(out, true); break;
      }
    }
    // A key already down is pressed again (auto-repeat), not held twice.
    if (std::find(held_.begin(), held_.end(), target) != held_.end()) {
      out.push_back({target, true});
    } else {
      press(out, target);
    }
    translated_.emplace_back(mac, target);
    return out;
  }
  uint16_t target = mac;
  for (auto it = translated_.rbegin(); it != translated_.rend(); ++it)
    if (it->first == mac) {
      target = it->second;
      translated_.erase(std::next(it).base());
      break;
    }
  release(out, target);
  return out;
}

std::vector<KeyStep> ChordMapper::release_all() {
  std::vector<KeyStep> out;
  while (!held_.empty()) {
    uint16_t k = held_.back();
    held_.pop_back();
    out.push_back({k, false});
  }
  translated_.clear();
  command_down_ = 0;
  control_pressed_for_command_ = false;
  return out;
}

// ---- offsets

namespace {
// Length in bytes of the UTF-8 sequence starting with c (1 for stray bytes).
size_t seq_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xe) return 3;
  if ((c >> 3) == 0x1e) return 4;
  return 1;
}

// Steps over the character at byte i (i < text.size()); gives its UTF-16 units.
int64_t step(std::string_view text, size_t& i) {
  size_t n = std::min(seq_len(static_cast<unsigned char>(text[i])), text.size() - i);
  i += n;
  return n == 4 ? 2 : 1;
}
}  // namespace

std::optional<int64_t> utf16_units_before(std::string_view text, int64_t chars) {
  if (chars < 0) return std::nullopt;
  int64_t units = 0, seen = 0;
  size_t i = 0;
  while (seen < chars) {
    if (i >= text.size()) return std::nullopt;
    units += step(text, i);
    ++seen;
  }
  return units;
}

std::optional<int64_t> chars_before(std::string_view text, int64_t units) {
  if (units < 0) return std::nullopt;
  int64_t seen_units = 0, chars = 0;
  size_t i = 0;
  while (seen_units < units) {
    if (i >= text.size()) return std::nullopt;
    seen_units += step(text, i);
    if (seen_units > units) return std::nullopt;  // inside a surrogate pair
    ++chars;
  }
  return chars;
}

bool status_area_shows_title(bool status_notifier_host, std::string_view current_desktop) {
  if (!status_notifier_host) return false;
  for (const auto& name : platform::split(current_desktop, ':'))
    if (name == "KDE") return false;
  return true;
}

}  // namespace mivo::platform::x11_rules
