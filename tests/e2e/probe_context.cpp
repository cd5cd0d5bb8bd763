// Apart from probe_support.cpp so that a probe without the application context
// (shell_probe) pulls in none of the modules.
#include <cstdio>
#include <utility>

#include "probe_support.h"

namespace mivo::e2e {

std::unique_ptr<config::AppContext> install_app_context(platform::Shell& shell, const char* who) {
  auto context = config::build_context(config::embedded_assets());
  if (!context) {
    std::fprintf(stderr, "%s: %s\n", who, context.error().c_str());
    return nullptr;
  }
  // On the heap, so the shell's reference stays good when the caller takes it.
  auto kept = std::make_unique<config::AppContext>(std::move(*context));
  config::install_context(shell, *kept);
  return kept;
}

}  // namespace mivo::e2e
