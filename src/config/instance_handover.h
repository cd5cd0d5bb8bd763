#pragma once
// How the launcher hands the claimed single-instance socket to the program it
// turns into: the descriptor's number in an environment variable. The window
// check claims nothing, in the launcher as in the program.
#include <string>
#include <vector>

namespace mivo::config {

inline constexpr const char* kInstanceFdVariable = "MIVO_INSTANCE_FD";

// True when an argument is exactly "--emr-window-check".
inline bool wants_window_check(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--emr-window-check") return true;
  return false;
}

}  // namespace mivo::config
