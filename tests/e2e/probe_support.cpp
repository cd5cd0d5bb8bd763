/*
 * Gives the probes window creation, a time-out, a linger setting and whole-file reads, with no
 * state shared between them.
 */
#include "probe_support.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mivo::e2e {

bool open_window(platform::Shell& shell, const platform::WindowOptions& options, const char* what) {
  if (auto r = shell.create_window(options); !r) {
    std::fprintf(stderr, "%s not created: %s\n", what, r.error().c_str());
    return false;
  }
  return true;
}

void quit_on_timeout(platform::Shell& shell, unsigned seconds) {
  // The timer keeps only the shell's address, so the shell must live as long as the main loop
  // runs.
  g_timeout_add_seconds(
      seconds,
      [](gpointer p) -> gboolean {
        std::printf("{\"error\":\"timeout\"}\n");
        std::fflush(stdout);
        static_cast<platform::Shell*>(p)->quit(3);
        return G_SOURCE_REMOVE;
      },
      &shell);
}

int linger_ms() {
  const char* value = g_getenv("MIVO_PROBE_LINGER_MS");
  // Text that does not start with a number also gives 0.
  return value ? std::atoi(value) : 0;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace mivo::e2e
