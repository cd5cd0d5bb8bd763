#pragma once
// What filling another application's boxes needs of AT-SPI beyond plain reads:
// the accessibility bus's enabled status, which makes browsers build their trees.

namespace mivo::platform::linux_backend {

// Sets org.a11y.Status.IsEnabled on the session's accessibility bus; false when
// the bus does not take it.
bool enable_accessibility_bus();

}  // namespace mivo::platform::linux_backend
