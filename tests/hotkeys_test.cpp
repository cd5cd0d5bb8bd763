/*
 * Exercises hotkeys from their text form to their effect on the tray and the main window.
 * Registration refuses bad or clashing settings before it touches the live shortcuts, and a
 * shortcut held by another program is recorded as a failure instead. Each pass also schedules a
 * delayed check, which sleeps on the simulated clock, then stores the failure in the application
 * state, updates the tray menu and writes a log line. The check finishes outside the test's own
 * flow, so tests wait for the sleeper, advance the clock and then poll for the result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/app_state.h"
#include "app/tray.h"
#include "config/context.h"
#include "hotkey/hotkeys.h"
#include "settings/settings.h"
#include "support/shell_app.h"
#include "support/sim_app.h"

using namespace mivo;
using namespace mivo::hotkey;
using namespace std::chrono_literals;

TEST(HotkeyText, DisplayInTheDesktopsKeyNames) {
  struct Case {
    const char* name;
    const char* accelerator;
    const char* symbols;
    const char* words;
  };
  // CmdOrCtrl follows the desktop, giving the command sign in symbols and Ctrl in words, while
  // Command becomes Super in words. Modifiers are read in any letter case, but the "Key" prefix is
  // not: "KeyP" is shown as P and "keyv" stays as it is.
  const Case cases[] = {
      {"control_alt", "Control+Alt+V", "\u2303\u2325V", "Ctrl+Alt+V"},
      {"paste_chord", "CmdOrCtrl+V", "\u2318V", "Ctrl+V"},
      {"command_is_super", "Command+Shift+KeyP", "\u2318\u21e7P", "Super+Shift+P"},
      {"option_digit", "Option+Digit1", "\u23251", "Alt+1"},
      {"lower_case_modifiers", "ctrl+shift+meta+F5", "\u2303\u21e7\u2318F5", "Ctrl+Shift+Super+F5"},
      {"function_key_alone", "F5", "F5", "F5"},
      {"prefix_needs_its_case", "keyv", "keyv", "keyv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortcut_display_text(c.accelerator, platform::KeyNames::Symbols), c.symbols);
    EXPECT_EQ(shortcut_display_text(c.accelerator, platform::KeyNames::Words), c.words);
  }
}

TEST(HotkeyParse, EqualityIgnoresOrderAndSpelling) {
  // Parsed values are compared and not the texts, so the order of the modifiers, "ctrl" for
  // "Control" and "KeyV" for "V" make no difference.
  EXPECT_EQ(parse_hotkey("Control+Alt+V").value(), parse_hotkey("alt+ctrl+KeyV").value());
  EXPECT_NE(parse_hotkey("Control+Alt+V").value(), parse_hotkey("Control+Shift+V").value());
  // A hotkey needs exactly one known key as well as well-formed parts: the list covers empty text,
  // a missing key, modifiers alone, an unknown name, two keys and an empty part between plus
  // signs.
  for (const char* bad : {"", "Control+", "Control+Alt", "Control+Nope", "V+W", "Control++V"})
    EXPECT_FALSE(parse_hotkey(bad).has_value()) << bad;
}

struct ValidationCase {
  const char* name;
  const char* open;
  const char* paste;
  bool emr;
  const char* emr_key;
  const char* error;  // nullptr: accepted
};

class RegisterValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(RegisterValidation, RefusedBeforeAnythingChanges) {
  auto& c = GetParam();
  test::SimApp sim;
  sim.handle.manage(std::make_unique<core::AppState>(sim.home / "s.json", settings::default_settings()));
  // The defaults are registered first so that there are live shortcuts to lose. The checks at the
  // end then show that a refused change left them in place.
  ASSERT_TRUE(register_hotkeys(sim.handle, settings::default_settings()));
  auto s = settings::default_settings();
  s.hotkeys.open = c.open;
  s.hotkeys.paste = c.paste;
  s.emr.enabled = c.emr;
  s.emr.hotkey = c.emr_key;
  auto r = register_hotkeys(sim.handle, s);
  if (!c.error) {
    EXPECT_TRUE(r.has_value());
    return;
  }
  ASSERT_FALSE(r.has_value());
  // Only the start is compared, because the messages for an unreadable hotkey go on with the
  // parser's reason after the colon.
  EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  // The old hotkeys keep working.
  EXPECT_TRUE(sim.shell.is_shortcut_registered("Control+Alt+R"));
  EXPECT_TRUE(sim.shell.is_shortcut_registered("Control+Alt+V"));
}

// The first case writes the same keys in another order, so the clash is found on parsed values.
// The last gives Send to EMR the paste hotkey and is accepted, since a disabled feature's key is
// not checked. The names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterValidation,
    ::testing::Values(
        ValidationCase{"paste_same_as_open", "Control+Alt+R", "Alt+Control+R", false, "", "The two hotkeys must be different."},
        ValidationCase{"bad_open", "Control+Bogus", "Control+Alt+V", false, "", "Open hotkey \"Control+Bogus\": "},
        ValidationCase{"bad_paste", "Control+Alt+R", "", false, "", "Paste hotkey \"\": "},
        ValidationCase{"emr_equals_paste", "Control+Alt+R", "Control+Alt+V", true, "Control+Alt+V",
                       "The Send to EMR hotkey must differ from the others."},
        ValidationCase{"emr_unparsable", "Control+Alt+R", "Control+Alt+V", true, "E+",
                       "Send to EMR hotkey \"E+\": "},
        ValidationCase{"emr_off_ignores_its_key", "Control+Alt+R", "Control+Alt+V", false, "Control+Alt+V", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HotkeyFailureTexts, ListsAndCap) {
  using K = ShortcutKind;
  std::vector<ShortcutFailure> three = {
      {"Control+Alt+R", "taken", K::Open}, {"Control+Alt+V", "taken", K::Paste}, {"Control+Alt+E", "taken", K::SendToEmr}};
  auto [title, detail] = hotkey_failure_texts(three, std::nullopt, platform::KeyNames::Symbols);
  EXPECT_EQ(title, "\u2303\u2325R, \u2303\u2325V and \u2303\u2325E are used by another app");
  EXPECT_EQ(hotkey_failure_texts(three, std::nullopt, platform::KeyNames::Words).first,
            "Ctrl+Alt+R, Ctrl+Alt+V and Ctrl+Alt+E are used by another app");
  EXPECT_EQ(detail, "Probably another copy of MIVO Desktop. Quit it from its tray icon, then choose Retry.");
  // A single failure changes the verb to "is". A known name for the other copy replaces "Probably
  // another copy" with a definite statement.
  auto one = hotkey_failure_texts({three[1]}, std::string("MIVO Desktop Staging"), platform::KeyNames::Symbols);
  EXPECT_EQ(one.first, "\u2303\u2325V is used by another app");
  EXPECT_EQ(one.second, "MIVO Desktop Staging is also running and has it. Quit it from its tray icon, then choose Retry.");
  // Five long names exceed what the title may hold. The whole list then gives way to a general
  // sentence and is not cut in the middle of a name.
  std::vector<ShortcutFailure> long_names(5, {"Control+Alt+Shift+Super+BracketLeft", "taken", K::Open});
  EXPECT_EQ(hotkey_failure_texts(long_names, std::nullopt, platform::KeyNames::Words).first,
            "Some hotkeys are used by another app");
}

TEST(HotkeyCheck, ToldOnceAndSuperseded) {
  test::SimApp sim(/*auto_advance=*/false);
  sim.handle.manage(std::make_unique<core::AppState>(sim.home / "s.json", settings::default_settings()));
  auto& state = core::app_state(sim.handle);
  sim.shell.hold_shortcut_elsewhere("Control+Alt+V");
  // Registration succeeds even though one shortcut is held elsewhere; that shortcut shows up in
  // failed_hotkeys instead. The shortcut must be held before this call for the failure to occur.
  ASSERT_TRUE(register_hotkeys(sim.handle, settings::default_settings()));  // schedules check 1
  ASSERT_EQ(failed_hotkeys().size(), 1u);
  ASSERT_TRUE(sim.clock.await_sleepers(1));
  schedule_hotkey_check(sim.handle, false);  // check 2 supersedes check 1
  ASSERT_TRUE(sim.clock.await_sleepers(2));
  // Wakes both sleeping checks at once, so the superseded one also gets its chance to report.
  sim.clock.advance(2500ms);
  // A check stops sleeping before it has stored its result, so the first loop waits for both to
  // wake and the second for the record. Each gives up after 500 rounds and leaves the failure to
  // the expectations below.
  for (int i = 0; i < 500 && sim.clock.sleepers() > 0; ++i) std::this_thread::sleep_for(1ms);
  for (int i = 0; i < 500 && state.hotkeys_last_told.get().empty(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(state.hotkeys_last_told.get(), std::vector<std::string>{"Control+Alt+V"});
  ASSERT_TRUE(state.hotkey_failure.get());
  EXPECT_EQ(state.hotkey_failure.get()->title, "\u2303\u2325V is used by another app");
}

namespace {

// Polls for about three seconds of real time and asks once more after the last sleep. The
// condition is called many times, so it must be harmless to repeat.
template <class F>
bool eventually(F f) {
  for (int i = 0; i < 3000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return f();
}

// Runs one registration pass and wakes its delayed check; the check's last step
// is its log line.
void register_and_check(test::ShellApp& a, const std::function<bool()>& logged) {
  ASSERT_TRUE(register_hotkeys(a.handle, settings::default_settings()));
  ASSERT_TRUE(a.clock.await_sleepers(1));
  a.clock.advance(2500ms);
  ASSERT_TRUE(eventually(logged));
}

}  // namespace

TEST(HotkeyCheckWiring, FailureRecordRebuildsTheMenuAndNamesTheOtherCopy) {
  test::ShellApp a(/*auto_advance=*/false);
  ASSERT_TRUE(app::create_tray(a.handle));
  // The other copy is recognised by its identifier, the sibling of this build's own, which is what
  // lets the text below name it.
  a.desktop.add_app({9001, "MIVO Desktop Staging", config::sibling_identifier(config::kIdentifier), "mivo"});
  a.shell.hold_shortcut_elsewhere("Control+Alt+V");
  register_and_check(a, [&] {
    for (const auto& l : a.log_lines())
      if (l.starts_with("hotkeys: \u2303\u2325V is used by another app. ")) return true;
    return false;
  });

  auto tray = *a.shell.tray();
  EXPECT_EQ(tray.menu.front().id, "hotkeys-taken");
  EXPECT_EQ(tray.menu.front().label, "\u26a0 \u2303\u2325V is used by another app");
  EXPECT_EQ(tray.tooltip, "MIVO Desktop: \u2303\u2325V is used by another app");
  ASSERT_TRUE(a.state().hotkey_failure.get());
  // Which copy counts as the sibling depends on the identifier this build was configured with, so
  // the expected name is derived from it.
  EXPECT_EQ(a.state().hotkey_failure.get()->detail,
            std::string(config::sibling_identifier(config::kIdentifier)).find("staging") != std::string::npos
                ? "MIVO Desktop Staging is also running and has it. Quit it from its tray icon, then choose Retry."
                : "MIVO Desktop is also running and has it. Quit it from its tray icon, then choose Retry.");
  EXPECT_TRUE(a.logged("hotkeys: " + a.state().hotkey_failure.get()->title + ". " +
                       a.state().hotkey_failure.get()->detail));
}

TEST(HotkeyCheckWiring, ConflictGoneClearsTheMenuWarning) {
  test::ShellApp a(/*auto_advance=*/false);
  // The state of an earlier failed check is put in place before the tray is created, so that the
  // first menu already has the warning that the check must remove.
  a.state().hotkey_failure.set(core::HotkeyFailure{"\u2303\u2325V is used by another app", "d"});
  a.state().hotkeys_last_told.set({"Control+Alt+V"});
  ASSERT_TRUE(app::create_tray(a.handle));
  ASSERT_EQ(a.shell.tray()->menu.front().id, "hotkeys-taken");
  register_and_check(a, [&] { return a.logged("hotkeys: all registered"); });

  EXPECT_NE(a.shell.tray()->menu.front().id, "hotkeys-taken");
  EXPECT_FALSE(a.state().hotkey_failure.get());
}

TEST(OpenHotkey, ShowsHidesOrCreatesTheMainWindow) {
  test::ShellApp a;
  // No window yet: one is created.
  on_global_shortcut(a.handle, "Control+Alt+R", platform::ShortcutState::Pressed);
  // The window is created asynchronously. Waiting for the flag to clear as well keeps the next key
  // press from arriving while creation is still under way.
  ASSERT_TRUE(eventually([&] { return a.shell.has_window("main") && !a.state().main_window_creating.load(); }));

  // Focused: hidden, and the Dock rule follows.
  ASSERT_TRUE(a.shell.show("main"));
  // The press hides the window only when it has the focus, so both the showing and the focusing
  // are needed to reach that branch.
  ASSERT_TRUE(a.shell.focus("main"));
  on_global_shortcut(a.handle, "Control+Alt+R", platform::ShortcutState::Pressed);
  EXPECT_FALSE(a.shell.window("main")->visible);
  EXPECT_EQ(a.shell.activation_policy(), platform::ActivationPolicy::Accessory);

  // A release does nothing; hidden and not focused: shown and focused again.
  on_global_shortcut(a.handle, "Control+Alt+R", platform::ShortcutState::Released);
  EXPECT_FALSE(a.shell.window("main")->visible);
  // The same hotkey in another spelling must still match the configured "Control+Alt+R".
  on_global_shortcut(a.handle, "Alt+Control+KeyR", platform::ShortcutState::Pressed);
  EXPECT_TRUE(a.shell.window("main")->visible);
  EXPECT_TRUE(a.shell.window("main")->focused);
  EXPECT_EQ(a.shell.activation_policy(), platform::ActivationPolicy::Regular);
}
