#pragma once
// The site a browser shows: the host of the address of the web document in its
// front window, read through Accessibility ("AXURL" of the "AXWebArea").
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace mivo::emr {

// None when the tree gives no document, the address has no host, or its
// scheme is not http or https.
std::optional<std::string> browser_site_host(platform::Desktop& d, platform::Pid pid);

}  // namespace mivo::emr
