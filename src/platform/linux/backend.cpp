// Placeholder until the GTK shell lands: the desktop is real, the shell is not yet.
#include <cstdio>
#include <cstdlib>

#include "platform/linux/backend.h"
#include "platform/linux/x11_desktop.h"

namespace mivo::platform::linux_backend {
Backend make_backend(int&, char**&) {
  std::fputs("[mivo-desktop] the GTK shell is not built yet\n", stderr);
  std::exit(1);
}
}  // namespace mivo::platform::linux_backend
