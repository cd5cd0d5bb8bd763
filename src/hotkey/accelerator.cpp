/*
 * Reduces accelerator texts to sorted canonical tokens, so two spellings of one key compare equal
 * as plain vectors.
 */
#include "hotkey/accelerator.h"

#include <algorithm>

#include "platform/text.h"

namespace mivo::hotkey {

std::string accelerator_token(std::string_view part) {
  std::string p = platform::ascii_lower(part);
  if (p == "alt" || p == "option") return "alt";
  if (p == "cmd" || p == "meta" || p == "super" || p == "command") return "super";
  if (p == "ctrl" || p == "control") return "control";
  std::string_view rest = p;
  if (rest.starts_with("key")) rest.remove_prefix(3);
  if (rest.starts_with("digit")) rest.remove_prefix(5);
  return std::string(rest);
}

std::vector<std::string> split_accelerator(std::string_view accelerator) {
  std::vector<std::string> tokens;
  size_t start = 0;
  // With "a+" the last pass starts at the end and finds an empty part, which is dropped.
  while (start <= accelerator.size()) {
    size_t plus = accelerator.find('+', start);
    if (plus == std::string_view::npos) plus = accelerator.size();
    std::string_view part = accelerator.substr(start, plus - start);
    if (!part.empty()) tokens.push_back(accelerator_token(part));
    start = plus + 1;
  }
  // "Alt+Control+V" and "ctrl+option+v" both end as alt, control, v. Duplicates stay, so a
  // repeated modifier makes the lists differ.
  std::sort(tokens.begin(), tokens.end());
  return tokens;
}

}  // namespace mivo::hotkey
