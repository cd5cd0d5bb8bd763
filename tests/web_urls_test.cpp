#include <gtest/gtest.h>

#include "core/app_state.h"
#include "app/main_window.h"
#include "app/web_urls.h"
#include "config/build_settings.h"
#include "platform/url.h"
#include "support/sim_app.h"

using namespace mivo;
using app::is_service_host;
using app::is_service_subdomain;
using app::is_trusted_web_url;
using app::is_web_app_host;

namespace {

const std::string kDomain = config::kServiceDomain;
const std::string kApp = config::kWebAppHost;
const std::string kStaging = config::kStagingWebAppHost;

struct HostCase {
  const char* name;
  std::string url;
  bool trusted;      // is_trusted_web_url
  bool subdomain;    // popup rule
  bool web_app;      // engine injection
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.url; }

class HostRules : public testing::TestWithParam<HostCase> {};

TEST_P(HostRules, EachRuleHoldsWhereItIsUsed) {
  const auto& c = GetParam();
  auto u = platform::parse_url(c.url);
  ASSERT_TRUE(u) << c.url;
  EXPECT_EQ(is_trusted_web_url(*u), c.trusted) << c.url;
  EXPECT_EQ(is_trusted_web_url(c.url), c.trusted) << c.url;
  std::string host = u->host.value_or("");
  EXPECT_EQ(is_service_subdomain(host), c.subdomain) << host;
  EXPECT_EQ(is_web_app_host(host), c.web_app) << host;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, HostRules,
    testing::Values(
        HostCase{"web_app_host", "https://" + kApp + "/visits", true, true, true},
        HostCase{"staging_host", "https://" + kStaging + "/", true, true, true},
        HostCase{"bare_domain", "https://" + kDomain + "/", true, false, false},
        HostCase{"other_subdomain", "https://help." + kDomain + "/a", true, true, false},
        HostCase{"plain_http", "http://" + kApp + "/", false, true, true},
        HostCase{"letters_without_dot", "https://evil" + kDomain + "/", false, false, false},
        HostCase{"domain_as_prefix", "https://" + kApp + ".example.com/", false, false, false},
        HostCase{"upper_case_host", "https://APP." + kDomain + "/", true, true, kApp == "app." + kDomain},
        HostCase{"port_and_user_info", "https://user:pw@" + kApp + ":8443/p?q=1#f", true, true, true},
        HostCase{"secure_socket", "wss://" + kApp + "/", false, true, true},
        HostCase{"local_page", "mivo-app://localhost/status.html", false, false, false},
        HostCase{"another_site", "https://example.com/", false, false, false}),
    [](const auto& info) { return info.param.name; });

TEST(HostRules, HostsShorterThanTheDomainAreRefused) {
  EXPECT_FALSE(is_service_host(""));
  EXPECT_FALSE(is_service_host(kDomain.substr(1)));
  EXPECT_FALSE(is_service_host("." + kDomain));  // nothing before the dot
  EXPECT_TRUE(is_service_host("a." + kDomain));
  EXPECT_FALSE(is_trusted_web_url("not a url"));
}

TEST(WebUrls, TitlesAndStartAddresses) {
  EXPECT_EQ(app::window_title(true), "MIVO");
  EXPECT_EQ(app::window_title(false), "MIVO (Staging)");
  EXPECT_EQ(app::web_app_url(true, false), "https://" + kApp);
  EXPECT_EQ(app::web_app_url(false, false), "https://" + kStaging);
  EXPECT_EQ(app::web_app_url(true, true), "https://" + kApp + "/visits?openNewVisit=true");
  EXPECT_TRUE(platform::parse_url(app::web_app_url(false, true)));
}

TEST(StatusPageUrl, PairsInOrderAndTheTargetComesBackIntact) {
  struct Case {
    const char* name;
    bool production;
    std::string target;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"no_reason", true, "https://" + kApp, std::nullopt},
      {"reason_load", false, "https://" + kStaging + "/visits/7", "load"},
      {"server_reason", true, "https://" + kApp + "/x", "server-503"},
      {"reserved_characters", true, "https://" + kApp + "/desktop-signed-in#code=a&b=c=d e", std::nullopt},
      {"percent_and_plus", true, "https://" + kApp + "/v?q=50%25+off", "load"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = app::status_page_url(c.production, c.target,
                                     c.reason ? std::optional<std::string_view>(*c.reason) : std::nullopt);
    auto u = platform::parse_url(text);
    ASSERT_TRUE(u);
    EXPECT_TRUE(platform::is_local_page_url(text));
    EXPECT_EQ(u->path, "/status.html");
    ASSERT_TRUE(u->query);
    EXPECT_FALSE(u->fragment) << "a '#' of the target stays inside the query";
    platform::QueryPairs expected{{"env", c.production ? "production" : "staging"}, {"target", c.target}};
    if (c.reason) expected.emplace_back("reason", *c.reason);
    EXPECT_EQ(platform::parse_form_query(*u->query), expected);
  }
}

TEST(StatusPageUrl, FormEncodingAsThePageReadsIt) {
  // The same text is read back by the status page's own test.
  EXPECT_EQ(app::status_page_url(true, "https://" + kApp + "/desktop-signed-in#code=a&b=c=d e", std::nullopt),
            "mivo-app://localhost/status.html?env=production&target=https%3A%2F%2F" + kApp +
                "%2Fdesktop-signed-in%23code%3Da%26b%3Dc%3Dd+e");
}

TEST(OpenWebPath, UntrustedUrlsDoNothing) {
  test::SimApp sim;
  sim.handle.manage(std::make_unique<core::AppState>(sim.home / "settings.json", settings::Settings{}));
  for (const std::string& url : std::vector<std::string>{"http://" + kApp + "/visits", "https://example.com/", "nonsense",
                                                        "https://evil" + kDomain}) {
    app::open_web_path(sim.handle, url);
  }
  sim.shell.drain();
  EXPECT_FALSE(sim.shell.has_window("main"));
  EXPECT_FALSE(core::app_state(sim.handle).main_window_creating.load());
}

TEST(OpenWebPath, NavigatesAnOpenMainWindowAndFocusesIt) {
  test::SimApp sim;
  sim.handle.manage(std::make_unique<core::AppState>(sim.home / "settings.json", settings::Settings{}));
  ASSERT_TRUE(sim.shell.create_window({.label = "main", .url = "status.html", .visible = false}));
  std::string url = "https://" + kApp + "/visits/42";
  app::open_web_path(sim.handle, url);
  auto w = sim.shell.window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, url);
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(w->focused);
}

TEST(OpenWebPath, CreatesAMissingMainWindowAtItsStartPage) {
  test::SimApp sim;
  sim.handle.manage(std::make_unique<core::AppState>(sim.home / "settings.json", settings::Settings{}));
  app::open_web_path(sim.handle, "https://" + kApp + "/visits/42");
  auto& state = core::app_state(sim.handle);
  for (int i = 0; i < 500 && (state.main_window_creating.load() || !sim.shell.has_window("main")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto w = sim.shell.window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, app::status_page_url(true, app::web_app_url(true, false), std::nullopt));
}

}  // namespace
