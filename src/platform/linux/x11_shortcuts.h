#pragma once
// The GTK shell's global shortcuts on X11: X11Hotkeys behind the shell's seam,
// with the handler called on the GTK main thread.
#include <memory>

#include "platform/linux/global_shortcuts.h"

namespace mivo::platform::linux_backend {

// Falls back to shortcuts that answer unavailable when the X display cannot be
// reached; the reason then comes back from every registration.
std::unique_ptr<GlobalShortcuts> make_x11_shortcuts();

}  // namespace mivo::platform::linux_backend
