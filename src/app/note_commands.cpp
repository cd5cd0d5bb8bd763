#include "app/note_commands.h"

#include "app/main_window.h"
#include "app/web_urls.h"
#include "diag/diag.h"
#include "platform/url.h"
#include "settings/apply.h"

namespace mivo::app {

namespace {

// Browsers read a backslash as "/" and drop blanks and control characters before
// they find the host, while our parser keeps them inside the authority: a text
// like "https://evil.example<backslash>@x.<service domain>/" would pass the host
// rules here and open evil.example there. Only texts both read alike go out.
bool read_alike_by_browsers(std::string_view text, const platform::Url& url) {
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  if (!url.host || url.host->empty()) return false;
  for (char c : *url.host)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  return true;
}

// The service's sign-in page of the environment in use: the same host as that
// environment's web app, the path "/login" exactly, and no credentials in the URL.
bool is_sign_in_url(std::string_view text, const platform::Url& url, const platform::Url& web_app) {
  if (!is_trusted_web_url(url) || !read_alike_by_browsers(text, url)) return false;
  if (!web_app.host || *url.host != *web_app.host) return false;
  if (url.path != "/login") return false;
  return !url.user || url.user->empty();
}

}  // namespace

std::expected<platform::Json, std::string> open_sign_in(core::Handle& app, const std::string& url) {
  auto parsed = platform::parse_url(url);
  if (!parsed) return std::unexpected(std::string("invalid url"));
  bool production = settings::settings_snapshot(app).environment == settings::Environment::Production;
  auto web_app = platform::parse_url(web_app_url(production, false));
  if (!web_app || !is_sign_in_url(url, *parsed, *web_app))
    return std::unexpected(std::string("only the MIVO sign-in page"));
  diag::diag_log("sign-in: opening the browser");
  open_external_url(app, url);
  return nullptr;
}

std::expected<platform::Json, std::string> open_in_browser(core::Handle& app, const std::string& url) {
  auto parsed = platform::parse_url(url);
  if (!parsed) return std::unexpected(std::string("invalid url"));
  if (!is_trusted_web_url(*parsed) || !read_alike_by_browsers(url, *parsed)) return std::unexpected(std::string("only MIVO links"));
  open_external_url(app, url);
  return nullptr;
}

}  // namespace mivo::app
