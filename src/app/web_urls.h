#pragma once
// The web app's addresses per environment and the local status page's address.
#include <optional>
#include <string>
#include <string_view>

namespace mivo::app {

// The web app origin ("https://" and the environment's host); with new_visit
// "{}/visits?openNewVisit=true".
std::string web_app_url(bool production, bool new_visit);
// "status.html" at the local origin with env, target and (when given) reason.
std::string status_page_url(bool production, std::string_view target, std::optional<std::string_view> reason);

}  // namespace mivo::app
