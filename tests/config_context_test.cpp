// The application context: identity, version, policy and plug-in settings, and
// what install_context puts into the shell.
#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "config/context.h"
#include "platform/sim/sim_shell.h"
#include "platform/text.h"

namespace mivo::config {
namespace {

AppContext built() {
  auto c = build_context(embedded_assets());
  EXPECT_TRUE(c.has_value()) << c.error();
  return c.value_or(AppContext{});
}

TEST(Context, Identity) {
  AppContext c = built();
  EXPECT_EQ(c.config.product_name, "MIVO Desktop");
  EXPECT_EQ(c.config.executable_name, "mivo-desktop");
  EXPECT_EQ(c.config.version, "0.2.53");
  EXPECT_EQ(c.config.identifier, "ai.mivo.desktop");
  EXPECT_EQ(c.config.identifier.size(), 15u);
  EXPECT_EQ(c.config.frontend_dist, "../ui");
  EXPECT_EQ(c.config.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(c.package.name, "MIVO Desktop");
  EXPECT_EQ(c.package.version.major, 0u);
  EXPECT_EQ(c.package.version.minor, 2u);
  EXPECT_EQ(c.package.version.patch, 53u);
  EXPECT_TRUE(c.package.version.pre.empty());
  EXPECT_TRUE(c.package.version.build.empty());
  EXPECT_EQ(c.package.version.to_text(), "0.2.53");
  EXPECT_EQ(c.package.description, "MIVO Desktop: open MIVO from the EMR and paste finished notes into it");
  EXPECT_EQ(c.package.package_name, "mivo-desktop");
  EXPECT_EQ(c.default_icon.width, 32u);
  EXPECT_EQ(c.default_icon.height, 32u);
  EXPECT_EQ(c.default_icon.rgba.size(), 4096u);
}

TEST(Context, PolicyText) {
  AppContext c = built();
  EXPECT_EQ(c.config.content_security_policy,
            std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
                        "data:; connect-src 'self' ipc: http://ipc.localhost https://") +
                kWebAppHost + " https://" + kStagingWebAppHost);
}

TEST(Context, PluginSettingsInOrderWithoutUpdateEndpoint) {
  AppContext c = built();
  std::string want = std::string(R"({"deep-link":{"desktop":{"schemes":["mivo"]}},"updater":{"pubkey":")") +
                     kUpdaterPubkey + R"(","requireSignedVersion":true,"windows":{"installMode":"passive"}}})";
  EXPECT_EQ(platform::to_text(c.config.plugins), want);
  EXPECT_EQ(platform::to_text(c.config.plugins).find("endpoint"), std::string::npos);
}

TEST(Context, DeepLinksOnlyOfTheMivoScheme) {
  AppContext c = built();
  const std::pair<const char*, bool> cases[] = {
      {"mivo://auth?code=abc&state=xyz", true},
      {"MIVO://settings", true},
      {"mivo:paste", true},
      {"https://app.mivo.ai/auth?code=1", false},
      {"mivo-app://localhost/index.html", false},
      {"mivox://auth", false},
      {"not a url", false},
  };
  for (auto [url, want] : cases) EXPECT_EQ(is_deep_link(c, url), want) << url;
}

TEST(Context, UpdaterKeyIsAMinisignPublicKeyFile) {
  std::string key = kUpdaterPubkey;
  EXPECT_EQ(key.size(), 152u);
  auto file = platform::base64_decode(key);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->starts_with("untrusted comment: minisign public key "));
  auto nl = file->find('\n');
  ASSERT_NE(nl, std::string::npos);
  auto line = file->substr(nl + 1);
  ASSERT_TRUE(line.ends_with("\n"));
  auto raw = platform::base64_decode(line.substr(0, line.size() - 1));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->size(), 42u);  // "Ed", key id, Ed25519 key
  EXPECT_TRUE(raw->starts_with("Ed"));
}

TEST(Context, BuildSettingsOfThisBuild) {
  std::string web = kWebAppHost, staging = kStagingWebAppHost, domain = kServiceDomain;
  EXPECT_TRUE(web.ends_with("." + domain));
  EXPECT_TRUE(staging.ends_with("." + domain));
  EXPECT_NE(web, staging);
  EXPECT_TRUE(std::string(kUpdaterBaseUrl).starts_with("https://"));
  if (kTestBuild) {
    EXPECT_TRUE(domain.ends_with(".test")) << domain;
  }
}

TEST(Context, SiblingIdentifier) {
  const std::pair<const char*, const char*> cases[] = {
      {"ai.mivo.desktop", "ai.mivo.desktop.staging"},
      {"ai.mivo.desktop.staging", "ai.mivo.desktop"},
      {"ai.mivo.desktop.stagingx", "ai.mivo.desktop.stagingx.staging"},
      {"staging", "staging.staging"},
  };
  for (auto [id, sibling] : cases) EXPECT_EQ(sibling_identifier(id), sibling) << id;
}

TEST(SemVer, Parses) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t major, minor, patch;
    const char* pre;
    const char* build;
  };
  const Case cases[] = {
      {"0.2.53", true, 0, 2, 53, "", ""},
      {"1.0.0-rc.1+exp.sha.5114f85", true, 1, 0, 0, "rc.1", "exp.sha.5114f85"},
      {"10.20.30-alpha-1", true, 10, 20, 30, "alpha-1", ""},
      {"1.0.0+001", true, 1, 0, 0, "", "001"},
      {"01.2.3", false, 0, 0, 0, "", ""},
      {"1.2", false, 0, 0, 0, "", ""},
      {"1.2.3.4", false, 0, 0, 0, "", ""},
      {"1.2.3-01", false, 0, 0, 0, "", ""},
      {"1.2.3-", false, 0, 0, 0, "", ""},
      {"1.2.3-a..b", false, 0, 0, 0, "", ""},
      {"v1.2.3", false, 0, 0, 0, "", ""},
      {"1.2.-3", false, 0, 0, 0, "", ""},
      {"99999999999999999999.0.0", false, 0, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_semver(c.text);
    ASSERT_EQ(v.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_NE(v.error().find(c.text), std::string::npos);
      continue;
    }
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(v->to_text(), c.text);
  }
}

// The shell answers local pages from the table and refuses calls the table
// does not grant before the command handler sees them.
TEST(InstallContext, SchemeAndAccessCheckReachTheShell) {
  auto home = std::filesystem::temp_directory_path() / ("mivo-config-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  AppContext c = built();
  platform::sim::SimShell shell(home);
  install_context(shell, c);
  std::vector<std::string> handled;
  shell.set_command_handler([&](platform::CommandCall call, platform::Responder reply) {
    handled.push_back(call.command);
    reply(platform::Json::object());
  });
  std::thread loop([&] { shell.run(); });

  auto page = shell.fetch_local("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  bool has_policy = false;
  for (const auto& [name, value] : page.headers)
    if (name == "Content-Security-Policy" && value.starts_with("default-src 'self'; script-src 'self'"))
      has_policy = true;
  EXPECT_TRUE(has_policy);

  platform::WindowOptions settings;
  settings.label = "settings";
  settings.url = "index.html";
  ASSERT_TRUE(shell.create_window(settings).has_value());
  shell.drain();
  auto refused = shell.invoke("settings", "set_environment");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Command set_environment not allowed by ACL");
  EXPECT_TRUE(handled.empty());
  auto admitted = shell.invoke("settings", "get_state");
  EXPECT_TRUE(admitted.has_value());
  EXPECT_EQ(handled, std::vector<std::string>{"get_state"});

  shell.quit(0);
  loop.join();
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace mivo::config
