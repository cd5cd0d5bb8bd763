#include "app/web_urls.h"

#include "config/build_settings.h"
#include "platform/shell.h"
#include "platform/url.h"

namespace mivo::app {

std::string web_app_url(bool production, bool new_visit) {
  std::string origin = std::string("https://") + (production ? config::kWebAppHost : config::kStagingWebAppHost);
  return new_visit ? origin + "/visits?openNewVisit=true" : origin;
}

std::string status_page_url(bool production, std::string_view target, std::optional<std::string_view> reason) {
  platform::QueryPairs q{{"env", production ? "production" : "staging"}, {"target", std::string(target)}};
  if (reason) q.emplace_back("reason", std::string(*reason));
  return platform::local_page_url("status.html") + "?" + platform::form_encode(q);
}

}  // namespace mivo::app
