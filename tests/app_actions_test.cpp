// App actions: the words, the launch arguments and a second launch.
#include <gtest/gtest.h>

#include <thread>

#include "app/actions.h"
#include "support/shell_app.h"

namespace mivo::app {
namespace {

// Table tests pin down which texts count as action words, which as launch arguments, and what a
// second launch's argument list yields. The remaining tests run actions against a ShellApp and
// look at its log, windows and paste flag. Effects that may come later from another thread are
// polled with wait_for.
struct WordCase {
  const char* name;
  const char* text;
  std::optional<AppAction> word;    // parse_action_word
  std::optional<AppAction> launch;  // parse_launch_arg
};

class ActionWords : public testing::TestWithParam<WordCase> {};

// Each text goes through both parsers, so a row also shows where they differ.
TEST_P(ActionWords, Parse) {
  EXPECT_EQ(parse_action_word(GetParam().text), GetParam().word);
  EXPECT_EQ(parse_launch_arg(GetParam().text), GetParam().launch);
}

using A = AppAction;
// "settings" is a word but no launch argument, "--settings" the reverse, and "/emr-assist" is
// both. A lone "/" is Open only as a word, while "//" is Open as both. Each row's name becomes
// part of a test name, so GoogleTest needs it unique and without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Table, ActionWords,
    testing::Values(WordCase{"Empty", "", A::Open, std::nullopt},
                    WordCase{"Open", "open", A::Open, std::nullopt},
                    WordCase{"BareSettingsIsNoLaunchAction", "settings", A::Settings, std::nullopt},
                    WordCase{"DashedSettings", "--settings", std::nullopt, A::Settings},
                    WordCase{"UpperNewVisit", "--NEW-VISIT", std::nullopt, A::NewVisit},
                    WordCase{"SlashedNewVisit", "/newvisit/", A::NewVisit, A::NewVisit},
                    WordCase{"New", "--new", std::nullopt, A::NewVisit},
                    WordCase{"MixedSendToEmr", "--Send-To-EMR", std::nullopt, A::SendToEmr},
                    WordCase{"SendToEmrWord", "sendtoemr", A::SendToEmr, std::nullopt},
                    WordCase{"EmrAssist", "/emr-assist", A::EmrAssist, A::EmrAssist},
                    WordCase{"EmrAssistWord", "EmrAssist", A::EmrAssist, std::nullopt},
                    WordCase{"Paste", "--paste", std::nullopt, A::Paste},
                    WordCase{"LoneDashes", "--", std::nullopt, std::nullopt},
                    WordCase{"LoneSlash", "/", A::Open, std::nullopt},
                    WordCase{"TwoSlashes", "//", A::Open, A::Open},
                    WordCase{"SingleDash", "-settings", std::nullopt, std::nullopt},
                    WordCase{"Unknown", "--sing", std::nullopt, std::nullopt},
                    WordCase{"InnerSpace", "--new visit", std::nullopt, std::nullopt},
                    WordCase{"UnicodeUpper", "/ÉMR", std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<WordCase>& i) { return std::string(i.param.name); });

struct LaunchCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<AppAction> actions;
  bool has_link;
};

class SecondLaunch : public testing::TestWithParam<LaunchCase> {};

// The vectors are compared element by element, so order and repeats matter.
TEST_P(SecondLaunch, Reads) {
  auto r = read_instance_args(GetParam().args);
  EXPECT_EQ(r.actions, GetParam().actions);
  EXPECT_EQ(r.has_link, GetParam().has_link);
}

// The first argument is the program path, so "--paste" alone gives no action. A link sets has_link
// in either letter case and adds no action, while "--new" beside it is still read.
INSTANTIATE_TEST_SUITE_P(
    Table, SecondLaunch,
    testing::Values(LaunchCase{"NoArguments", {"/usr/bin/mivo-desktop"}, {}, false},
                    LaunchCase{"SettingsThenPaste", {"mivo", "--settings", "--paste"}, {A::Settings, A::Paste}, false},
                    LaunchCase{"BareWord", {"mivo", "settings"}, {}, false},
                    LaunchCase{"ProgramPathIsNotParsed", {"--paste"}, {}, false},
                    LaunchCase{"RepeatsKept", {"mivo", "--new", "/new"}, {A::NewVisit, A::NewVisit}, false},
                    LaunchCase{"CapitalLinkAndNew", {"mivo", "MIVO://auth?code=c&state=s", "--new"}, {A::NewVisit}, true},
                    LaunchCase{"LinkAlone", {"mivo", "mivo://settings"}, {}, true},
                    LaunchCase{"ShortIsNoLink", {"mivo", "mivo"}, {}, false}),
    [](const testing::TestParamInfo<LaunchCase>& i) { return std::string(i.param.name); });

// Polls for at least two seconds, 400 rounds of 5 ms, and returns at the first success. The
// condition is called many times, so it should only look and change nothing.
bool wait_for(const std::function<bool()>& f) {
  for (int i = 0; i < 400; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look, for a change during the final sleep.
  return f();
}

TEST(SecondLaunchRun, SettingsActionOpensSettingsAndLogs) {
  test::ShellApp a;
  handle_instance_args(a.handle, {"mivo", "--settings"}, "/tmp");
  // The log line must be there as soon as the call returns; the window may follow later and is
  // polled.
  EXPECT_TRUE(a.logged("action: Settings"));
  EXPECT_TRUE(wait_for([&] { return a.shell.window("settings").has_value(); }));
}

TEST(SecondLaunchRun, LinkAloneRunsNothing) {
  test::ShellApp a;
  handle_instance_args(a.handle, {"mivo", "mivo://settings"}, "/tmp");
  // rfind from position 0 returns 0 only if the line begins with "action:", so the word further
  // along a line does no harm.
  for (const auto& l : a.log_lines()) EXPECT_NE(l.rfind("action:", 0), 0u) << l;
}

TEST(Actions, RunActionNamesTheAction) {
  test::ShellApp a;
  run_action(a.handle, AppAction::SendToEmr);
  EXPECT_TRUE(a.logged("action: SendToEmr"));
  // In a fresh test app the action is named in the log and then answered with this request.
  EXPECT_TRUE(a.logged("status: Turn on Send to EMR (beta) in Settings"));
}

TEST(Actions, PasteWhileOneRunsIsIgnored) {
  test::ShellApp a;
  // Set by hand to stand for a paste already running.
  a.state().paste_busy.store(true);
  start_paste_action(a.handle);
  // Gives a wrongly started paste time to finish and clear the flag, which the next check would
  // show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // No paste started: the flag stays with the running one.
  EXPECT_TRUE(a.state().paste_busy.load());
  a.state().paste_busy.store(false);
  start_paste_action(a.handle);
  // The flag has to be clear again once the paste is over, hence the polling.
  EXPECT_TRUE(wait_for([&] { return !a.state().paste_busy.load(); }));
}

}  // namespace
}  // namespace mivo::app
