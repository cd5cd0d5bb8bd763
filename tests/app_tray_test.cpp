// The status-bar menu: golden models for the states it shows, the item's life
// cycle, and the click handlers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "app/actions.h"
#include "app/status.h"
#include "app/main_window.h"
#include "app/tray.h"
#include "app/web_urls.h"
#include "config/assets.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "support/shell_app.h"
#include "update/update_state.h"
#include "update/updater.h"

namespace mivo::app {
namespace {

using platform::MenuItem;

// One line per entry: "---" separator, "[x]"/"[ ]" check items, "> " submenu,
// "(off)" for a disabled entry; children indented by two spaces.
void render(const std::vector<MenuItem>& menu, std::ostringstream& out, int depth) {
  for (const auto& m : menu) {
    out << std::string(depth * 2, ' ');
    switch (m.kind) {
      case MenuItem::Kind::Separator: out << "---"; break;
      case MenuItem::Kind::Check: out << (m.checked ? "[x] " : "[ ] ") << m.id << " " << m.label; break;
      // The Environment and Help submenus have no id, so the id and its blank are left out for
      // them.
      case MenuItem::Kind::Submenu: out << "> " << (m.id.empty() ? "" : m.id + " ") << m.label; break;
      case MenuItem::Kind::Normal: out << m.id << " " << m.label; break;
    }
    if (!m.enabled) out << " (off)";
    out << "\n";
    if (m.kind == MenuItem::Kind::Submenu) render(m.children, out, depth + 1);
  }
}
std::string render(const std::vector<MenuItem>& menu) {
  std::ostringstream out;
  render(menu, out, 0);
  return out.str();
}

// Inputs for a menu with no session, failure or update, which each case then changes. The hosts
// are fixed here so that the golden texts do not depend on the ones a build carries.
TrayInputs base_inputs() {
  TrayInputs in;
  in.settings = settings::default_settings();
  in.ptt_key_label = "Right ⌥";
  in.production_host = "app.example.test";
  in.staging_host = "staging.example.test";
  return in;
}

// The tail starts with its own separator, so kHead + kTail is the whole menu when dictation and
// EMR are both off. Production is checked because it is the default environment.
const char* kTail =
    "---\n"
    "[ ] section-mode Section mode (S, O, A, P one at a time)\n"
    "clear-note Forget note now\n"
    "---\n"
    "> Environment\n"
    "  [x] env-production Production (app.example.test)\n"
    "  [ ] env-staging Staging, for testing (staging.example.test)\n"
    "settings Settings…\n"
    "> Help\n"
    "  diag-copy Copy diagnostics for MIVO support\n"
    "  diag-folder Open log folder\n"
    "---\n"
    "quit Quit MIVO Desktop\n";

const char* kHead =
    "open Open MIVO\t⌃⌥R\n"
    "new-visit New visit\n"
    "paste Paste latest note\t⌃⌥V\n";

// The language submenu with the account's language named on its first entry.
std::string languages(const std::string& account) {
  // Fits only cases that leave the dictation language at its default, "account", because the check
  // mark is fixed on that entry. The argument is the name in brackets, not a code: "spa" in the
  // session appears as "Spanish (Español)".
  return "> ptt-languages Dictation language\n"
         "  [x] ptt-lang:account Same as my MIVO account (" +
         account +
         ")\n"
         "  ---\n"
         "  [ ] ptt-lang:detect Auto-detect (switches between languages)\n"
         "  [ ] ptt-lang:eng English\n"
         "  [ ] ptt-lang:cmn Mandarin (普通话)\n"
         "  [ ] ptt-lang:por Portuguese (Português)\n"
         "  [ ] ptt-lang:spa Spanish (Español)\n"
         "  [ ] ptt-lang:fra French (Français)\n"
         "  [ ] ptt-lang:jap Japanese (日本語)\n";
}

const char* kSendEmr = "send-emr Send to EMR (beta)\t⌃⌥E\n";

const char* kAssist =
    "> EMR Assist\n"
    "  assist-learn Learn…\n"
    "  assist-run Run…\n"
    "  ---\n"
    "  assist-stop Stop\n";

// Switches on all three flags, which brings the dictation block into the menu. A session that only
// has an account, as in the EMR cases below, leaves it out.
dictation::PttSession session_with(std::vector<dictation::TemplateRef> templates,
                                   std::optional<std::string> account = std::nullopt) {
  dictation::PttSession s;
  s.known = s.signedIn = s.enabled = true;
  s.templates = std::move(templates);
  s.account = std::move(account);
  return s;
}

// The setup edits a fresh copy of the base inputs, and the expected text is the whole rendered
// menu, so an entry that is added, moved or reworded fails each case that shows it.
struct GoldenCase {
  const char* name;
  std::function<void(TrayInputs&)> setup;
  std::string expected;
};

class TrayGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(TrayGolden, MenuModel) {
  TrayInputs in = base_inputs();
  GetParam().setup(in);
  EXPECT_EQ(render(tray_menu_from(in)), GetParam().expected);
}

const std::string kEmrOff = std::string(kHead) + kTail;

INSTANTIATE_TEST_SUITE_P(
    Menus, TrayGolden,
    testing::Values(
        GoldenCase{"NoSessionNoDictationBlock", [](TrayInputs&) {}, kEmrOff},
        GoldenCase{"DictationOnEmrOff",
                   [](TrayInputs& in) {
                     // The current kind is the default one, whose choice is kept in
                     // lastTemplateId, so "r2" puts the mark on Knee MRI. The session names no
                     // language, and the account entry then reads English. There is no last
                     // result, so opening it is off.
                     in.session = session_with({{"r1", "Chest CT", "radiology"}, {"r2", "Knee MRI", "radiology"}});
                     in.settings.dictation.lastTemplateId = "r2";
                   },
                   std::string(kHead) +
                       "---\n"
                       "ptt-info Dictate: hold or tap Right ⌥ (off)\n"
                       "> ptt-templates Report template\n"
                       "  [ ] ptt-tpl:r1 Chest CT\n"
                       "  [x] ptt-tpl:r2 Knee MRI\n" +
                       languages("English") +
                       "ptt-box Show or hide the dictation bar\t⌃⌥H\n"
                       "ptt-open-last Open last report in MIVO (off)\n"
                       "ptt-guide Dictation set-up…\n"
                       "---\n" +
                       kTail},
        GoldenCase{"OnlyOtherKindStaleIdAccountLanguage",
                   [](TrayInputs& in) {
                     // The only template is of the other kind, so the menu says there are none and
                     // lists it under "Other templates".
                     in.session = session_with({{"r1", "Chest CT", "radiology"}});
                     in.session.language = "spa";
                     in.settings.dictation.kind = settings::DictationKind::Clinical;
                     // The mark follows the id kept for the clinical kind, and "gone" matches no
                     // template. That lastTemplateId names r1 does not matter, because it belongs
                     // to the other kind.
                     in.settings.dictation.lastClinicalTemplateId = "gone";
                     in.settings.dictation.lastTemplateId = "r1";
                     in.settings.dictation.mode = settings::DictationMode::Toggle;
                     in.has_last_result = true;
                     // A missing permission replaces the "Dictate" line with a hint, so the toggle
                     // mode set above is not seen in this menu.
                     in.missing_key_permission = "Input Monitoring";
                   },
                   std::string(kHead) +
                       "---\n"
                       "ptt-key-hint Dictation key off: allow Input Monitoring…\n"
                       "> ptt-templates Clinical template\n"
                       "  ptt-none No dictation templates yet (off)\n"
                       "  ---\n"
                       "  ptt-others Other templates (off)\n"
                       "  [ ] ptt-tpl:r1 Chest CT\n" +
                       languages("Spanish (Español)") +
                       "ptt-box Show or hide the dictation bar\t⌃⌥H\n"
                       "ptt-open-last Open last note in MIVO\n"
                       "ptt-guide Dictation set-up…\n"
                       "---\n" +
                       kTail},
        GoldenCase{"AccountWithoutApproval",
                   [](TrayInputs& in) {
                     in.settings.emr.enabled = true;
                     in.session.account = "acct-1";
                     // An approval counts only for the account it was given under. The one here
                     // belongs to "acct-2" while the session is "acct-1", so the menu says not
                     // chosen and there is nothing to forget.
                     in.settings.emr.approved = {{"acct-2", "app.other", "Other EMR", std::nullopt, false}};
                   },
                   std::string(kHead) + kSendEmr +
                       "emr-app EMR window: not chosen yet (off)\n"
                       "emr-change Choose EMR window…\n"
                       "emr-forget Forget EMR window (off)\n" +
                       kAssist + kTail},
        GoldenCase{"AccountWithApprovalAndHost",
                   [](TrayInputs& in) {
                     in.settings.emr.enabled = true;
                     in.session.account = "acct-1";
                     // With an approval for this account, the entry shows the app's name and host
                     // joined by a dot, "Choose" turns into "Change", and forgetting is possible.
                     in.settings.emr.approved = {{"acct-1", "com.browser", "Browser", "emr.example.org", true}};
                   },
                   std::string(kHead) + kSendEmr +
                       "emr-app EMR window: Browser · emr.example.org (off)\n"
                       "emr-change Change EMR window…\n"
                       "emr-forget Forget EMR window\n" +
                       kAssist + kTail},
        GoldenCase{"NoAccountIdBothDisabled",
                   [](TrayInputs& in) {
                     in.settings.emr.enabled = true;
                     // Without an account id in the session the approval cannot be matched, so
                     // choosing and forgetting are both off. With an id but no approval, as two
                     // cases above, choosing is still on.
                     in.settings.emr.approved = {{"acct-1", "com.emr", "EMR", std::nullopt, false}};
                   },
                   std::string(kHead) + kSendEmr +
                       "emr-app EMR window: not chosen yet (off)\n"
                       "emr-change Choose EMR window… (off)\n"
                       "emr-forget Forget EMR window (off)\n" +
                       kAssist + kTail},
        GoldenCase{"KeyNamesInWords",
                   [](TrayInputs& in) {
                     in.key_names = platform::KeyNames::Words;
                     // The key's label is an input and not worked out by the menu, so the case
                     // sets it to words itself; the other shortcuts are formatted from the
                     // settings according to key_names.
                     in.ptt_key_label = "Right Alt";
                     in.session = session_with({});
                     in.settings.dictation.mode = settings::DictationMode::Toggle;
                     in.settings.emr.enabled = true;
                     in.settings.emr.hotkey = "Control+Shift+E";
                   },
                   "open Open MIVO\tCtrl+Alt+R\n"
                   "new-visit New visit\n"
                   "paste Paste latest note\tCtrl+Alt+V\n"
                   "---\n"
                   "ptt-info Dictate: press Right Alt (off)\n"
                   "> ptt-templates Report template\n"
                   "  ptt-none No dictation templates yet (off)\n" +
                       languages("English") +
                       "ptt-box Show or hide the dictation bar\tCtrl+Alt+H\n"
                       "ptt-open-last Open last report in MIVO (off)\n"
                       "ptt-guide Dictation set-up…\n"
                       "---\n"
                       "send-emr Send to EMR (beta)\tCtrl+Shift+E\n"
                       "emr-app EMR window: not chosen yet (off)\n"
                       "emr-change Choose EMR window… (off)\n"
                       "emr-forget Forget EMR window (off)\n" +
                       kAssist + kTail},
        GoldenCase{"HotkeyFailureAndReadyUpdate",
                   [](TrayInputs& in) {
                     // Only the failure's title reaches the menu, at the very top with a retry
                     // entry; the detail text does not appear.
                     in.hotkey_failure = core::HotkeyFailure{"⌃⌥V is used by another app", "Probably another copy."};
                     in.update_version = "0.3.0";
                     in.settings.environment = settings::Environment::Staging;
                     in.settings.sectionMode = true;
                   },
                   "hotkeys-taken ⚠ ⌃⌥V is used by another app (off)\n"
                   "hotkeys-retry Retry hotkeys\n"
                   "---\n" +
                       std::string(kHead) +
                       "---\n"
                       "[x] section-mode Section mode (S, O, A, P one at a time)\n"
                       "clear-note Forget note now\n"
                       "---\n"
                       "> Environment\n"
                       "  [ ] env-production Production (app.example.test)\n"
                       "  [x] env-staging Staging, for testing (staging.example.test)\n"
                       "settings Settings…\n"
                       "> Help\n"
                       "  diag-copy Copy diagnostics for MIVO support\n"
                       "  diag-folder Open log folder\n"
                       "---\n"
                       "update-restart Restart to update to 0.3.0\n"
                       "---\n"
                       "quit Quit MIVO Desktop\n"}),
    [](const testing::TestParamInfo<GoldenCase>& i) { return std::string(i.param.name); });

TEST(TrayMenu, UnknownLanguageChecksNothing) {
  TrayInputs in = base_inputs();
  // The language submenu is part of the dictation block, so a session is needed to have one at
  // all.
  in.session = session_with({});
  in.settings.dictation.language = "xx";
  auto menu = tray_menu_from(in);
  // Points into menu, so it is not used after menu is assigned anew below.
  const MenuItem* langs = find_menu_item(menu, "ptt-languages");
  ASSERT_NE(langs, nullptr);
  // Not even the account entry may be checked: an unknown code is not treated as the default.
  for (const auto& m : langs->children) EXPECT_FALSE(m.checked) << m.id;
  in.settings.dictation.language = "fra";
  menu = tray_menu_from(in);
  EXPECT_TRUE(find_menu_item(menu, "ptt-lang:fra")->checked);
  EXPECT_FALSE(find_menu_item(menu, "ptt-lang:account")->checked);
}

TEST(TrayMenu, LanguageNames) {
  EXPECT_EQ(language_name("cmn"), "Mandarin (普通话)");
  // "account" is a setting but no language, and the codes are matched with their case, so both
  // give nothing.
  EXPECT_EQ(language_name("account"), std::nullopt);
  EXPECT_EQ(language_name("ENG"), std::nullopt);
}

// ---- the item in the shell

struct TrayApp : test::ShellApp {
  TrayApp() : ShellApp(true) {}
  platform::TrayModel shown() {
    auto t = shell.tray();
    // EXPECT lets the function go on and return an empty model; ASSERT would not compile in a
    // function that has a result.
    EXPECT_TRUE(t.has_value());
    return t.value_or(platform::TrayModel{});
  }
};

TEST(TrayItem, CreateShowsMenuAndTooltipAndChecksFollow) {
  TrayApp a;
  ASSERT_TRUE(create_tray(a.handle));
  auto t = a.shown();
  EXPECT_EQ(t.id, "mivo");
  EXPECT_EQ(t.tooltip, "MIVO Desktop");
  EXPECT_EQ(t.title, "");
  EXPECT_EQ(t.icon, "tray-mac.png");
  EXPECT_EQ(t.color_icon, "tray-color.png");
  EXPECT_FALSE(find_menu_item(t.menu, "section-mode")->checked);

  // The values come from the arguments: the stored settings still hold the defaults at this point,
  // yet the marks move to staging and section mode.
  update_menu_checks(a.handle, settings::Environment::Staging, true);
  t = a.shown();
  EXPECT_TRUE(find_menu_item(t.menu, "section-mode")->checked);
  EXPECT_TRUE(find_menu_item(t.menu, "env-staging")->checked);
  EXPECT_FALSE(find_menu_item(t.menu, "env-production")->checked);
}

// Both pictures the item names are carried in the application: 36 × 36 RGBA PNGs.
TEST(TrayItem, IconsAreEmbeddedRgbaPngsOf36Pixels) {
  for (const char* icon : {kTrayIcon, kTrayColorIcon}) {
    SCOPED_TRACE(icon);
    auto record = config::embedded_assets();
    const auto* entry = config::find_asset(record, std::string("/") + icon);
    ASSERT_NE(entry, nullptr);
    auto png = config::decompress_asset(entry->data);
    ASSERT_TRUE(png) << png.error();
    // The checks below read up to byte 25, the colour type: 8 bytes of signature, 4 of length, 4
    // of type, 8 of size, then depth and colour type make 26.
    ASSERT_GE(png->size(), 26u);
    // char may be signed, and a byte of 0x80 or more would then spoil the sum in be32; the cast
    // keeps it within 0 to 255.
    auto byte = [&](size_t i) { return static_cast<uint8_t>((*png)[i]); };
    // PNG stores numbers with the high byte first, so the bytes 0, 0, 0, 36 give 36.
    auto be32 = [&](size_t i) { return uint32_t(byte(i)) << 24 | uint32_t(byte(i + 1)) << 16 | byte(i + 2) << 8 | byte(i + 3); };
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png->substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), 36u);  // width
    EXPECT_EQ(be32(20), 36u);  // height
    EXPECT_EQ(byte(24), 8);    // bits per channel
    EXPECT_EQ(byte(25), 6);    // RGBA
  }
}

TEST(TrayItem, RebuildReadsTheRecordsAfresh) {
  TrayApp a;
  ASSERT_TRUE(create_tray(a.handle));
  EXPECT_EQ(find_menu_item(a.shown().menu, "ptt-box"), nullptr);
  // The rebuild below gets nothing but the handle, so it must take both this session and the
  // failure from the records.
  a.handle.state<dictation::PttState>().session.set(session_with({{"c1", "SOAP", "clinical"}}));
  a.state().hotkey_failure.set(core::HotkeyFailure{"⌃⌥R is used by another app", ""});
  rebuild_tray_menu(a.handle);
  auto menu = a.shown().menu;
  EXPECT_NE(find_menu_item(menu, "ptt-box"), nullptr);
  EXPECT_NE(find_menu_item(menu, "ptt-tpl:c1"), nullptr);
  EXPECT_EQ(menu.front().label, "⚠ ⌃⌥R is used by another app");
}

TEST(TrayItem, RebuildWithoutItemShowsNothing) {
  TrayApp a;
  // Neither call may create the item as a side effect; creating it is left to create_tray.
  rebuild_tray_menu(a.handle);
  update_menu_checks(a.handle, settings::Environment::Production, false);
  EXPECT_FALSE(a.shell.tray().has_value());
}

// ---- clicks

TEST(TrayClicks, SameLanguageWritesNothingNewLanguageApplies) {
  TrayApp a;
  ASSERT_TRUE(create_tray(a.handle));
  a.shell.clear_records();
  // "account" is the stored value already, so the click ends without a write, a log line or an
  // event. The records were cleared above so that events from creating the item do not count.
  on_menu_event(a.handle, "ptt-lang:account");
  EXPECT_FALSE(a.logged("dictation language set (account)"));
  EXPECT_TRUE(a.shell.emitted().empty());

  on_menu_event(a.handle, "ptt-lang:eng");
  EXPECT_TRUE(a.logged("dictation language set (chosen)"));
  EXPECT_EQ(settings::settings_snapshot(a.handle).dictation.language, "eng");
  on_menu_event(a.handle, "ptt-lang:account");
  EXPECT_TRUE(a.logged("dictation language set (account)"));
  EXPECT_EQ(settings::settings_snapshot(a.handle).dictation.language, "account");
}

TEST(TrayClicks, SectionModeAndEnvironment) {
  TrayApp a;
  // This entry flips the stored value on each click, while the environment entries set a fixed
  // one.
  on_menu_event(a.handle, "section-mode");
  EXPECT_TRUE(settings::settings_snapshot(a.handle).sectionMode);
  on_menu_event(a.handle, "section-mode");
  EXPECT_FALSE(settings::settings_snapshot(a.handle).sectionMode);
  on_menu_event(a.handle, "env-staging");
  EXPECT_EQ(settings::settings_snapshot(a.handle).environment, settings::Environment::Staging);
  on_menu_event(a.handle, "env-production");
  EXPECT_EQ(settings::settings_snapshot(a.handle).environment, settings::Environment::Production);
}

TEST(TrayClicks, ClearNoteForgetsEverything) {
  TrayApp a;
  // Texts, time and section index are filled in, so that the empty fields and the zero below come
  // from the click.
  a.state().note.set(core::NoteStore{"note", "<p>note</p>", "note", platform::MonoTime{5}, 3, false});
  on_menu_event(a.handle, "clear-note");
  const core::NoteStore n = a.state().note.get();
  EXPECT_FALSE(n.text || n.html || n.clipboard_text || n.stored_at || n.from_clipboard);
  EXPECT_EQ(n.section_index, 0u);
  EXPECT_TRUE(a.logged("status: Note forgotten"));
}

TEST(TrayClicks, ForgetApprovedAppDropsOnlyTheAccountsEntry) {
  auto s = settings::default_settings();
  s.emr.enabled = true;
  s.emr.approved = {{"acct-1", "a", "A", std::nullopt, false}, {"acct-2", "b", "B", std::nullopt, false}};
  test::ShellApp a(true, s);
  // The session's account decides whose entry goes: "acct-1" is dropped, "acct-2" stays.
  a.handle.state<dictation::PttState>().session.set(session_with({}, "acct-1"));
  on_menu_event(a.handle, "emr-forget");
  auto approved = settings::settings_snapshot(a.handle).emr.approved;
  ASSERT_EQ(approved.size(), 1u);
  EXPECT_EQ(approved[0].account, "acct-2");
  EXPECT_TRUE(a.logged("emr: approved app forgotten"));
  EXPECT_TRUE(a.logged("status: EMR window forgotten · the next send asks again"));

  // Nothing is left for "acct-1" at this point; the change entry still runs and logs its own line.
  on_menu_event(a.handle, "emr-change");
  EXPECT_TRUE(a.logged("emr: approved app cleared (change)"));
}

TEST(TrayClicks, QuitEndsWithZeroAndUnknownIdsDoNothing) {
  TrayApp a;
  // Ids are compared exactly, so a different case or a trailing blank is not quit. The first three
  // are real entries that only inform.
  for (const char* id : {"emr-app", "ptt-info", "hotkeys-taken", "", "QUIT", "quit "}) on_menu_event(a.handle, id);
  EXPECT_FALSE(a.shell.quit_code().has_value());
  on_menu_event(a.handle, "quit");
  EXPECT_EQ(a.shell.quit_code(), 0);
  EXPECT_TRUE(a.logged("quit (menu)"));
}

TEST(TrayClicks, TheSessionsEndRequestsQuitAsTheMenuDoes) {
  for (const char* signal : {"SIGTERM", "SIGINT"}) {
    SCOPED_TRACE(signal);
    TrayApp a;
    // The signal's name is handed on as the reason, which quit_app puts in brackets in the log,
    // where a click on the entry gives "menu".
    a.shell.set_end_request_handler([&](const std::string& s) { quit_app(a.handle, s); });
    a.shell.request_end(signal);
    EXPECT_EQ(a.shell.quit_code(), 0);
    EXPECT_TRUE(a.logged(std::string("quit (") + signal + ")"));
  }
}

// Each click reaches its own action: the check holds only for that action.
TEST(TrayClicks, EachActionEntryRunsItsAction) {
  const std::string start_url = "https://app.example.test/visits/7";
  // prepare and done are plain function pointers, so their lambdas capture nothing and get the
  // start address as an argument.
  struct Case {
    const char* id;
    void (*prepare)(TrayApp&, const std::string& start_url);
    bool (*done)(TrayApp&, const std::string& start_url);
  };
  auto hidden_main = [](TrayApp& a, const std::string& url) {
    platform::WindowOptions o;
    o.label = "main";
    o.url = url;
    o.visible = false;
    ASSERT_TRUE(a.shell.create_window(o));
  };
  const Case cases[] = {
      {"open", hidden_main,
       [](TrayApp& a, const std::string& url) {
         auto w = a.shell.window("main");
         return w && w->visible && w->url == url;
       }},
      {"new-visit", hidden_main,
       [](TrayApp& a, const std::string&) {
         auto w = a.shell.window("main");
         // New visit reuses the same window but sends it elsewhere, which sets it apart from open,
         // where the address stays.
         return w && w->visible && w->url == status_page_url(true, web_app_url(true, true), std::nullopt);
       }},
      {"paste", [](TrayApp&, const std::string&) {},
       [](TrayApp& a, const std::string&) { return a.logged("status: Copy a note in MIVO first"); }},
      {"send-emr", [](TrayApp&, const std::string&) {},
       [](TrayApp& a, const std::string&) { return a.logged("status: Turn on Send to EMR (beta) in Settings"); }},
      {"hotkeys-retry", [](TrayApp& a, const std::string&) { a.shell.unregister_all_shortcuts(); },
       [](TrayApp& a, const std::string&) {
         // The shortcuts were all removed beforehand, so they can be registered here only if the
         // click did it.
         return a.shell.is_shortcut_registered("Control+Alt+R") && a.shell.is_shortcut_registered("Control+Alt+V");
       }},
      {"update-restart",
       [](TrayApp& a, const std::string&) {
         // Installing stops at the missing update channel; nothing is replaced or restarted.
         update::set_install_seams({.target = update::InstallTarget{a.home / "installed", "mivo-desktop", {}},
                                    .restart = [](const std::filesystem::path&, const std::vector<std::string>&) {
                                      // Reaching a restart would mean the install went on past the
                                      // missing channel, so it counts as a failure.
                                      ADD_FAILURE() << "restarted";
                                    },
                                    .endpoint = "",
                                    .public_key = {}});
         a.handle.state<update::UpdateState>().downloaded.set(update::DownloadedUpdate{{"0.3.0", "", "", "", ""}, {}});
       },
       [](TrayApp& a, const std::string&) {
         // Both must hold: the log line shows that the install began, and the empty record shows
         // that the download was taken out.
         return a.logged("update: installing 0.3.0") &&
                !a.handle.state<update::UpdateState>().downloaded.get().has_value();
       }},
  };
  for (const auto& c : cases) {
    TrayApp a;
    ASSERT_TRUE(create_tray(a.handle));
    c.prepare(a, start_url);
    a.shell.set_menu_handler([&](const std::string& id) { on_menu_event(a.handle, id); });
    a.shell.fire_menu(c.id);
    bool done = false;
    // An action may finish on another thread, so the result is polled for up to 400 × 5 ms, two
    // seconds, and the loop ends as soon as it holds.
    for (int i = 0; i < 400 && !(done = c.done(a, start_url)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done) << c.id;
    // The seams are set for the process and outlive the app, so they are put back before the next
    // case.
    update::set_install_seams({});
  }
}

TEST(TrayClicks, SettingsOpensTheSettingsWindow) {
  TrayApp a;
  a.shell.set_menu_handler([&](const std::string& id) { on_menu_event(a.handle, id); });
  a.shell.fire_menu("settings");
  for (int i = 0; i < 200 && !a.shell.window("settings"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto w = a.shell.window("settings");
  ASSERT_TRUE(w.has_value());
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(w->options.title, "MIVO Desktop Settings");
  // The page names the build's own service hosts.
  EXPECT_THAT(w->options.init_scripts, testing::Contains(local_hosts_script()));
}

// The clipboard can keep its writer waiting for seconds: the menu's thread hands
// the copy to a worker and goes back to its loop.
TEST(TrayClicks, CopyDiagnosticsCopiesOnAWorkerNotTheMainThread) {
  TrayApp a;
  a.shell.set_menu_handler([&](const std::string& id) { on_menu_event(a.handle, id); });
  a.shell.fire_menu("diag-copy");
  // Waits up to five seconds for the workers to end, so that the log line and the opener are there
  // to read.
  for (int i = 0; i < 1000 && platform::running_threads() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(a.logged("diagnostics copied"));
  auto opener = a.desktop.pasteboard_opener();
  ASSERT_TRUE(opener.has_value());
  std::promise<std::thread::id> main_thread;
  // The main thread's id can only be read on that thread, so the shell runs a small job there and
  // the promise brings the id back.
  ASSERT_TRUE(a.shell.run_on_main([&] { main_thread.set_value(std::this_thread::get_id()); }));
  EXPECT_NE(*opener, main_thread.get_future().get());
}

}  // namespace
}  // namespace mivo::app
