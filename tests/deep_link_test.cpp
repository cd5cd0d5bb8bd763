// Links of the scheme "mivo": the browser sign-in return and action links.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/app_state.h"
#include "app/deep_link.h"
#include "app/web_urls.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"
#include "platform/thread.h"
#include "settings/settings.h"
#include "support/update_fixture.h"

namespace mivo {
namespace {
namespace fs = std::filesystem;
using app::AppAction;
using app::SignInLink;

// kCode and kState have the shortest lengths that are accepted, 32 and 16 bytes. The table below
// shows that one byte less is refused.
const std::string kCode(32, 'c');
const std::string kState(16, 's');

// An empty expected value means that the link must be refused.
struct SignInCase {
  const char* name;
  std::string link;
  std::optional<SignInLink> expected;
};

// A code has 32 to 128 bytes and a state 16 to 256, both limits included, and both consist of
// letters, digits, "-" and "_". The checks apply after percent-decoding: "%41" and 31 times "c" is
// 34 bytes in the link but 32 once decoded, and passes. When a key is repeated its first value
// decides, even if that one is bad and a later one is good.
TEST(SignInLink, TakesOnlyValidCodeAndState) {
  const std::string q = "?code=" + kCode + "&state=" + kState;
  const SignInCase cases[] = {
      {"plain", "mivo://auth" + q, SignInLink{kCode, kState}},
      {"host_in_capitals", "MIVO://AUTH" + q, SignInLink{kCode, kState}},
      {"auth_as_path", "mivo:auth" + q, SignInLink{kCode, kState}},
      {"auth_as_path_with_slashes", "mivo:///auth/" + q, SignInLink{kCode, kState}},
      {"surrounding_space", "  mivo://auth" + q + "\n", SignInLink{kCode, kState}},
      {"longest", "mivo://auth?code=" + std::string(128, 'a') + "&state=" + std::string(256, 'b'),
       SignInLink{std::string(128, 'a'), std::string(256, 'b')}},
      {"code_of_31_bytes", "mivo://auth?code=" + std::string(31, 'c') + "&state=" + kState, std::nullopt},
      {"code_of_129_bytes", "mivo://auth?code=" + std::string(129, 'c') + "&state=" + kState, std::nullopt},
      {"state_of_15_bytes", "mivo://auth?code=" + kCode + "&state=" + std::string(15, 's'), std::nullopt},
      {"state_of_257_bytes", "mivo://auth?code=" + kCode + "&state=" + std::string(257, 's'), std::nullopt},
      {"first_code_counts", "mivo://auth?code=bad!&code=" + kCode + "&state=" + kState, std::nullopt},
      {"first_code_counts_when_valid", "mivo://auth?code=" + kCode + "&code=x&state=" + kState,
       SignInLink{kCode, kState}},
      {"percent_decoded_first", "mivo://auth?code=%41" + std::string(31, 'c') + "&state=" + kState,
       SignInLink{"A" + std::string(31, 'c'), kState}},
      {"decoded_character_not_allowed", "mivo://auth?code=%2F" + std::string(31, 'c') + "&state=" + kState,
       std::nullopt},
      {"malformed_escape", "mivo://auth?code=%G1" + std::string(31, 'c') + "&state=" + kState, std::nullopt},
      {"other_keys_ignored", "mivo://auth?x=1&code=" + kCode + "&y&state=" + kState, SignInLink{kCode, kState}},
      {"no_state", "mivo://auth?code=" + kCode, std::nullopt},
      {"no_query", "mivo://auth", std::nullopt},
      {"pair_without_value", "mivo://auth?code&state=" + kState, std::nullopt},
      {"other_host", "mivo://authx" + q, std::nullopt},
      {"other_scheme", "https://auth" + q, std::nullopt},
      {"not_an_address", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::parse_sign_in_link(c.link), c.expected) << c.name;
}

// True means that the text holds a byte outside letters, digits, "-" and "_", so code that accepts
// tokens has to negate the result.
TEST(LinkToken, IsTrueAtTheFirstForeignByte) {
  // The empty text has no such byte, so it passes here. The length has to be checked separately.
  EXPECT_FALSE(app::is_link_token(""));
  EXPECT_FALSE(app::is_link_token("Az09-_"));
  EXPECT_TRUE(app::is_link_token("abc="));
  EXPECT_TRUE(app::is_link_token("é"));
}

// Case, hyphens, a trailing slash and a query make no difference to the action's name, and a link
// without a name means Open. "auth" is no action, so a sign-in link with a bad code does not turn
// into one.
TEST(ActionLink, NamesAnActionByHostOrPath) {
  const std::pair<const char*, std::optional<AppAction>> cases[] = {
      {"mivo://settings", AppAction::Settings},
      {"mivo://", AppAction::Open},
      {"mivo:", AppAction::Open},
      {"mivo://new-visit/", AppAction::NewVisit},
      {"mivo://NewVisit?x=1", AppAction::NewVisit},
      {"mivo:paste", AppAction::Paste},
      {"mivo:///send-to-emr", AppAction::SendToEmr},
      {"mivo://emr-assist", AppAction::EmrAssist},
      {"mivo://auth?code=x", std::nullopt},
      {"mivo://launch-rockets", std::nullopt},
      {"https://settings", std::nullopt},
  };
  for (const auto& [link, action] : cases) EXPECT_EQ(app::parse_action_link(link), action) << link;
}

class DeepLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = test::make_temp_dir("links");
    shell_ = std::make_unique<platform::sim::SimShell>(home_);
    app_ = std::make_unique<core::Handle>(*shell_, desktop_);
    auto s = settings::default_settings();
    // Set here so that the web addresses do not depend on which environment the defaults name.
    s.environment = settings::Environment::Staging;
    app_->manage(std::make_unique<core::AppState>(home_ / "settings.json", s));
  }
  // The order matters: background work ends first, then the queue is drained while the handle
  // still exists, then the handle goes before the shell it was built on. Each wait is limited to
  // about two seconds (1000 x 2 ms and 2000 x 1 ms), after which the tear-down goes on regardless.
  void TearDown() override {
    // A main-window creation started by a link finishes before the handle goes.
    for (int i = 0; i < 1000 && core::app_state(*app_).main_window_creating.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Workers the actions started (the Settings window) hold the handle.
    for (int i = 0; i < 2000 && platform::running_threads() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shell_->drain();
    app_.reset();
    shell_.reset();
    fs::remove_all(home_);
  }
  // Gives the waiting main-window address as origin, path and fragment, or nothing when none
  // waits. The query is left out, so a difference there would go unseen.
  std::optional<std::string> pending() {
    auto u = core::app_state(*app_).pending_main_url.get();
    if (!u) return std::nullopt;
    return u->origin() + u->path + "#" + u->fragment.value_or("");
  }
  // Code and state travel in the fragment, which a browser does not send to the server with the
  // page request.
  std::string expected_target() {
    return app::web_app_url(false, false) + "/desktop-signed-in#code=" + kCode + "&state=" + kState;
  }
  fs::path home_;
  std::unique_ptr<platform::sim::SimShell> shell_;
  platform::sim::SimDesktop desktop_;
  std::unique_ptr<core::Handle> app_;
};

TEST_F(DeepLinkTest, SignInWithoutTheMainWindowBecomesThePendingAddress) {
  const std::string link = "mivo://auth?code=" + kCode + "&state=" + kState;
  ::testing::internal::CaptureStderr();
  app::handle_deep_link(*app_, platform::Json::array({link}));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("sign-in: browser sign-in returned to the app"), std::string::npos) << log;
  // The window is created with the pending address as its first target.
  auto& state = core::app_state(*app_);
  // The creation runs in the background. Both conditions are needed: the flag alone may be down
  // although no window exists yet, and the window may exist before the creation has finished. The
  // wait ends after about two seconds, and the checks below then fail.
  for (int i = 0; i < 1000 && (state.main_window_creating.load() || !shell_->has_window("main")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto w = shell_->window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, app::status_page_url(false, expected_target(), std::nullopt));
  // Creating the window used the pending address up. If it stayed, a later window could be sent to
  // the same sign-in again.
  EXPECT_EQ(pending(), std::nullopt);
}

TEST_F(DeepLinkTest, SignInWithTheMainWindowGoesThroughTheStatusPage) {
  platform::WindowOptions main;
  main.label = "main";
  main.url = "https://app.example/visits";
  // Hidden at first, so that the checks for visible and focused below can only pass through the
  // link's own effect.
  main.visible = false;
  ASSERT_TRUE(shell_->create_window(main));
  // Completes what the creation queued, so the link finds a finished window.
  shell_->drain();
  app::handle_deep_link(*app_, platform::Json::array({"mivo://auth?code=" + kCode + "&state=" + kState}));
  shell_->drain();
  auto w = shell_->window("main");
  ASSERT_TRUE(w);
  // The existing window is sent to the status page, which carries the sign-in address as its
  // target, instead of being sent there directly.
  EXPECT_EQ(w->url, app::status_page_url(false, expected_target(), std::nullopt));
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(w->focused);
  EXPECT_EQ(pending(), std::nullopt);
}

TEST_F(DeepLinkTest, ActionLinksRunTheirActionAndTheRestIsDropped) {
  ::testing::internal::CaptureStderr();
  // Only the first and the last link name an action. Between them stand a sign-in whose values are
  // too short, an unknown name, and a foreign host with the sign-in page's path.
  app::handle_deep_link(*app_, platform::Json::array({"mivo://settings", "mivo://auth?code=short&state=short",
                                                       "mivo://nothing", "mivo://evil.example/desktop-signed-in",
                                                       "mivo://new-visit/"}));
  std::string log = ::testing::internal::GetCapturedStderr();
  // Compares the whole log, so it also shows that the dropped links write nothing and that the
  // actions run in list order.
  EXPECT_EQ(log, "[mivo-desktop] action: Settings\n[mivo-desktop] action: NewVisit\n");
  EXPECT_EQ(pending(), std::nullopt);
}

// The payload's form is checked before any link in it is used. In "text_then_number" the valid
// settings link comes first and still must not run, because the 7 after it spoils the list.
TEST_F(DeepLinkTest, APayloadThatIsNoListOfTextsIsIgnoredWhole) {
  // A link that would be accepted in a proper list, so its refusal below comes from the payload's
  // form and not from the link.
  const std::string sign_in = "mivo://auth?code=" + kCode + "&state=" + kState;
  const std::pair<const char*, platform::Json> cases[] = {
      {"object", platform::Json::object({{"url", "mivo://paste"}})},
      {"bare_text", platform::Json("mivo://settings")},
      {"null", platform::Json(nullptr)},
      {"text_then_number", platform::Json::array({"mivo://settings", 7})},
      {"sign_in_then_list", platform::Json::array({sign_in, platform::Json::array({"mivo://paste"})})},
      {"null_then_text", platform::Json::array({nullptr, "mivo://new-visit"})},
  };
  for (const auto& [name, payload] : cases) {
    ::testing::internal::CaptureStderr();
    app::handle_deep_link(*app_, payload);
    // Runs anything that was queued by mistake, so that it would show in the checks that follow.
    shell_->drain();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << name;
    EXPECT_EQ(pending(), std::nullopt) << name;
    EXPECT_FALSE(shell_->has_window("main")) << name;
  }
}

TEST_F(DeepLinkTest, ALaterLaunchHandsItsLinksToTheListener) {
  // What set-up installs: the launch handler and the listener of the links.
  shell_->set_launch_handler([this](const std::vector<std::string>& args, const std::string& cwd) {
    // Runs on each hand-over. The scheme links among the arguments come back through the event
    // that is listened to below, not through a direct call here.
    app::handle_instance_args(*app_, args, cwd);
  });
  shell_->listen(platform::kDeepLinkEvent, [this](const platform::Json& p) { app::handle_deep_link(*app_, p); });
  const std::string link = "MIVO://auth?code=" + kCode + "&state=" + kState;
  ::testing::internal::CaptureStderr();
  // The list is laid out like a command line, with the program first. "bare" is neither an option
  // nor a link and must have no effect.
  ASSERT_TRUE(shell_->hand_over_launch({"mivo-desktop", "--settings", link, "bare"}, "/"));
  shell_->drain();
  auto& state = core::app_state(*app_);
  for (int i = 0; i < 1000 && (state.main_window_creating.load() || !shell_->has_window("main")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  shell_->drain();
  std::string log = ::testing::internal::GetCapturedStderr();
  // The launch's own action first, then its link, which opens the main window on
  // the sign-in return (and nothing opens it before).
  auto action = log.find("action: Settings"), sign_in = log.find("sign-in: browser sign-in returned to the app");
  ASSERT_NE(action, std::string::npos) << log;
  ASSERT_NE(sign_in, std::string::npos) << log;
  // Compares positions in the log: the smaller one was written first.
  EXPECT_LT(action, sign_in) << log;
  // An Open action would have opened the main window without the sign-in address.
  EXPECT_EQ(log.find("action: Open"), std::string::npos) << log;
  auto w = shell_->window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, app::status_page_url(false, expected_target(), std::nullopt));
}

TEST_F(DeepLinkTest, StartLinksAddActionsAndTheFirstSignIn) {
  const std::string first = "mivo://auth?code=" + kCode + "&state=" + kState;
  // Valid as well, with 40 bytes of code, so it is passed over for its place in the list and not
  // for its form.
  const std::string second = "mivo://auth?code=" + std::string(40, 'z') + "&state=" + kState;
  auto links = platform::scheme_links(
      {"/opt/mivo-desktop/mivo-desktop", "--new", "MIVO://settings", first, "mivo-app://x", "mivo", second});
  ASSERT_EQ(links, (std::vector<std::string>{"MIVO://settings", first, second}));
  // Stands for an action already chosen on the command line. Links add to the list behind it and
  // must not replace it.
  std::vector<AppAction> actions{AppAction::NewVisit};
  ::testing::internal::CaptureStderr();
  app::apply_start_links(*app_, links, actions);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(actions, (std::vector<AppAction>{AppAction::NewVisit, AppAction::Settings}));
  EXPECT_EQ(log, "[mivo-desktop] sign-in: app started by the browser sign-in\n");
  // The address stays pending, since at the start the links are only recorded and no window has
  // taken it up yet.
  EXPECT_EQ(pending(), expected_target());
}

}  // namespace
}  // namespace mivo
