#pragma once
// How the launcher hands the claimed single-instance socket to the program it
// turns into: the descriptor's number in an environment variable.
namespace mivo::config {

inline constexpr const char* kInstanceFdVariable = "MIVO_INSTANCE_FD";

}  // namespace mivo::config
