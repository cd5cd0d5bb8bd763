#include "diag/diag.h"

#include <cstdio>
#include <string>

namespace mivo::diag {

// First body: standard error only; the log file and redaction follow.
void diag_log(std::string_view text) {
  std::string line = "[mivo-desktop] ";
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace mivo::diag
