#include "app/deep_link.h"

#include "core/app_state.h"
#include "app/web_urls.h"
#include "app/windows.h"
#include "diag/diag.h"
#include "platform/text.h"
#include "platform/url.h"

namespace mivo::app {
namespace {

std::optional<platform::Url> parse_mivo(std::string_view text) {
  auto url = platform::parse_url(platform::trim_unicode(text));
  if (!url || url->scheme != "mivo") return std::nullopt;
  return std::move(*url);
}

// The host, or (when it is absent or empty) the path.
std::string link_word(const platform::Url& url) {
  if (url.host && !url.host->empty()) return *url.host;
  return url.path;
}

// The first value of key in the query, percent-decoded; none when absent or
// malformed.
std::optional<std::string> first_value(std::string_view query, std::string_view key) {
  size_t i = 0;
  while (i <= query.size()) {
    size_t j = query.find('&', i);
    if (j == std::string_view::npos) j = query.size();
    std::string_view pair = query.substr(i, j - i);
    size_t eq = pair.find('=');
    std::string_view k = pair.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (k == key) return platform::percent_decode(v);
    i = j + 1;
  }
  return std::nullopt;
}

bool valid_token(const std::optional<std::string>& v, size_t min, size_t max) {
  return v && v->size() >= min && v->size() <= max && !is_link_token(*v);
}

std::optional<platform::Url> sign_in_url(core::Handle& app, const SignInLink& link) {
  auto env = core::app_state(app).settings.with([](const settings::Settings& s) { return s.environment; });
  auto url = platform::parse_url(sign_in_address(env, link));
  if (!url) return std::nullopt;
  return std::move(*url);
}

}  // namespace

bool is_link_token(std::string_view text) {
  for (unsigned char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return true;
  }
  return false;
}

std::optional<SignInLink> parse_sign_in_link(std::string_view text) {
  auto url = parse_mivo(text);
  if (!url) return std::nullopt;
  std::string word = link_word(*url);
  while (!word.empty() && word.front() == '/') word.erase(0, 1);
  while (!word.empty() && word.back() == '/') word.pop_back();
  if (word.size() != 4 || !platform::ascii_iequals(word, "auth")) return std::nullopt;
  if (!url->query) return std::nullopt;
  auto code = first_value(*url->query, "code");
  auto state = first_value(*url->query, "state");
  if (!valid_token(code, 32, 128) || !valid_token(state, 16, 256)) return std::nullopt;
  return SignInLink{*code, *state};
}

std::optional<AppAction> parse_action_link(std::string_view text) {
  auto url = parse_mivo(text);
  if (!url) return std::nullopt;
  return parse_action_word(link_word(*url));
}

std::string sign_in_address(settings::Environment environment, const SignInLink& link) {
  std::string base = web_app_url(environment == settings::Environment::Production, false);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/desktop-signed-in#code=" + link.code + "&state=" + link.state;
}

void handle_deep_link(core::Handle& app, const platform::Json& payload) {
  // Anything but a list of texts is no payload of the event: nothing in it runs.
  if (!payload.is_array()) return;
  for (const auto& item : payload)
    if (!item.is_string()) return;
  for (const auto& item : payload) {
    const std::string text = item.get<std::string>();
    if (auto link = parse_sign_in_link(text)) {
      diag::diag_log("sign-in: browser sign-in returned to the app");
      auto env = core::app_state(app).settings.with([](const settings::Settings& s) { return s.environment; });
      std::string address = sign_in_address(env, *link);
      auto url = platform::parse_url(address);
      if (!url) continue;
      if (!app.shell().has_window("main")) {
        core::app_state(app).pending_main_url.set(std::move(*url));
        show_main_window(app, false);
      } else {
        (void)app.shell().navigate("main",
                                   status_page_url(env == settings::Environment::Production, address, std::nullopt));
        focus_window(app, "main");
        update_activation_policy(app);
      }
    } else if (auto action = parse_action_link(text)) {
      run_action(app, *action);
    }
  }
}

void apply_start_links(core::Handle& app, const std::vector<std::string>& links, std::vector<AppAction>& actions) {
  for (const auto& link : links)
    if (auto action = parse_action_link(link)) actions.push_back(*action);
  for (const auto& link : links) {
    auto sign_in = parse_sign_in_link(link);
    if (!sign_in) continue;
    if (auto url = sign_in_url(app, *sign_in)) {
      diag::diag_log("sign-in: app started by the browser sign-in");
      core::app_state(app).pending_main_url.set(std::move(*url));
    }
    break;
  }
}

}  // namespace mivo::app
