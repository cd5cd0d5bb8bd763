/*
 * Builds the addresses the windows load from the build's configured hosts and decides by host
 * whether a URL belongs to the service. The host checks are exact text comparisons, either plain
 * equality or a suffix test that insists on a dot before the domain. A request to open a service
 * URL has to parse and pass the https check before the shell is asked to navigate.
 */
#include "app/web_urls.h"

#include "app/main_window.h"
#include "app/windows.h"
#include "config/build_settings.h"
#include "platform/shell.h"

namespace mivo::app {

namespace {

// The size test demands at least one character before the dot and keeps the index below from
// wrapping. With domain "a.b", "x.a.b" passes on the dot at index 1, "xa.b" is too short, and
// "xxa.b" has an x there.
bool ends_with_dot_domain(std::string_view host, std::string_view domain) {
  if (host.size() <= domain.size() + 1) return false;
  return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::string url_text(const platform::Url& u) {
  std::string t = u.scheme + ":";
  if (u.host) {
    t += "//";
    if (u.user) t += *u.user + "@";
    t += *u.host;
    if (u.port) t += ":" + std::to_string(*u.port);
  }
  t += u.path;
  // A query that is present but empty still writes its question mark, so "no query" and "empty
  // query" stay distinct.
  if (u.query) t += "?" + *u.query;
  if (u.fragment) t += "#" + *u.fragment;
  return t;
}

std::string window_title(bool production) { return production ? "MIVO" : "MIVO (Staging)"; }

std::string web_app_url(bool production, bool new_visit) {
  std::string origin = std::string("https://") + (production ? config::kWebAppHost : config::kStagingWebAppHost);
  return new_visit ? origin + "/visits?openNewVisit=true" : origin;
}

std::string status_page_url(bool production, std::string_view target, std::optional<std::string_view> reason) {
  platform::QueryPairs q{{"env", production ? "production" : "staging"}, {"target", std::string(target)}};
  if (reason) q.emplace_back("reason", std::string(*reason));
  return platform::local_page_url("status.html") + "?" + platform::form_encode(q);
}

bool is_service_host(std::string_view host) {
  std::string_view domain = config::kServiceDomain;
  return host == domain || ends_with_dot_domain(host, domain);
}

bool is_service_subdomain(std::string_view host) { return ends_with_dot_domain(host, config::kServiceDomain); }

bool is_web_app_host(std::string_view host) {
  return host == config::kWebAppHost || host == config::kStagingWebAppHost;
}

bool is_trusted_web_url(const platform::Url& url) {
  return url.scheme == "https" && url.host && is_service_host(*url.host);
}

bool is_trusted_web_url(std::string_view url_text) {
  auto u = platform::parse_url(url_text);
  return u && is_trusted_web_url(*u);
}

void open_web_path(core::Handle& app, std::string_view url_text) {
  auto url = platform::parse_url(url_text);
  if (!url || !is_trusted_web_url(*url)) return;
  auto& shell = app.shell();
  if (shell.has_window(kMainWindow)) {
    (void)shell.navigate(kMainWindow, std::string(url_text));
    focus_window(app, kMainWindow);
    update_activation_policy(app);
    return;
  }
  show_main_window(app, false);
}

}  // namespace mivo::app
