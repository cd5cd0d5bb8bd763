#pragma once
// The front application and its windows: the on-screen window list, the verdict
// on a window as a paste or fill target, and the capture of the front
// application at the moment an action starts (with the last other application
// seen in front, for Send to EMR's fallback).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace mivo::paste {

struct WindowInfo {
  std::string owner_name;
  double x = 0, y = 0, width = 0, height = 0;  // points
  uint64_t number = 0;
  int32_t owner_pid = 0;
  bool raised_layer = false;  // above the normal layer: floating, always on top
};

enum class WindowVerdict : uint8_t {
  OwnApp = 0,
  AlwaysOnTop = 1,
  ToolWindow = 2,
  Shell = 3,
  Untitled = 4,
  TooSmall = 5,
  RemoteOrMeeting = 6,
  Usable = 255,
};

// "always on top", "remote or meeting tool", ...; empty for own and usable windows.
std::string verdict_text(WindowVerdict v);

// The 17 owner-name words of remote-desktop and meeting tools.
const std::vector<std::string>& remote_and_meeting_words();

std::optional<platform::Pid> frontmost_app_pid(platform::Desktop& d);
// Front to back; windows smaller than 200 x 150 points left out.
std::vector<WindowInfo> list_onscreen_windows(platform::Desktop& d);
WindowVerdict classify_target_window(const WindowInfo& w, platform::Pid own_pid);
// The front application's pid when it is another application with a usable
// window; remembers it as the last other front application.
std::optional<platform::Pid> capture_front_window(platform::Desktop& d);
platform::Pid last_other_front_pid();
void reset_last_other_front_pid();  // tests

}  // namespace mivo::paste
