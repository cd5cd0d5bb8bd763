#pragma once
// Where the focus is, per application, as AT-SPI's focus events tell it. AT-SPI
// has no system-wide focused element, and a walk of the tree finds the focus
// only where the toolkit keeps the focused state on a reachable object: the
// selection reads of the voice edits and the fill's focus checks start from the
// object that last took the focus in an application. Called only where libatspi
// may run (atspi_access's lock and loop).
#include <atspi/atspi.h>

#include "platform/desktop.h"

namespace mivo::platform::linux_backend {

// Starts following the focus events; later calls do nothing.
void follow_focus_events();
// A new reference to the object that holds the focus in pid's application, or
// nullptr when no event named one that still has the focused state.
AtspiAccessible* followed_focus(Pid pid);

}  // namespace mivo::platform::linux_backend
