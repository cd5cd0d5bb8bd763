/*
 * Lists on-screen windows, judges whether one may receive a paste, and remembers the last other
 * application seen in front. capture_front_window ties these together: it takes the front pid,
 * looks for a usable window of that process, and stores the pid in a process-wide atomic. The raw
 * window data is optional field by field and numeric as double, so it is filtered and clamped
 * before use.
 */
#include "paste/front_window.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "platform/text.h"

namespace mivo::paste {

namespace {
// Zero means that none has been captured yet.
std::atomic<int32_t> last_other_front{0};

// Casting a double that is out of range is undefined behaviour in C++, so the limits are tested
// first. For int32_t, 3e9 gives 2147483647; for uint64_t, -5 gives 0, and so does NaN for either
// type.
template <class T>
T saturate(double v) {
  if (std::isnan(v) || (std::is_unsigned_v<T> && v <= 0)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}
}  // namespace

std::string verdict_text(WindowVerdict v) {
  switch (v) {
    case WindowVerdict::AlwaysOnTop: return "always on top";
    case WindowVerdict::ToolWindow: return "tool window";
    case WindowVerdict::Shell: return "shell";
    case WindowVerdict::Untitled: return "untitled";
    case WindowVerdict::TooSmall: return "too small";
    case WindowVerdict::RemoteOrMeeting: return "remote or meeting tool";
    case WindowVerdict::OwnApp:
    case WindowVerdict::Usable: return "";
  }
  return "";
}

const std::vector<std::string>& remote_and_meeting_words() {
  static const std::vector<std::string> words = {
      "ultraviewer", "teamviewer", "tv_w32",    "tv_x64",    "anydesk",   "rustdesk",
      "remoting_desktop", "remote desktop", "screenconnect", "splashtop", "strwinclt", "logmein",
      "parsec",      "vnc",        "zoom",      "teams",     "webex"};
  return words;
}

std::optional<platform::Pid> frontmost_app_pid(platform::Desktop& d) { return d.frontmost_app_pid(); }

std::vector<WindowInfo> list_onscreen_windows(platform::Desktop& d) {
  std::vector<WindowInfo> out;
  for (const auto& raw : d.onscreen_windows()) {
    // Without a number, an owner or bounds a window cannot be matched or measured. A missing
    // layer, by contrast, counts as the normal layer.
    if (!raw.number || !raw.owner_pid || !raw.has_bounds) continue;
    WindowInfo w;
    w.owner_name = raw.owner_name.value_or("");
    w.x = raw.x.value_or(0);
    w.y = raw.y.value_or(0);
    w.width = raw.width.value_or(0);
    w.height = raw.height.value_or(0);
    w.number = saturate<uint64_t>(*raw.number);
    w.owner_pid = saturate<int32_t>(*raw.owner_pid);
    w.raised_layer = raw.layer.has_value() && *raw.layer != 0;
    // Either side being short is enough: 900 x 149 is left out, 200 x 150 stays.
    if (w.width < 200 || w.height < 150) continue;
    out.push_back(std::move(w));
  }
  return out;
}

// The first match wins, so order matters: an own window that floats is OwnApp, not AlwaysOnTop,
// and a floating meeting window is AlwaysOnTop, not RemoteOrMeeting.
WindowVerdict classify_target_window(const WindowInfo& w, platform::Pid own_pid) {
  if (w.owner_pid == own_pid) return WindowVerdict::OwnApp;
  const std::string& name = w.owner_name;
  if (name.size() == 12 && platform::ascii_iequals(name, "mivo-desktop")) return WindowVerdict::OwnApp;
  // A case-sensitive prefix match, so a longer owner name that starts this way is also taken as
  // own; the check above needs the whole name but ignores case.
  if (name.size() >= 12 && name.compare(0, 12, "MIVO Desktop") == 0) return WindowVerdict::OwnApp;
  if (w.raised_layer) return WindowVerdict::AlwaysOnTop;
  std::string lower = platform::ascii_lower(name);
  // Matches anywhere in the lowercased name, so an owner named "zoom.us" is caught by "zoom". New
  // words must be lower case or they never match.
  for (const auto& word : remote_and_meeting_words())
    if (lower.find(word) != std::string::npos) return WindowVerdict::RemoteOrMeeting;
  return WindowVerdict::Usable;
}

std::optional<platform::Pid> capture_front_window(platform::Desktop& d) {
  platform::Pid own = d.own_pid();
  auto front = d.frontmost_app_pid();
  if (!front || *front == own) return std::nullopt;
  bool usable = false;
  for (const auto& w : list_onscreen_windows(d)) {
    if (w.owner_pid != *front) continue;
    // One usable window is enough, even if other windows of the same application are refused.
    if (classify_target_window(w, own) == WindowVerdict::Usable) {
      usable = true;
      break;
    }
  }
  if (!usable) return std::nullopt;
  // Reached only for a usable capture. When this application or an unusable one is in front, the
  // earlier pid stays stored.
  if (*front > 0 && *front != own) last_other_front.exchange(*front);
  return front;
}

platform::Pid last_other_front_pid() { return last_other_front.load(); }
void reset_last_other_front_pid() { last_other_front.store(0); }

}  // namespace mivo::paste
