#pragma once
// The two files the program is made of: the launcher, which users and links
// start, and the program it turns into once it holds the single instance.
#include <filesystem>
#include <system_error>

namespace mivo::platform {

inline constexpr const char* kLauncherFile = "mivo-desktop";
inline constexpr const char* kProgramFile = "mivo-desktop-app";

// What to start this program again with: its launcher when one sits beside it.
inline std::filesystem::path launch_path_of(const std::filesystem::path& running) {
  if (running.filename() != kProgramFile) return running;
  std::error_code ec;
  auto launcher = running.parent_path() / kLauncherFile;
  return std::filesystem::is_regular_file(launcher, ec) ? launcher : running;
}

}  // namespace mivo::platform
