#pragma once
// The desktop on X11: EWMH for windows and the front application, XTest for
// synthetic input, the CLIPBOARD selection, AT-SPI for Accessibility.
#include <memory>

#include "platform/desktop.h"

namespace mivo::platform::linux_backend {

std::unique_ptr<Desktop> make_x11_desktop();

}  // namespace mivo::platform::linux_backend
