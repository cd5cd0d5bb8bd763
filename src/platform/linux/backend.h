#pragma once
// The real backend: GTK 3 + WebKitGTK 4.1 for the shell, X11 for the desktop.
#include <memory>

#include "platform/desktop.h"
#include "platform/shell.h"

namespace mivo::platform::linux_backend {

struct Backend {
  std::unique_ptr<Shell> shell;
  std::unique_ptr<Desktop> desktop;
};

// Initialises GTK on the calling thread, which becomes the main thread.
Backend make_backend(int& argc, char**& argv);
// The X11 desktop alone, without GTK: for the one-shot window check.
std::unique_ptr<Desktop> make_desktop();

}  // namespace mivo::platform::linux_backend
