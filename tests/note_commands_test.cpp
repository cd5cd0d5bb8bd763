// open_sign_in and open_in_browser: which URLs reach the system opener.
#include <gtest/gtest.h>

#include "app/dispatch.h"
#include "app/main_window.h"
#include "config/build_settings.h"
#include "support/shell_app.h"

namespace mivo::app {
namespace {

using platform::Json;

// These are std::string rather than literals so that the rows below can build URLs with +. They
// come from the build's own settings, so the expected hosts move with the configuration instead of
// being spelled out here.
const std::string kApp = config::kWebAppHost;
const std::string kStaging = config::kStagingWebAppHost;
const std::string kDomain = config::kServiceDomain;

// One call of a command with a URL under an environment. With refusal set, the call must fail with
// exactly that text; name becomes the last part of the test's name, so it must be unique and hold
// no spaces.
struct LinkCase {
  const char* name;
  settings::Environment environment;
  const char* command;
  std::string url;
  std::optional<std::string> refusal;  // none: opened and answered null
};

// gtest finds this by argument-dependent lookup, so it must stay in LinkCase's namespace. Without
// it a failing row would be shown as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.command << " " << c.url; }

// The parameterised tests register as Rules/LinkCommands. The plain TESTs further down share the
// name but not this class, since TEST derives from testing::Test directly.
class LinkCommands : public testing::TestWithParam<LinkCase> {};

// The commands' handler and a hidden main window on a local page to call them from.
void with_main_window(test::ShellApp& a) {
  install_command_handler(a.handle);
  platform::WindowOptions o;
  o.label = "main";
  o.url = "index.html";
  o.visible = false;
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper, not the
  // test that called it.
  ASSERT_TRUE(a.shell.create_window(o));
}

TEST_P(LinkCommands, OnlyTheRuleOpens) {
  const auto& c = GetParam();
  settings::Settings s = settings::default_settings();
  // The environment has to be set before ShellApp is built, because the settings are handed to its
  // constructor. It decides which host counts as the sign-in host.
  s.environment = c.environment;
  test::ShellApp a(true, s);
  with_main_window(a);

  auto r = a.shell.invoke("main", c.command, Json{{"url", c.url}});
  bool sign_in = std::string(c.command) == "open_sign_in";
  // A refusal is checked three ways: the exact error, an opener that received nothing, and no log
  // line claiming that the browser was opened.
  if (c.refusal) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *c.refusal);
    EXPECT_TRUE(a.shell.opened_urls().empty());
    EXPECT_FALSE(a.logged("sign-in: opening the browser"));
  } else {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json(nullptr));
    // A list of one proves that the URL was opened once and unaltered, with its query and fragment
    // still on it.
    EXPECT_EQ(a.shell.opened_urls(), std::vector<std::string>{c.url});
    // This checks both directions: open_sign_in must leave the line, and open_in_browser must not.
    EXPECT_EQ(a.logged("sign-in: opening the browser"), sign_in);
  }
}

using E = settings::Environment;
const std::string kOnlySignIn = "only the MIVO sign-in page";
const std::string kOnlyLinks = "only MIVO links";

// Sign-in needs https, the environment's own host, the exact path /login and no user info; a query
// or fragment may follow. Links need https and either the service domain or a name ending in a dot
// plus that domain, so "evil" joined straight to the domain is refused. SignInBackslashBeforeHost
// fails under both readings: either the host is evil.example, or the backslash ends the host and
// the path becomes /@evil.example/login.
INSTANTIATE_TEST_SUITE_P(
    Rules, LinkCommands,
    testing::Values(
        LinkCase{"SignInWithQueryOpens", E::Production, "open_sign_in",
                 "https://" + kApp + "/login?desktop=1&state=abc#top", std::nullopt},
        LinkCase{"SignInOnStagingHostWhileStaging", E::Staging, "open_sign_in", "https://" + kStaging + "/login",
                 std::nullopt},
        LinkCase{"SignInSlashAfterPath", E::Production, "open_sign_in", "https://" + kApp + "/login/", kOnlySignIn},
        LinkCase{"SignInWithUserName", E::Production, "open_sign_in", "https://nurse@" + kApp + "/login",
                 kOnlySignIn},
        LinkCase{"SignInWithPasswordOnly", E::Production, "open_sign_in", "https://:pw@" + kApp + "/login",
                 kOnlySignIn},
        LinkCase{"SignInProductionHostWhileStaging", E::Staging, "open_sign_in", "https://" + kApp + "/login",
                 kOnlySignIn},
        LinkCase{"SignInOtherServiceHost", E::Production, "open_sign_in", "https://help." + kDomain + "/login",
                 kOnlySignIn},
        LinkCase{"SignInOverHttp", E::Production, "open_sign_in", "http://" + kApp + "/login", kOnlySignIn},
        LinkCase{"SignInOtherPath", E::Production, "open_sign_in", "https://" + kApp + "/visits", kOnlySignIn},
        LinkCase{"SignInNoUrl", E::Production, "open_sign_in", "login please", "invalid url"},
        LinkCase{"SignInBackslashBeforeHost", E::Production, "open_sign_in",
                 "https://" + kApp + "\\@evil.example/login", kOnlySignIn},
        LinkCase{"LinkOnServiceSubdomainOpens", E::Production, "open_in_browser",
                 "https://help." + kDomain + "/articles/12?x=1", std::nullopt},
        LinkCase{"LinkOnServiceDomainOpens", E::Staging, "open_in_browser", "https://" + kDomain + "/", std::nullopt},
        LinkCase{"LinkOverHttp", E::Production, "open_in_browser", "http://" + kApp + "/visits", kOnlyLinks},
        LinkCase{"LinkOtherSite", E::Production, "open_in_browser", "https://example.com/", kOnlyLinks},
        LinkCase{"LinkDomainLettersWithoutDot", E::Production, "open_in_browser", "https://evil" + kDomain + "/",
                 kOnlyLinks},
        LinkCase{"LinkNoUrl", E::Production, "open_in_browser", "not a url", "invalid url"},
        // A browser reads the backslash as a slash and would go to evil.example.
        LinkCase{"LinkBackslashInUserInfo", E::Production, "open_in_browser",
                 "https://evil.example\\@help." + kDomain + "/", kOnlyLinks},
        LinkCase{"LinkBackslashInHost", E::Production, "open_in_browser", "https://evil.example\\." + kDomain + "/x",
                 kOnlyLinks},
        LinkCase{"LinkEscapedSlashInHost", E::Production, "open_in_browser",
                 "https://evil.example%2f." + kDomain + "/", kOnlyLinks}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkCommands, AnOpenerThatFailsIsToldInTheLogAndTheNotice) {
  struct Case {
    const char* name;
    std::string url;
    const char* notice;
  };
  // The notice depends on the scheme: a web link names the browser, while a mail link gets the
  // general wording.
  const Case cases[] = {
      {"web_link_without_a_browser", "https://help." + kDomain + "/start", "Could not open the browser"},
      {"mail_link_without_a_mail_app", "mailto:help@example.com", "Could not open the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A still clock: the notice's 4 s clear must not run before it is read.
    test::ShellApp a(false);
    // The failure must be armed before the call, as open_external_url reaches the opener within
    // it.
    a.shell.fail_open_url("Failed to find default application for content type");
    open_external_url(a.handle, c.url);
    const std::string scheme = c.url.substr(0, c.url.find(':'));
    EXPECT_TRUE(a.logged("could not open a " + scheme + " link: Failed to find default application for content type"));
    EXPECT_TRUE(a.logged(std::string("status: ") + c.notice));
    EXPECT_EQ(a.state().status_text.get(), c.notice);
  }
  // From the page: the call is answered as before, the clinician still hears of it.
  test::ShellApp a;
  with_main_window(a);
  a.shell.fail_open_url("no browser");
  auto r = a.shell.invoke("main", "open_in_browser", Json{{"url", "https://" + kApp + "/visits"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json(nullptr));
  // The log line is read here rather than status_text, because the notice is cleared after 4 s and
  // the line stays.
  EXPECT_TRUE(a.logged("status: Could not open the browser"));
}

TEST(LinkCommands, MissingUrlGetsTheArgumentError) {
  test::ShellApp a;
  // No window is created: the argument error comes back without one.
  install_command_handler(a.handle);
  // An empty object leaves the key out altogether. That is a different error from "invalid url",
  // which answers a url that is present but cannot be read as one.
  auto r = a.shell.invoke("main", "open_in_browser", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid args `url` for command `open_in_browser`: command open_in_browser missing required key url");
  EXPECT_TRUE(a.shell.opened_urls().empty());
}

}  // namespace
}  // namespace mivo::app
