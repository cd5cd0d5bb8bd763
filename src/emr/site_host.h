#pragma once
// What Accessibility says an application's front window shows: the name of its
// document (the window's "AXDocument", or the address of the web document in it,
// "AXURL" of the "AXWebArea"), and for a browser the site's host from that.
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace mivo::emr {

// The application element's front window: the focused one, else the first listed.
std::optional<platform::AxElement> front_window_element(platform::Desktop& d, const platform::AxElement& app);

// None when the application has no window, or the tree gives no document.
std::optional<std::string> window_document(platform::Desktop& d, platform::Pid pid);

// None when the tree gives no document, the address has no host, or its
// scheme is not http or https.
std::optional<std::string> browser_site_host(platform::Desktop& d, platform::Pid pid);

}  // namespace mivo::emr
