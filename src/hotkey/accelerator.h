#pragma once
// Accelerator texts ("Control+Alt+R"): canonical tokens for comparing two keys
// regardless of the order and spelling of their parts.
#include <string>
#include <string_view>
#include <vector>

namespace mivo::hotkey {

// One part, lower-cased: "alt"/"option" -> "alt"; "cmd"/"meta"/"super"/"command"
// -> "super"; "ctrl"/"control" -> "control"; else a leading "key", then a leading
// "digit", removed ("keyv" -> "v", "digit1" -> "1").
std::string accelerator_token(std::string_view part);

// Split at "+", empty parts dropped, each part through accelerator_token, sorted.
std::vector<std::string> split_accelerator(std::string_view accelerator);

}  // namespace mivo::hotkey
