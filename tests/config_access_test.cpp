// The capability table as the shell applies it: window, page and command in,
// admitted or refused out.
#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "config/capabilities.h"
#include "config/context.h"
#include "platform/shell.h"

namespace mivo::config {
namespace {

const CapabilityTable& table() {
  static const CapabilityTable t = [] {
    auto built = build_capability_table();
    EXPECT_TRUE(built.has_value()) << built.error();
    return built.value_or(CapabilityTable{});
  }();
  return t;
}

std::string web(std::string_view rest) { return "https://" + std::string(kWebAppHost) + std::string(rest); }
std::string staging(std::string_view rest) {
  return "https://" + std::string(kStagingWebAppHost) + std::string(rest);
}
std::string local(std::string_view page) { return platform::local_page_url(page); }

struct AccessCase {
  const char* name;
  std::string window;
  std::string url;
  std::string command;
  bool allowed;
};

std::vector<AccessCase> access_cases() {
  const std::string status = local("status.html?env=production&target=x");
  std::vector<AccessCase> c = {
      {"main_status_set_environment", "main", status, "set_environment", true},
      {"main_status_open_in_browser", "main", status, "open_in_browser", true},
      {"main_status_ui_log", "main", status, "ui_log", true},
      {"main_status_receive_note", "main", status, "receive_note", true},
      {"main_web_set_environment", "main", web("/visits"), "set_environment", false},
      {"main_web_open_in_browser", "main", web("/"), "open_in_browser", false},
      {"main_web_ui_log", "main", web("/"), "ui_log", false},
      {"main_web_get_state", "main", web("/"), "get_state", false},
      {"main_staging_receive_note", "main", staging("/visits/7?x=1#top"), "receive_note", true},
      {"main_web_default_port_written", "main", "https://" + std::string(kWebAppHost) + ":443/visits",
       "receive_note", true},
      {"main_http_web_host", "main", "http://" + std::string(kWebAppHost) + "/", "receive_note", false},
      {"main_web_other_port", "main", "https://" + std::string(kWebAppHost) + ":8443/", "receive_note", false},
      {"main_web_subdomain", "main", "https://evil." + std::string(kWebAppHost) + "/", "receive_note", false},
      {"main_web_suffix_host", "main", "https://" + std::string(kWebAppHost) + ".evil.example/", "receive_note",
       false},
      {"main_other_host", "main", "https://example.com/", "receive_note", false},
      {"main_service_domain_itself", "main", "https://" + std::string(kServiceDomain) + "/", "receive_note", false},
      {"main_status_listen", "main", status, platform::kEventListen, false},
      {"main_web_listen", "main", web("/"), platform::kEventListen, false},
      {"main_web_emit", "main", web("/"), platform::kEventEmit, false},
      {"settings_open_mivo", "settings", local("index.html"), "open_mivo", true},
      {"hud_open_mivo", "ptt-hud", local("hud.html"), "open_mivo", false},
      {"guide_open_mivo", "dictation-guide", local("dictation.html"), "open_mivo", false},
      {"hud_get_state", "ptt-hud", local("hud.html"), "get_state", true},
      {"settings_from_remote_page", "settings", web("/"), "get_state", false},
      {"review_emr_action", "emr-review", local("emr.html"), "emr_action", true},
      {"review_get_emr_state", "emr-review", local("emr.html"), "get_emr_state", true},
      {"review_assist_action", "emr-review", local("emr.html"), "assist_action", false},
      {"assist_assist_action", "emr-assist", local("assist.html"), "assist_action", true},
      {"assist_emr_action", "emr-assist", local("assist.html"), "emr_action", false},
      {"popup_get_state", "popup-3", local("index.html"), "get_state", false},
      {"popup_receive_note_on_web", "popup-3", web("/login"), "receive_note", false},
      {"unknown_command", "settings", local("index.html"), "delete_everything", false},
      {"main_lookalike_label", "main2", status, "set_environment", false},
  };
  for (const char* label : {"settings", "ptt-hud", "dictation-guide", "emr-review", "emr-assist"})
    for (const char* op : {platform::kEventListen, platform::kEventUnlisten, platform::kEventEmit,
                           platform::kEventEmitTo})
      c.push_back({"event_op", label, local("x.html"), op, true});
  for (const char* cmd : {"receive_note", "page_loaded", "ptt_event", "emr_event", "assist_event", "open_sign_in",
                          "receive_assist_values"})
    c.push_back({"main_web_remote_grant", "main", web("/visits"), cmd, true});
  return c;
}

class AccessTable : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessTable, AdmitsOrRefuses) {
  const auto& c = GetParam();
  platform::CallOrigin origin{c.window, c.window, c.url, platform::is_local_page_url(c.url)};
  auto check = make_access_check(table());
  auto got = check(origin, c.command);
  EXPECT_EQ(got.has_value(), c.allowed) << c.window << " " << c.url << " " << c.command;
  if (!c.allowed) {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "Command " + c.command + " not allowed by ACL");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessTable, ::testing::ValuesIn(access_cases()),
                         [](const ::testing::TestParamInfo<AccessCase>& i) {
                           return std::string(i.param.name) + "_" + std::to_string(i.index);
                         });

// The resolved table: which windows hold each key, local and remote.
TEST(CapabilityTable, ResolvesToTheDeclaredGrants) {
  struct Row {
    const char* command;
    std::vector<std::vector<std::string>> local;  // one entry per grant: its windows
    int remote;                                   // remote grants, each for "main"
  };
  const std::vector<std::string> dict = {"dictation-guide", "ptt-hud"};
  const std::vector<Row> rows = {
      {"assist_action", {{"emr-assist"}}, 0},
      {"assist_event", {{"main"}}, 2},
      {"emr_action", {{"emr-review"}}, 0},
      {"emr_event", {{"main"}}, 2},
      {"get_assist_state", {{"emr-assist"}}, 0},
      {"get_emr_state", {{"emr-review"}}, 0},
      {"get_ptt_state", {dict, {"settings"}}, 0},
      {"get_state", {dict, {"settings"}}, 0},
      {"hud_action", {dict, {"settings"}}, 0},
      {"open_accessibility_settings", {dict, {"settings"}}, 0},
      {"open_in_browser", {{"main"}}, 0},
      {"open_mivo", {{"settings"}}, 0},
      {"open_sign_in", {{"main"}}, 2},
      {"page_loaded", {{"main"}}, 2},
      {platform::kEventEmit, {dict, {"emr-assist"}, {"emr-review"}, {"settings"}}, 0},
      {platform::kEventEmitTo, {dict, {"emr-assist"}, {"emr-review"}, {"settings"}}, 0},
      {platform::kEventListen, {dict, {"emr-assist"}, {"emr-review"}, {"settings"}}, 0},
      {platform::kEventUnlisten, {dict, {"emr-assist"}, {"emr-review"}, {"settings"}}, 0},
      {"ptt_event", {{"main"}}, 2},
      {"receive_assist_values", {{"main"}}, 2},
      {"receive_note", {{"main"}}, 2},
      {"request_accessibility", {dict, {"settings"}}, 0},
      {"save_settings", {dict, {"settings"}}, 0},
      {"set_environment", {{"main"}}, 0},
      {"ui_log", {dict, {"emr-assist"}, {"emr-review"}, {"main"}, {"settings"}}, 0},
  };
  const auto& t = table();
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.allowed) keys.push_back(k);
  std::vector<std::string> want;
  for (const auto& r : rows) want.push_back(r.command);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);
  EXPECT_TRUE(t.denied.empty());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    auto it = t.allowed.find(r.command);
    ASSERT_NE(it, t.allowed.end());
    std::vector<std::vector<std::string>> local;
    std::vector<std::string> remote_patterns;
    for (const auto& g : it->second) {
      EXPECT_TRUE(g.webviews.empty());
      std::vector<std::string> w;
      for (const auto& p : g.windows) w.push_back(p.glob);
      if (g.context.local) {
        local.push_back(w);
      } else {
        EXPECT_EQ(w, std::vector<std::string>{"main"});
        ASSERT_TRUE(g.context.url.has_value());
        remote_patterns.push_back(g.context.url->text);
      }
    }
    EXPECT_EQ(local, r.local);
    if (r.remote) {
      EXPECT_EQ(remote_patterns, (std::vector<std::string>{"https://" + std::string(kWebAppHost) + "/*",
                                                           "https://" + std::string(kStagingWebAppHost) + "/*"}));
    } else {
      EXPECT_TRUE(remote_patterns.empty());
    }
  }
}

TEST(CapabilityTable, CataloguesAllowAndDenyForEachOwnCommand) {
  const auto& own = table().catalogue.at(0);
  EXPECT_EQ(own.permissions.size(), 42u);
  EXPECT_TRUE(own.default_set.empty());
  auto find = [&](std::string_view id) -> const Permission* {
    for (const auto& p : own.permissions)
      if (p.identifier == id) return &p;
    return nullptr;
  };
  const Permission* allow = find("allow-open-accessibility-settings");
  ASSERT_NE(allow, nullptr);
  EXPECT_EQ(allow->allow, std::vector<std::string>{"open_accessibility_settings"});
  EXPECT_TRUE(allow->deny.empty());
  const Permission* deny = find("deny-ui-log");
  ASSERT_NE(deny, nullptr);
  EXPECT_EQ(deny->deny, std::vector<std::string>{"ui_log"});
  EXPECT_TRUE(deny->allow.empty());
}

// The check trusts the view's URL, not only the flag the caller hands in.
TEST(AccessCheck, LocalFlagWithRemoteUrlIsRemote) {
  auto check = make_access_check(table());
  platform::CallOrigin lying{"main", "main", web("/"), true};
  auto r = check(lying, "set_environment");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Command set_environment not allowed by ACL");
}

struct BadDeclaration {
  const char* name;
  const char* text;
  const char* error_part;
};

class BadDeclarations : public ::testing::TestWithParam<BadDeclaration> {};

TEST_P(BadDeclarations, FailTheBuild) {
  auto r = build_capability_table(GetParam().text, "app.mivo.test", "staging.mivo.test");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find(GetParam().error_part), std::string::npos) << r.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDeclarations,
    ::testing::Values(
        BadDeclaration{"unclosed_window_set",
                       R"({"commands":["ui_log"],"capabilities":[{"identifier":"x","windows":["ma[in"],
                           "contexts":[{"local":true}],"permissions":["allow-ui-log"]}]})",
                       "invalid window pattern"},
        BadDeclaration{"url_pattern_group",
                       R"({"commands":["ui_log"],"capabilities":[{"identifier":"x","windows":["main"],
                           "contexts":[{"remote":["https://(a|b).test/*"]}],"permissions":["allow-ui-log"]}]})",
                       "invalid URL pattern"},
        BadDeclaration{"url_pattern_without_scheme",
                       R"({"commands":["ui_log"],"capabilities":[{"identifier":"x","windows":["main"],
                           "contexts":[{"remote":["app.mivo.test/*"]}],"permissions":["allow-ui-log"]}]})",
                       "invalid URL pattern"},
        BadDeclaration{"unknown_permission",
                       R"({"commands":["ui_log"],"capabilities":[{"identifier":"x","windows":["main"],
                           "contexts":[{"local":true}],"permissions":["allow-get-state"]}]})",
                       "unknown permission allow-get-state"},
        BadDeclaration{"repeated_member", R"({"commands":[],"commands":[],"capabilities":[]})", "capabilities"}),
    [](const ::testing::TestParamInfo<BadDeclaration>& i) { return std::string(i.param.name); });

struct GlobCase {
  const char* pattern;
  const char* label;
  bool match;
};

TEST(WindowPattern, GlobSyntax) {
  const GlobCase cases[] = {
      {"main", "main", true},        {"main", "main2", false},       {"main", "mai", false},
      {"popup-*", "popup-3", true},  {"popup-?", "popup-12", false}, {"popup-[0-9]", "popup-7", true},
      {"popup-[!0-9]", "popup-7", false}, {"*", "", true},           {"\\*", "*", true},
      {"\\*", "a", false},
  };
  for (const auto& c : cases) {
    auto p = parse_window_pattern(c.pattern);
    ASSERT_TRUE(p.has_value()) << c.pattern;
    EXPECT_EQ(window_pattern_matches(*p, c.label), c.match) << c.pattern << " vs " << c.label;
  }
}

}  // namespace
}  // namespace mivo::config
