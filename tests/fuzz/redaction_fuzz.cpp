// The log redaction must take any text without crashing or hanging, give valid
// UTF-8 of bounded length, and a token of the allowed characters only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "diag/diag.h"
#include "platform/text.h"

namespace {
// UTF-8 validity with NUL allowed (GLib's check refuses NUL bytes).
bool valid_text(std::string s) {
  for (char& c : s)
    if (c == '\0') c = ' ';
  return mivo::platform::is_valid_utf8(s);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivo;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string out = diag::redact(text);
  if (!valid_text(out)) std::abort();
  if (platform::scalar_count(out) > 401) std::abort();
  std::string masked = diag::mask_numbers(text);
  if (!valid_text(masked)) std::abort();
  std::string token = diag::log_token(text);
  if (token.empty() || token.size() > 40) std::abort();
  for (char c : token) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == ':' || c == '_' || c == '#';
    if (!ok) std::abort();
  }
  return 0;
}
