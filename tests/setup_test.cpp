/*
 * Runs the application's start-up against a simulated machine and checks what it leaves behind:
 * registered records, log lines, the settings file and windows. Fixture tests set the
 * accessibility permission, and any settings file or failure they need, before start-up runs,
 * because start-up acts on them. Actions are read back from the log, while windows that open later
 * are polled for with a bounded wait. Tests that need a further application build their own SimApp
 * and reset the log state first, since that state is not tied to one application.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <typeindex>

#include "config/instance_handover.h"
#include "core/app_state.h"
#include "assist/assist_state.h"
#include "diag/diag.h"
#include "dictation/ptt_state.h"
#include "emr/emr_state.h"
#include "settings/apply.h"
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/sim_app.h"
#include "update/update_state.h"
#include "update/updater.h"
#include "visit/visit_state.h"

namespace mivo::app {
namespace {

using test::read_file;

// The argument must match as a whole and in exact case, but its position is free. Even the first
// entry counts here, unlike the action words in StartArguments, where the program path is skipped.
TEST(WindowCheckArgument, OnlyTheExactWord) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool selected;
  };
  const Case cases[] = {
      {"Alone", {"mivo-desktop", "--emr-window-check"}, true},
      {"AfterOthers", {"mivo-desktop", "--settings", "x", "--emr-window-check"}, true},
      {"ProgramPathCounts", {"--emr-window-check"}, true},
      {"Longer", {"mivo-desktop", "--emr-window-check=1"}, false},
      {"OtherCase", {"mivo-desktop", "--EMR-window-check"}, false},
      {"Nothing", {"mivo-desktop"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(config::wants_window_check(c.args), c.selected) << c.name;
}

// Returns the text after the action marker for each log line that has one, in log order, so a
// comparison checks the order and number of actions as well as their names.
std::vector<std::string> action_lines(const std::filesystem::path& log) {
  std::vector<std::string> out;
  std::istringstream in(read_file(log));
  for (std::string line; std::getline(in, line);) {
    auto at = line.find(" action: ");
    // The marker " action: " is 9 characters long, so a line ending in " action: Open" yields
    // "Open".
    if (at != std::string::npos) out.push_back(line.substr(at + 9));
  }
  return out;
}

class SetupApp : public ::testing::Test {
 protected:
  // The update task lives as long as the process; here it has no channel.
  void SetUp() override {
    diag::reset_log_for_tests();
    update::set_install_seams({.target = {}, .restart = {}, .endpoint = "", .public_key = {}});
  }
  void TearDown() override {
    diag::reset_log_for_tests();
    // The seams are set without an application handle, so they would otherwise carry over into
    // whichever test runs next.
    update::set_install_seams({});
  }

  std::filesystem::path settings_path() const {
    return sim_.home / "Library/Application Support/ai.mivo.desktop/settings.json";
  }
  std::filesystem::path log_path() const { return sim_.home / "Library/Logs/ai.mivo.desktop/mivo-desktop.log"; }
  // Must be called before run(), which reads the file. The folder is created first because an
  // output stream does not create it, and the temporary stream closes at the end of its statement,
  // so the text is on disk when the function returns.
  void write_settings(const std::string& text) {
    std::filesystem::create_directories(settings_path().parent_path());
    std::ofstream(settings_path(), std::ios::binary) << text;
  }
  // Starts the application with arguments and no links. What it writes to stderr is captured and
  // dropped.
  std::expected<void, std::string> run(std::vector<std::string> args) {
    ::testing::internal::CaptureStderr();
    // The result is held in a variable so that the capture ends on success and failure alike;
    // gtest allows only one stderr capture at a time.
    auto r = setup_app(sim_.handle, StartInfo{std::move(args), {}});
    ::testing::internal::GetCapturedStderr();
    return r;
  }

  // gtest builds a new fixture object for each test, so records, windows and permissions start
  // afresh.
  test::SimApp sim_;
};

TEST_F(SetupApp, RegistersTheRecordsInOrderAndLogsTheStart) {
  sim_.desktop.set_permission(platform::Permission::Accessibility, true);
  ASSERT_TRUE(run({"mivo-desktop"}));
  std::vector<std::type_index> expected{typeid(core::AppState),           typeid(dictation::PttState),
                                        typeid(visit::VisitState),  typeid(update::UpdateState),
                                        typeid(emr::EmrState),      typeid(assist::AssistState)};
  // Vector equality checks the number of records as well as their order, so a new record has to be
  // added to the expected list at its place.
  EXPECT_EQ(sim_.handle.records().order(), expected);
  std::string log = read_file(log_path());
  EXPECT_NE(log.find(" startup: MIVO Desktop 0.2.53 on macos (aarch64)\n"), std::string::npos) << log;
  // The match stops at "(+" because the elapsed time that follows differs from run to run.
  EXPECT_NE(log.find(" startup: setup begins (+"), std::string::npos);
  EXPECT_NE(log.find(" update: no update channel in this build\n"), std::string::npos);
  EXPECT_NE(log.find(" accessibility: true\n"), std::string::npos);
  EXPECT_NE(log.find(" hotkeys registered (0 taken by another app)\n"), std::string::npos);
  EXPECT_NE(log.find(" startup: tray and hotkeys ready (+"), std::string::npos);
  EXPECT_TRUE(sim_.shell.tray().has_value());
  EXPECT_FALSE(std::filesystem::exists(settings_path())) << "no file is created when nothing changed";
}

TEST_F(SetupApp, StartArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> actions;
  };
  // A word needs a leading "--" or "/" to count, and case is ignored. Two known words give two
  // actions in argument order; with no known word, start-up falls back to Open.
  const std::vector<Case> cases = {
      {"NoArguments", {"mivo-desktop"}, {"Open"}},
      {"DashDashSettings", {"mivo-desktop", "--settings"}, {"Settings"}},
      {"SlashWordAndDashWord", {"mivo-desktop", "/new-visit", "--PASTE"}, {"NewVisit", "Paste"}},
      {"BareWordIsNoAction", {"mivo-desktop", "settings"}, {"Open"}},
      {"UnknownWord", {"mivo-desktop", "--frobnicate", "/"}, {"Open"}},
      {"ProgramPathNotRead", {"--settings"}, {"Open"}},
  };
  for (const auto& c : cases) {
    // Each case has its own application, so the log it reads holds the actions of that case alone.
    test::SimApp sim;
    diag::reset_log_for_tests();
    sim.desktop.set_permission(platform::Permission::Accessibility, true);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(setup_app(sim.handle, StartInfo{c.args, {}})) << c.name;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(action_lines(sim.home / "Library/Logs/ai.mivo.desktop/mivo-desktop.log"), c.actions) << c.name;
    diag::reset_log_for_tests();
  }
}

TEST_F(SetupApp, SignInLinkAtStartSetsThePendingAddress) {
  sim_.desktop.set_permission(platform::Permission::Accessibility, true);
  ::testing::internal::CaptureStderr();
  // The codes differ while the state is shared, so the code found in the target tells which of the
  // two links was used.
  const std::string first_code(32, 'a'), second_code(32, 'b'), state(16, 's');
  ASSERT_TRUE(setup_app(sim_.handle, StartInfo{{"mivo-desktop"},
                                               {"mivo://auth?code=" + first_code + "&state=" + state,
                                                "mivo://auth?code=" + second_code + "&state=" + state}}));
  ::testing::internal::GetCapturedStderr();
  // The Open action's main window takes the pending address as its target.
  for (int i = 0; i < 2000 && !sim_.shell.window("main"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The address is either still pending or already taken by the main window, depending on how far
  // the window has come. Both outcomes are accepted, and the same searches run on whichever text
  // is found.
  auto pending = core::app_state(sim_.handle).pending_main_url.get();
  std::string target = pending ? pending->path + "#" + pending->fragment.value_or("") : "";
  if (!pending) {
    auto main = sim_.shell.window("main");
    ASSERT_TRUE(main);
    target = main->url;
  }
  EXPECT_NE(target.find("desktop-signed-in"), std::string::npos) << target;
  EXPECT_NE(target.find(first_code), std::string::npos) << target;
  // With two sign-in links at start, the first one wins and the second leaves no trace in the
  // target.
  EXPECT_EQ(target.find(second_code), std::string::npos) << target;
  std::string log = read_file(log_path());
  // Equal first and last positions mean the line occurs at most once. They are also equal when it
  // is absent, so the next check is needed to prove that it was logged.
  EXPECT_EQ(log.find("sign-in: app started by the browser sign-in"),
            log.rfind("sign-in: app started by the browser sign-in"));
  EXPECT_NE(log.find("sign-in: app started by the browser sign-in"), std::string::npos);
  EXPECT_EQ(action_lines(log_path()), std::vector<std::string>{"Open"});
}

TEST_F(SetupApp, ListensForLinksOfLaterLaunches) {
  sim_.desktop.set_permission(platform::Permission::Accessibility, true);
  ASSERT_TRUE(run({"mivo-desktop", "--settings"}));
  EXPECT_EQ(sim_.shell.listened_shell_events(), std::vector<std::string>{platform::kDeepLinkEvent});
  ::testing::internal::CaptureStderr();
  // The payload is an array of links. The log is read straight after, so the action must be logged
  // by the time the event call returns.
  sim_.shell.fire_shell_event(platform::kDeepLinkEvent, platform::Json::array({"mivo://paste"}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(action_lines(log_path()), (std::vector<std::string>{"Settings", "Paste"}));
}

// Waits (real time, bounded) while the clock moves on by 100 ms steps; true once
// the window exists.
bool window_appears(test::SimApp& sim, const std::string& label, int steps = 400) {
  // The default 400 steps cover 40 seconds of simulated time and at least 2 seconds of real time.
  // The advance lets delayed work come due, and the sleep lets other threads run.
  for (int i = 0; i < steps; ++i) {
    if (sim.shell.window(label)) return true;
    sim.clock.advance(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Catches a window that was created during the last step.
  return sim.shell.window(label).has_value();
}

TEST_F(SetupApp, FirstRunWithoutAccessibilityOpensSettingsOnce) {
  sim_.desktop.set_permission(platform::Permission::Accessibility, false);
  ASSERT_TRUE(run({"mivo-desktop"}));
  // The flag is checked in memory and on disk before the Settings window is waited for, so it must
  // be saved by the time start-up returns.
  EXPECT_TRUE(settings::settings_snapshot(sim_.handle).onboarded);
  auto on_disk = settings::read_settings_file(settings_path());
  EXPECT_TRUE(on_disk.settings.onboarded);
  EXPECT_EQ(on_disk.settings.version, 1u);
  EXPECT_NE(read_file(log_path()).find(" accessibility: false\n"), std::string::npos);

  ASSERT_TRUE(window_appears(sim_, "settings"));
  EXPECT_EQ(sim_.shell.window("settings")->options.title, "MIVO Desktop Settings");
  EXPECT_EQ(sim_.shell.creation_attempts("settings"), 1);

  // The next run, with the file the first one wrote and still without the permission.
  test::SimApp next;
  diag::reset_log_for_tests();
  next.desktop.set_permission(platform::Permission::Accessibility, false);
  auto next_settings = next.home / "Library/Application Support/ai.mivo.desktop/settings.json";
  // copy_file does not create missing folders, so the target folder has to exist first.
  std::filesystem::create_directories(next_settings.parent_path());
  std::filesystem::copy_file(settings_path(), next_settings);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(next.handle, StartInfo{{"mivo-desktop"}, {}}));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(window_appears(next, "main"));  // the Open action went ahead
  // Proving absence uses up the whole wait, so it is cut to 40 steps, or 4 simulated seconds,
  // after the main window has appeared.
  EXPECT_FALSE(window_appears(next, "settings", 40)) << "Settings opened again";
  EXPECT_EQ(next.shell.creation_attempts("settings"), 0);
  diag::reset_log_for_tests();
}

TEST_F(SetupApp, GrantedAccessibilityLeavesOnboardedAlone) {
  sim_.desktop.set_permission(platform::Permission::Accessibility, true);
  ASSERT_TRUE(run({"mivo-desktop"}));
  EXPECT_FALSE(settings::settings_snapshot(sim_.handle).onboarded);
}

TEST_F(SetupApp, MigratesAFileWithoutVersion) {
  sim_.desktop.set_permission(platform::Permission::Accessibility, true);
  // Migration replaces the stored environment with Production but keeps sectionMode, so user
  // choices outside the migrated field survive.
  write_settings(R"({"environment":"staging","sectionMode":true})");
  ASSERT_TRUE(run({"mivo-desktop"}));
  settings::Settings s = settings::settings_snapshot(sim_.handle);
  EXPECT_EQ(s.version, 1u);
  EXPECT_EQ(s.environment, settings::Environment::Production);
  EXPECT_TRUE(s.sectionMode);
  // The file must equal the serialised snapshot exactly, which shows that memory and disk agree
  // after the migration.
  EXPECT_EQ(read_file(settings_path()), settings::settings_to_text(s));
  EXPECT_NE(read_file(log_path()).find(" settings migrated to v1\n"), std::string::npos);
}

TEST_F(SetupApp, ReadNotesAreLoggedAndTheFileNormalised) {
  sim_.desktop.set_permission(platform::Permission::Accessibility, true);
  // The two bad values are treated differently: the string is reset to its default and named in
  // the log, while the delay of 1 is raised to 150 and not counted, hence "1 reset".
  write_settings(R"({"version":1,"noteTtlMinutes":"x","restoreDelayMs":1})");
  ASSERT_TRUE(run({"mivo-desktop"}));
  EXPECT_EQ(settings::settings_snapshot(sim_.handle).restoreDelayMs, 150u);
  EXPECT_NE(read_file(log_path()).find(" settings: 1 reset to default (value not usable): noteTtlMinutes; the file "
                                      "was kept as settings.json.bad-"),
            std::string::npos);
}

TEST_F(SetupApp, HotkeyHeldElsewhereIsCounted) {
  sim_.desktop.set_permission(platform::Permission::Accessibility, true);
  // Has to come before run(), which registers the hotkeys. A taken hotkey is only counted, and
  // start-up still succeeds.
  sim_.shell.hold_shortcut_elsewhere("Control+Alt+V");
  ASSERT_TRUE(run({"mivo-desktop"}));
  EXPECT_NE(read_file(log_path()).find(" hotkeys registered (1 taken by another app)\n"), std::string::npos);
}

TEST_F(SetupApp, MissingTrayIsFatal) {
  sim_.desktop.set_permission(platform::Permission::Accessibility, true);
  sim_.shell.fail_tray(std::string("no status area"));
  auto r = run({"mivo-desktop"});
  ASSERT_FALSE(r);
  // Unlike a taken hotkey, a tray failure ends start-up, and its message reaches the caller
  // unchanged.
  EXPECT_EQ(r.error(), "no status area");
}

}  // namespace
}  // namespace mivo::app
