#include "app/note_commands.h"

namespace mivo::app {

// First bodies: the link rules come with their own work; until then nothing
// leaves the application.
std::expected<platform::Json, std::string> open_sign_in(Handle&, const std::string&) {
  return std::unexpected(std::string("only the MIVO sign-in page"));
}
std::expected<platform::Json, std::string> open_in_browser(Handle&, const std::string&) {
  return std::unexpected(std::string("only MIVO links"));
}

}  // namespace mivo::app
