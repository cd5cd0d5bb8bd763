#pragma once
// Links of the scheme "mivo": the browser sign-in return "mivo://auth?code=&state="
// (handed to the web app in the main window) and action links ("mivo://settings",
// "mivo://new-visit", ...). On Linux they arrive as program arguments: at start
// (platform::scheme_links) and, from a second launch, as the shell event
// "deep-link://new-url".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions.h"
#include "core/handle.h"
#include "platform/json.h"
#include "settings/settings.h"

namespace mivo::app {

struct SignInLink {
  std::string code;
  std::string state;
  bool operator==(const SignInLink&) const = default;
};

// True at the first byte outside A-Z a-z 0-9 "-" "_"; false when there is none.
bool is_link_token(std::string_view text);
std::optional<SignInLink> parse_sign_in_link(std::string_view text);
std::optional<AppAction> parse_action_link(std::string_view text);
// "{}/desktop-signed-in#code={}&state={}" for the environment's web app.
std::string sign_in_address(settings::Environment environment, const SignInLink& link);

// The listener of "deep-link://new-url"; payload: a JSON list of link texts.
void handle_deep_link(core::Handle& app, const platform::Json& payload);

// The start links of setup_app: each action link adds its action to `actions`;
// the first sign-in return becomes the main window's pending URL (logged as
// "sign-in: app started by the browser sign-in").
void apply_start_links(core::Handle& app, const std::vector<std::string>& links, std::vector<AppAction>& actions);

}  // namespace mivo::app
