#pragma once
// The page commands that open the service's pages in the default browser:
// open_sign_in and open_in_browser.
#include <expected>
#include <optional>
#include <string>

#include "core/handle.h"
#include "platform/json.h"

namespace mivo::app {

// null, or "invalid url" / "only the MIVO sign-in page".
std::expected<platform::Json, std::string> open_sign_in(core::Handle& app, const std::string& url);
// null, or "invalid url" / "only MIVO links".
std::expected<platform::Json, std::string> open_in_browser(core::Handle& app, const std::string& url);

}  // namespace mivo::app
