#pragma once
// What filling another application's boxes needs of AT-SPI beyond plain reads:
// the focus as AT-SPI's focus events report it (a walk of the tree only finds
// it where the toolkit keeps the focused state on a reachable object), and the
// accessibility bus's enabled status, which makes browsers build their trees.
#include <atspi/atspi.h>

#include "platform/desktop.h"

namespace mivo::platform::linux_backend {

// Starts listening for focus events, once. Where libatspi may run.
void start_focus_tracking();
// The object that last reported gaining the focus, when it belongs to pid and
// still holds the focused state: a new reference, or null. Where libatspi may run.
AtspiAccessible* tracked_focus(Pid pid);
// Sets org.a11y.Status.IsEnabled on the session's accessibility bus; false when
// the bus does not take it.
bool enable_accessibility_bus();

}  // namespace mivo::platform::linux_backend
