/*
 * Builds the shell and the desktop from their factories and hands the X11 shortcuts to the shell,
 * which takes ownership of them.
 */
#include "platform/linux/backend.h"

#include "platform/linux/gtk_shell.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_shortcuts.h"

namespace mivo::platform::linux_backend {

Backend make_backend(int& argc, char**& argv) {
  Backend b;
  b.shell = make_gtk_shell(argc, argv, make_x11_shortcuts());
  b.desktop = make_x11_desktop();
  return b;
}

std::unique_ptr<Desktop> make_desktop() { return make_x11_desktop(); }

}  // namespace mivo::platform::linux_backend
