/*
 * Applies changed settings to a simulated app and checks what a change touches: the hotkeys, the
 * tray menu, the stored value, the file and the event sent out. The fixture builds the state, tray
 * and hotkeys first and then plants markers whose loss shows how far a change reached. A test
 * copies the stored settings, edits the copy, applies it and reads the effects back. Refused
 * changes and failed saves must leave the stored settings as they were. The last test covers
 * finding the name of a sibling app that is running.
 */
#include "settings/apply.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/app_state.h"
#include "app/tray.h"
#include "config/build_settings.h"
#include "config/context.h"
#include "hotkey/hotkeys.h"
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/sim_app.h"

namespace mivo::settings {
namespace {

using test::read_file;

// Recreated is judged by the hotkeys alone; the other two values tell whether the menu was kept or
// built again while the hotkeys stayed.
enum class Menu { ChecksOnly, Rebuilt, Recreated };

class ApplySettings : public ::testing::Test {
 protected:
  // The markers come last because building the tray or registering the hotkeys again is what
  // removes them, and because mark_state writes into the tray handles, which must exist by then.
  void SetUp() override {
    auto& app = sim_.handle;
    path_ = sim_.home / "Library/Application Support/ai.mivo.desktop/settings.json";
    app.manage(std::make_unique<core::AppState>(path_, default_settings()));
    ASSERT_TRUE(app::create_tray(app));
    ASSERT_TRUE(hotkey::register_hotkeys(app, default_settings()));
    mark_state();
  }

  // Markers that tell what apply_settings touched: a shortcut registered outside
  // it (gone when the hotkeys are registered again) and a menu item (gone when
  // the menu is built again).
  void mark_state() {
    ASSERT_TRUE(sim_.shell.register_shortcut("F9"));
    core::app_state(sim_.handle).tray.with([](std::optional<core::TrayHandles>& t) {
      t->model.menu.push_back({platform::MenuItem::Kind::Normal, "marker", "marker", true, false, {}});
    });
    // Any value but 0 would do: a restart of the sections shows as 0 afterwards.
    core::app_state(sim_.handle).note.with([](core::NoteStore& n) { n.section_index = 3; });
    sim_.shell.clear_records();
  }
  bool marker_in_menu() const {
    auto tray = sim_.shell.tray();
    if (!tray) return false;
    return std::any_of(tray->menu.begin(), tray->menu.end(), [](const auto& i) { return i.id == "marker"; });
  }
  bool checked(const std::string& id) const {
    auto tray = sim_.shell.tray();
    const auto* item = app::find_menu_item(tray->menu, id);  // the environment items sit in a submenu
    return item && item->checked;
  }
  // The loss of F9 decides first, whatever became of the menu marker. With F9 still there, a
  // missing marker means Rebuilt, and so would a missing tray.
  Menu menu_outcome() const {
    bool reregistered = !sim_.shell.is_shortcut_registered("F9");
    if (reregistered) return Menu::Recreated;
    return marker_in_menu() ? Menu::ChecksOnly : Menu::Rebuilt;
  }
  // Counts since the last clear_records, which mark_state calls at its end. Each event must have a
  // null payload, so it tells that settings changed but not which.
  int settings_events() const {
    int n = 0;
    for (const auto& e : sim_.shell.emitted())
      if (e.event == "mivo-settings") {
        EXPECT_TRUE(e.payload.is_null());
        EXPECT_EQ(e.target, "*");
        ++n;
      }
    return n;
  }
  Settings stored() { return settings_snapshot(sim_.handle); }

  test::SimApp sim_;
  // Nothing in SetUp writes this file, so the refusal tests can take its absence as proof that
  // nothing was saved.
  std::filesystem::path path_;
};

struct ChangeCase {
  const char* name;
  void (*change)(Settings&);
  Menu menu;
  bool (*check)(const Settings& stored);
};

// ApplySettings already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ApplyChange : public ApplySettings, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ApplyChange, SideEffects) {
  const auto& c = GetParam();
  Settings next = stored();
  c.change(next);
  ASSERT_TRUE(apply_settings(sim_.handle, next));
  EXPECT_EQ(menu_outcome(), c.menu);
  EXPECT_TRUE(c.check(stored()));
  // The file must match the stored value, not the one passed in: with noteTtlMinutes 0 both hold
  // 1.
  EXPECT_EQ(read_file(path_), settings_to_text(stored()));
  EXPECT_EQ(settings_events(), 1);
  EXPECT_FALSE(sim_.shell.has_window("main")) << "no main window is opened by a settings change";
}

// Changing a hotkey or switching EMR on registers the keys again; language, kind and template only
// rebuild the menu; the rest leave both alone. The names become test names, so they must be unique
// and hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyChange,
    ::testing::Values(
        ChangeCase{"Unchanged", [](Settings&) {}, Menu::ChecksOnly,
                   [](const Settings& s) { return s == default_settings(); }},
        ChangeCase{"TtlZeroStoresOne", [](Settings& s) { s.noteTtlMinutes = 0; }, Menu::ChecksOnly,
                   [](const Settings& s) { return s.noteTtlMinutes == 1; }},
        ChangeCase{"EmrOnRegistersItsKey", [](Settings& s) { s.emr.enabled = true; }, Menu::Recreated,
                   [](const Settings& s) { return s.emr.enabled; }},
        ChangeCase{"OpenKeyChanged", [](Settings& s) { s.hotkeys.open = "Control+Alt+O"; }, Menu::Recreated,
                   [](const Settings& s) { return s.hotkeys.open == "Control+Alt+O"; }},
        ChangeCase{"LanguageRebuildsMenu", [](Settings& s) { s.dictation.language = "eng"; }, Menu::Rebuilt,
                   [](const Settings& s) { return s.dictation.language == "eng"; }},
        ChangeCase{"KindRebuildsMenu", [](Settings& s) { s.dictation.kind = DictationKind::Clinical; },
                   Menu::Rebuilt, [](const Settings& s) { return s.dictation.kind == DictationKind::Clinical; }},
        ChangeCase{"TemplateRebuildsMenu", [](Settings& s) { s.dictation.lastTemplateId = "t1"; }, Menu::Rebuilt,
                   [](const Settings& s) { return s.dictation.lastTemplateId == "t1"; }},
        ChangeCase{"ApprovalsOnlyStored",
                   [](Settings& s) { s.emr.approved = {{"acct", "app", "App", std::nullopt, true}}; },
                   Menu::ChecksOnly, [](const Settings& s) { return s.emr.approved.size() == 1; }},
        ChangeCase{"EnvironmentWithoutMainWindow", [](Settings& s) { s.environment = Environment::Staging; },
                   Menu::ChecksOnly, [](const Settings& s) { return s.environment == Environment::Staging; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplySettings, UnchangedLeavesHotkeysAndSetsChecks) {
  Settings next = stored();
  next.sectionMode = true;
  next.environment = Environment::Staging;
  ASSERT_TRUE(apply_settings(sim_.handle, next));
  EXPECT_TRUE(sim_.shell.is_shortcut_registered("F9"));
  EXPECT_TRUE(checked("section-mode"));
  EXPECT_TRUE(checked("env-staging"));
  EXPECT_FALSE(checked("env-production"));
  EXPECT_EQ(core::app_state(sim_.handle).note.get().section_index, 0u) << "section mode change restarts sections";
}

TEST_F(ApplySettings, EnvironmentRepointsAnOpenMainWindow) {
  platform::WindowOptions main;
  main.label = "main";
  main.url = "https://" + std::string(config::kWebAppHost) + "/visits";
  ASSERT_TRUE(sim_.shell.create_window(main));
  Settings next = stored();
  next.environment = Environment::Staging;
  ASSERT_TRUE(apply_settings(sim_.handle, next));
  // Draining first makes the result the same whether the window was moved during apply_settings or
  // by queued work.
  sim_.shell.drain();
  auto w = sim_.shell.window("main");
  ASSERT_TRUE(w);
  auto url = platform::parse_url(w->url);
  ASSERT_TRUE(url);
  // The window goes to a status page that is told the new host, not to that host directly; the
  // order of env and target is part of the check.
  EXPECT_EQ(url->path, "/status.html");
  auto q = platform::parse_form_query(url->query.value_or(""));
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], (std::pair<std::string, std::string>{"env", "staging"}));
  EXPECT_EQ(q[1], (std::pair<std::string, std::string>{"target", "https://" + std::string(config::kStagingWebAppHost)}));
}

struct RefusalCase {
  const char* name;
  void (*setup)(test::SimApp&);
  void (*change)(Settings&);
  std::string error;
};

class ApplyRefused : public ApplySettings, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ApplyRefused, NothingStoredOrWritten) {
  const auto& c = GetParam();
  if (c.setup) c.setup(sim_);
  Settings next = stored();
  c.change(next);
  auto r = apply_settings(sim_.handle, next);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), c.error);
  EXPECT_EQ(stored(), default_settings());
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(settings_events(), 0);
  // The old keys work again.
  EXPECT_TRUE(sim_.shell.is_shortcut_registered("Control+Alt+R"));
  EXPECT_TRUE(sim_.shell.is_shortcut_registered("Control+Alt+V"));
}

// The first two cases clash within the settings themselves, and "Alt+Control+R" equals the default
// "Control+Alt+R" because the order of the parts does not count. The last two clash with another
// program.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyRefused,
    ::testing::Values(
        RefusalCase{"BoxKeyOnOpenKey", nullptr, [](Settings& s) { s.dictation.hudHotkey = "Alt+Control+R"; },
                    "The dictation box key is already used for Open MIVO. Pick another one."},
        RefusalCase{"SameTwoHotkeys", nullptr, [](Settings& s) { s.hotkeys.paste = "Control+Alt+R"; },
                    "The two hotkeys must be different."},
        RefusalCase{"OpenKeyHeldByStagingCopy",
                    [](test::SimApp& sim) {
                      sim.shell.hold_shortcut_elsewhere("Control+Alt+O");
                      // This running app is what changes the message; the next case holds the same
                      // key without it and gets the general wording.
                      sim.desktop.add_app({777, "MIVO Desktop Staging", "ai.mivo.desktop.staging", "mivo-desktop"});
                    },
                    [](Settings& s) { s.hotkeys.open = "Control+Alt+O"; },
                    "Could not use \u2303\u2325O: MIVO Desktop Staging is also running and probably has it."},
        RefusalCase{"OpenKeyHeldByAnotherApp",
                    [](test::SimApp& sim) { sim.shell.hold_shortcut_elsewhere("Control+Alt+O"); },
                    [](Settings& s) { s.hotkeys.open = "Control+Alt+O"; },
                    "Could not use \u2303\u2325O: another app already uses it."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplySettings, KeyTakenBeforeAndUnchangedDoesNotBlock) {
  sim_.shell.unregister_all_shortcuts();
  sim_.shell.hold_shortcut_elsewhere("Control+Alt+V");
  // Registration succeeds although the paste key is held elsewhere. That is the starting point: a
  // key that was already lost and has not changed must not stop the open key from being changed.
  ASSERT_TRUE(hotkey::register_hotkeys(sim_.handle, default_settings()));
  Settings next = stored();
  next.hotkeys.open = "Control+Alt+O";
  ASSERT_TRUE(apply_settings(sim_.handle, next));
  EXPECT_EQ(stored().hotkeys.open, "Control+Alt+O");
  EXPECT_TRUE(sim_.shell.is_shortcut_registered("Control+Alt+O"));
}

TEST_F(ApplySettings, UnwritableFileKeepsTheOldValue) {
  // A non-empty folder in place of the file makes the save fail. By then the hotkeys are
  // registered, so the new EMR key stays while the store keeps the old value.
  std::filesystem::create_directories(path_ / "occupied");
  Settings next = stored();
  next.emr.enabled = true;
  auto r = apply_settings(sim_.handle, next);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not save settings: ")) << r.error();
  EXPECT_FALSE(stored().emr.enabled);
  EXPECT_TRUE(sim_.shell.is_shortcut_registered("Control+Alt+E")) << "the new hotkeys stay registered";
  EXPECT_EQ(settings_events(), 0);
}

TEST_F(ApplySettings, SingleFlagWriteKeepsFileAndStoreTogether) {
  ASSERT_TRUE(store_settings_flag(sim_.handle, [](Settings& s) { s.trayHintShown = true; }));
  EXPECT_TRUE(stored().trayHintShown);
  EXPECT_EQ(read_file(path_), settings_to_text(stored()));
  EXPECT_EQ(settings_events(), 0);
  // The file must go first, since no folder can be made where a regular file sits. The flag is
  // then not stored in memory either, as the write failed.
  std::filesystem::remove(path_);
  std::filesystem::create_directories(path_ / "occupied");
  EXPECT_FALSE(store_settings_flag(sim_.handle, [](Settings& s) { s.onboarded = true; }));
  EXPECT_FALSE(stored().onboarded);
}

TEST(OtherCopy, SiblingIdentifier) {
  struct Case {
    const char* name;
    const char* own;
    std::optional<std::string> running;  // bundle id of another process
    bool same_pid;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"NoneRunning", "ai.mivo.desktop", std::nullopt, false, std::nullopt},
      {"StagingRunning", "ai.mivo.desktop", "ai.mivo.desktop.staging", false, "MIVO Desktop Staging"},
      {"ProductionFromStaging", "ai.mivo.desktop.staging", "ai.mivo.desktop", false, "MIVO Desktop"},
      {"OwnProcessIgnored", "ai.mivo.desktop", "ai.mivo.desktop.staging", true, std::nullopt},
      {"SameIdentifierIsNoSibling", "ai.mivo.desktop", "ai.mivo.desktop", false, std::nullopt},
  };
  for (const auto& c : cases) {
    platform::sim::SimDesktop desktop(4242);
    // The process is called "Other", so the expected names can come only from the identifier. Pid
    // 4242 is the app's own and is skipped.
    if (c.running) desktop.add_app({c.same_pid ? 4242 : 99, "Other", *c.running, "x"});
    EXPECT_EQ(other_copy_name(desktop, c.own), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace mivo::settings
