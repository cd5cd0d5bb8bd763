// The state and settings commands: the objects the pages read, and which
// fields a page's save may change.
#include <gtest/gtest.h>

#include "app/dispatch.h"
#include "app/state_commands.h"
#include "dictation/hud.h"
#include "dictation/hud_state.h"
#include "settings/apply.h"
#include "settings/settings_file.h"
#include "support/shell_app.h"

namespace mivo::app {
namespace {

using platform::Json;

// OrderedJson iterates in insertion order, so comparing this list with a fixed one checks the
// order of the keys as well as their presence.
std::vector<std::string> keys(const platform::OrderedJson& o) {
  std::vector<std::string> k;
  for (const auto& [key, _] : o.items()) k.push_back(key);
  return k;
}

TEST(StateCommands, StateObjectKeysInOrder) {
  test::ShellApp a;
  // Only the text is set; that alone makes hasNote true.
  a.state().note.with([](core::NoteStore& n) { n.text = "S: fine"; });
  auto o = get_state(a.handle);
  EXPECT_EQ(keys(o), (std::vector<std::string>{"settings", "version", "platform", "accessibility", "hasNote",
                                               "openLabel", "pasteLabel", "configPath", "commandLine"}));
  EXPECT_EQ(o["version"], "0.2.53");
  EXPECT_EQ(o["platform"], a.shell.os_name());
  EXPECT_EQ(o["hasNote"], true);
  EXPECT_EQ(o["openLabel"], "⌃⌥R");
  EXPECT_EQ(o["pasteLabel"], "⌃⌥V");
  EXPECT_EQ(o["configPath"], (a.home / "settings.json").string());
  EXPECT_EQ(o["commandLine"], "\"/Applications/MIVO Desktop.app/Contents/MacOS/mivo-desktop\" --new-visit");
  EXPECT_EQ(o["settings"], settings::settings_to_json(settings::default_settings()));
}

// The page reads the answer's text; the member order must survive the channel,
// not only the object the command builds.
TEST(StateCommands, AnswersKeepTheirKeyOrderOnTheWire) {
  test::ShellApp a;
  install_command_handler(a.handle);
  dictation::PttSession session;
  session.known = true;
  session.templates = {{"t1", "Chest", "radiology"}};
  a.handle.state<dictation::PttState>().session.set(session);
  // wire() below picks answers by position, so records from before must go: index 0 is then
  // get_state and index 1 get_ptt_state.
  a.shell.clear_records();
  ASSERT_TRUE(a.shell.invoke("settings", "get_state"));
  ASSERT_TRUE(a.shell.invoke("ptt-hud", "get_ptt_state"));
  const auto answers = a.shell.answers();
  ASSERT_EQ(answers.size(), 2u);
  // Parses the answer's text into an ordered object, since plain Json sorts its keys and would
  // hide a wrong order. EXPECT is used because gtest's ASSERT cannot return from a function with a
  // result; a text that fails to parse gives an empty object, and the key checks after it then
  // fail.
  const auto wire = [&](size_t i) {
    EXPECT_TRUE(answers[i].ok);
    auto o = platform::parse_strict_ordered(answers[i].text);
    EXPECT_TRUE(o) << answers[i].text;
    return o.value_or(platform::OrderedJson::object());
  };
  auto state = wire(0);
  EXPECT_EQ(answers[0].window, "settings");
  EXPECT_EQ(answers[0].command, "get_state");
  EXPECT_EQ(keys(state), (std::vector<std::string>{"settings", "version", "platform", "accessibility", "hasNote",
                                                   "openLabel", "pasteLabel", "configPath", "commandLine"}));
  // The settings record in its own (file) order, not sorted.
  EXPECT_EQ(platform::to_text(state["settings"]),
            platform::to_text(settings::settings_to_json(settings::default_settings())));
  auto ptt = wire(1);
  EXPECT_EQ(keys(ptt), (std::vector<std::string>{"account", "hud", "keyLabel", "hotkey", "boxKeyLabel", "mode",
                                                 "currentTemplate", "accessibility", "inputMonitoring", "keyWatch",
                                                 "keyIsModifier", "keyNeeds", "mic", "platform", "language"}));
  EXPECT_EQ(platform::to_text(ptt["account"]),
            R"({"known":true,"signedIn":false,"enabled":false,)"
            R"("templates":[{"id":"t1","name":"Chest","kind":"radiology"}],"language":null,"id":null})");
  // The snapshot is taken after the answer, which works because nothing changes the hud state in
  // between.
  EXPECT_EQ(platform::to_text(ptt["hud"]),
            platform::to_text(dictation::serialize_hud_state(dictation::hud_state_snapshot(a.handle))));
}

TEST(StateCommands, PttStateWithoutSessionAndWithAChord) {
  test::ShellApp a;
  auto o = get_ptt_state(a.handle);
  EXPECT_EQ(keys(o), (std::vector<std::string>{"account", "hud", "keyLabel", "hotkey", "boxKeyLabel", "mode",
                                               "currentTemplate", "accessibility", "inputMonitoring", "keyWatch",
                                               "keyIsModifier", "keyNeeds", "mic", "platform", "language"}));
  EXPECT_EQ(platform::to_text(o["account"]),
            R"({"known":false,"signedIn":false,"enabled":false,"templates":[],"language":null,"id":null})");
  EXPECT_EQ(o["keyLabel"], "Right ⌥");
  EXPECT_EQ(o["keyIsModifier"], true);
  EXPECT_TRUE(o["keyNeeds"].is_null());  // not wanted without a session
  EXPECT_EQ(o["mode"], "hold");
  EXPECT_TRUE(o["currentTemplate"].is_null());

  auto s = settings::default_settings();
  s.dictation.hotkey = "Control+Alt+D";
  // The current template depends on the kind: with Clinical it is read from
  // lastClinicalTemplateId, which gives "c9" below. With the default settings it was null above.
  s.dictation.kind = settings::DictationKind::Clinical;
  s.dictation.lastClinicalTemplateId = "c9";
  test::ShellApp b(true, s);
  dictation::PttSession session;
  session.enabled = true;
  b.handle.state<dictation::PttState>().session.set(session);
  // A key combination is watched through a registered shortcut, so the test registers it itself
  // before it expects keyWatch to be true.
  ASSERT_TRUE(b.shell.register_shortcut("Control+Alt+D"));
  o = get_ptt_state(b.handle);
  EXPECT_EQ(o["keyIsModifier"], false);
  EXPECT_TRUE(o["keyNeeds"].is_null());
  EXPECT_EQ(o["keyWatch"], true);
  EXPECT_EQ(o["keyLabel"], "⌃⌥D");
  EXPECT_EQ(o["currentTemplate"], "c9");
}

// A desktop that names keys in words gets every label of both objects in words.
TEST(StateCommands, LabelsInTheDesktopsKeyNames) {
  auto s = settings::default_settings();
  s.dictation.hudHotkey = "Control+Shift+F8";
  test::ShellApp a(true, s);
  // The change is made on the desktop and not in the settings: a stored hotkey such as
  // "Control+Shift+F8" stays as it is and comes out as "Ctrl+Shift+F8" instead of symbols.
  a.desktop.set_key_names(platform::KeyNames::Words);
  auto state = get_state(a.handle);
  EXPECT_EQ(state["openLabel"], "Ctrl+Alt+R");
  EXPECT_EQ(state["pasteLabel"], "Ctrl+Alt+V");
  auto ptt = get_ptt_state(a.handle);
  EXPECT_EQ(ptt["keyLabel"], "Right Alt");
  EXPECT_EQ(ptt["boxKeyLabel"], "Ctrl+Shift+F8");
}

TEST(StateCommands, LaunchCommandLineQuotesTheProgram) {
  struct Case {
    const char* name;
    const char* program;
    const char* line;
  };
  // The path is put in double quotes even when it has no blank. The characters that keep a meaning
  // inside a shell's double quotes, namely ", $, ` and \, each get a backslash: a"$x becomes
  // a\"\$x.
  const Case cases[] = {
      {"plain", "/opt/mivo-desktop/mivo-desktop", R"("/opt/mivo-desktop/mivo-desktop" --new-visit)"},
      {"blank_in_folder", "/home/dr a/MIVO Desktop/mivo-desktop", R"("/home/dr a/MIVO Desktop/mivo-desktop" --new-visit)"},
      {"shell_characters", "/tmp/a\"$x`y`\\b/mivo", R"("/tmp/a\"\$x\`y\`\\b/mivo" --new-visit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launch_command_line(c.program), c.line);
  }
}

TEST(StateCommands, ModifierKeyNeedsWhatIsMissing) {
  test::ShellApp a;
  dictation::PttSession session;
  // keyNeeds is null as long as the key is not wanted, so the session must be enabled before
  // missing permissions show.
  session.enabled = true;
  a.handle.state<dictation::PttState>().session.set(session);
  a.desktop.set_permission(platform::Permission::Accessibility, false);
  a.desktop.set_permission(platform::Permission::InputMonitoring, false);
  // Builds the object anew on each call, so a changed permission shows at once. at() returns a
  // reference into a temporary object, but the lambda returns by value and so copies the member
  // before the temporary goes.
  auto needs = [&] { return get_ptt_state(a.handle).at("keyNeeds"); };
  // Both missing gives "both"; with one granted, the answer names the one still missing; with none
  // missing it is null.
  EXPECT_EQ(needs(), "both");
  a.desktop.set_permission(platform::Permission::Accessibility, true);
  EXPECT_EQ(needs(), "inputMonitoring");
  a.desktop.set_permission(platform::Permission::InputMonitoring, true);
  EXPECT_TRUE(needs().is_null());
}

// ---- save_settings: which fields the page may change

struct MergeCase {
  const char* name;
  std::function<void(settings::Settings&)> page_change;
  // Gets the merged settings and the stored ones, so a check can compare whole fields such as the
  // approvals without repeating their values.
  std::function<bool(const settings::Settings& result, const settings::Settings& stored)> kept;
};

class SaveSettingsMerge : public testing::TestWithParam<MergeCase> {};

// What the app has on record. The cases that leave the page unchanged can only tell the two sides
// apart where a value here differs from the default, so keep new fields away from their defaults.
settings::Settings stored_settings() {
  auto s = settings::default_settings();
  s.dictation.language = "spa";
  s.dictation.kind = settings::DictationKind::Clinical;
  s.dictation.lastTemplateId = "r1";
  s.dictation.lastClinicalTemplateId = "c1";
  s.dictation.hudPositions = {{"screen@0,0", 10, 20}};
  s.dictation.onboarded = true;
  s.dictation.bar = settings::BarMode::Visit;
  s.dictation.visitTemplate = "v1";
  s.emr.approved = {{"acct", "app", "EMR", std::nullopt, false}};
  return s;
}

TEST_P(SaveSettingsMerge, Field) {
  const auto stored = stored_settings();
  auto page = settings::default_settings();  // an old copy
  GetParam().page_change(page);
  // The merge takes both copies and decides field by field. With "fra" on the page and "spa" in
  // the store, the result is "spa"; barMinimized set on the page comes through as true.
  const auto result = keep_maintained_fields(page, stored);
  EXPECT_TRUE(GetParam().kept(result, stored));
}

// The split runs through the middle of the records. dictation.onboarded comes from the store but
// the top-level onboarded from the page, and emr.approved from the store but emr.enabled from the
// page. A page copy with its approvals cleared therefore cannot drop the stored ones.
INSTANTIATE_TEST_SUITE_P(
    Fields, SaveSettingsMerge,
    testing::Values(
        MergeCase{"LanguageFromStore", [](auto& p) { p.dictation.language = "fra"; },
                  [](auto& r, auto&) { return r.dictation.language == "spa"; }},
        MergeCase{"KindFromStore", [](auto&) {}, [](auto& r, auto&) { return r.dictation.kind == settings::DictationKind::Clinical; }},
        MergeCase{"TemplatesFromStore", [](auto& p) { p.dictation.lastTemplateId = "x"; },
                  [](auto& r, auto&) { return r.dictation.lastTemplateId == "r1" && r.dictation.lastClinicalTemplateId == "c1"; }},
        MergeCase{"PositionsFromStore", [](auto&) {}, [](auto& r, auto& s) { return r.dictation.hudPositions == s.dictation.hudPositions; }},
        MergeCase{"DictationOnboardedFromStore", [](auto&) {}, [](auto& r, auto&) { return r.dictation.onboarded; }},
        MergeCase{"BarAndVisitTemplateFromStore", [](auto&) {},
                  [](auto& r, auto&) { return r.dictation.bar == settings::BarMode::Visit && r.dictation.visitTemplate == "v1"; }},
        MergeCase{"ApprovalsFromStore", [](auto& p) { p.emr.approved.clear(); },
                  [](auto& r, auto& s) { return r.emr.approved == s.emr.approved; }},
        MergeCase{"TrayHintFromPage", [](auto& p) { p.trayHintShown = true; }, [](auto& r, auto&) { return r.trayHintShown; }},
        MergeCase{"OnboardedFromPage", [](auto& p) { p.onboarded = true; }, [](auto& r, auto&) { return r.onboarded; }},
        MergeCase{"BarMinimizedFromPage", [](auto& p) { p.dictation.barMinimized = true; },
                  [](auto& r, auto&) { return r.dictation.barMinimized; }},
        MergeCase{"HotkeysAndEmrFlagFromPage",
                  [](auto& p) {
                    p.hotkeys.open = "Control+Alt+O";
                    p.emr.enabled = true;
                    p.dictation.hotkey = "RightCommand";
                  },
                  [](auto& r, auto&) {
                    return r.hotkeys.open == "Control+Alt+O" && r.emr.enabled && r.dictation.hotkey == "RightCommand";
                  }}),
    [](const testing::TestParamInfo<MergeCase>& i) { return std::string(i.param.name); });

TEST(StateCommands, SaveSettingsAnswersTheStateWithTheStoredLanguage) {
  test::ShellApp a(true, stored_settings());
  install_command_handler(a.handle);
  platform::WindowOptions o;
  o.label = "settings";
  o.url = "index.html";
  (void)a.shell.create_window(o);
  auto page = settings::settings_to_json(settings::default_settings());
  page["dictation"]["language"] = "eng";
  page["trayHintShown"] = true;
  // The record is built as an ordered object, while invoke() takes plain Json, so it goes through
  // its text form.
  auto r = a.shell.invoke("settings", "save_settings", Json{{"settings", Json::parse(platform::to_text(page))}});
  ASSERT_TRUE(r) << r.error();
  // The answer is the state after the save: the page's "eng" has given way to the stored "spa",
  // while the page's trayHintShown was taken.
  EXPECT_EQ((*r)["settings"]["dictation"]["language"], "spa");
  EXPECT_EQ((*r)["settings"]["trayHintShown"], true);
  // The answer could be right with the store wrong, so the stored settings are checked as well.
  EXPECT_EQ(settings::settings_snapshot(a.handle).dictation.language, "spa");
  EXPECT_TRUE(settings::settings_snapshot(a.handle).trayHintShown);
}

TEST(StateCommands, SetEnvironmentChangesOnlyWhenDifferent) {
  test::ShellApp a;
  a.shell.clear_records();
  // Production is already the default, so this call succeeds without the settings event. The
  // earlier records were cleared so that start-up events cannot be mistaken for it.
  ASSERT_TRUE(set_environment(a.handle, settings::Environment::Production));
  for (const auto& e : a.shell.emitted()) EXPECT_NE(e.event, "mivo-settings");
  ASSERT_TRUE(set_environment(a.handle, settings::Environment::Staging));
  EXPECT_EQ(settings::settings_snapshot(a.handle).environment, settings::Environment::Staging);
}

}  // namespace
}  // namespace mivo::app
