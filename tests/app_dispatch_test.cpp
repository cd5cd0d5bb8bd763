// The page-command dispatcher: name matching, argument reading, window checks.
#include <gtest/gtest.h>

#include "app/dispatch.h"

#include <algorithm>
#include <memory>

#include "app/windows.h"
#include "assist/assist_state.h"
#include "core/pending_replies.h"
#include "emr/emr_state.h"
#include "support/shell_app.h"

namespace mivo::app {
namespace {

using platform::Json;

const std::vector<std::string> kCommands = {
    "ui_log",        "get_state",       "open_mivo",        "ptt_event",      "emr_event",
    "hud_action",    "emr_action",      "page_loaded",      "receive_note",   "open_sign_in",
    "assist_event",  "save_settings",   "get_ptt_state",    "get_emr_state",  "assist_action",
    "set_environment", "open_in_browser", "get_assist_state", "request_accessibility",
    "receive_assist_values", "open_accessibility_settings"};

TEST(DispatchNames, EveryCommandMatchesAndOneWrongByteDoesNot) {
  for (const auto& name : kCommands) {
    EXPECT_TRUE(is_page_command(name)) << name;
    // Each position gets its own wrong byte, so a matcher that looked only at the length, a prefix
    // or a few bytes would fail. "ui_log" gives six wrong names, beginning with "Ui_log" and
    // "uI_log".
    for (size_t i = 0; i < name.size(); ++i) {
      std::string wrong = name;
      wrong[i] = static_cast<char>(wrong[i] ^ 0x20);  // flips case, '_' becomes DEL
      EXPECT_FALSE(is_page_command(wrong)) << wrong;
    }
    // The name must match as a whole: "ui_log" becomes "ui_logx" with a byte too many and "i_log"
    // with the first one gone.
    EXPECT_FALSE(is_page_command(name + "x")) << name;
    EXPECT_FALSE(is_page_command(name.substr(1))) << name;
  }
  EXPECT_FALSE(is_page_command(""));
  EXPECT_FALSE(is_page_command("plugin:event|listen"));
}

// Installs the dispatcher as the shell's command handler, then creates the windows that the tests
// call from, so that invoke() takes the route of a page's call. The windows stay hidden because
// only their labels count here.
struct DispatchApp : test::ShellApp {
  DispatchApp() : ShellApp(true) {
    install_command_handler(handle);
    // These labels are the same six as in kWindows below. The loops there call invoke() from each
    // of them, so a label added to one list belongs in the other too.
    for (const char* label : {"main", "settings", "dictation-guide", "ptt-hud", "emr-review", "emr-assist"}) {
      platform::WindowOptions o;
      o.label = label;
      o.url = "index.html";
      o.visible = false;
      (void)shell.create_window(o);
    }
  }
};

TEST(Dispatch, UnknownNameGetsTheShellsAnswer) {
  DispatchApp a;
  auto r = a.shell.invoke("settings", "get_statE");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Command get_statE not found");
}

// One call that must fail while its arguments are read. The name becomes the last part of the
// test's name, so gtest needs it to be unique within the list and made of letters and digits.
struct ArgCase {
  const char* name;
  const char* window;
  const char* command;
  Json args;
  std::string error;
};

class DispatchArgs : public testing::TestWithParam<ArgCase> {};

// Each case builds its own app, so nothing carries over. The text streamed after ASSERT_FALSE is
// evaluated only on failure, which is the one case in which r holds a value that *r may read.
TEST_P(DispatchArgs, RejectsWithTheArgumentError) {
  DispatchApp a;
  const auto& c = GetParam();
  auto r = a.shell.invoke(c.window, c.command, c.args);
  ASSERT_FALSE(r) << platform::to_text(*r);
  EXPECT_EQ(r.error(), c.error);
}

// An absent key and a key of the wrong type give different texts, and null counts as a wrong type,
// not as absent. receive_note with {"html": 3} reports the missing text before the bad html. From
// settings, with viaClipboard absent, it reports the argument although that window is refused
// later, which fixes the order: arguments first, window second. The status must fit 16 unsigned
// bits, so 70000 fails against a top value of 65535, and 200.5 fails for its fraction.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchArgs,
    testing::Values(
        ArgCase{"UiLogMissing", "settings", "ui_log", Json::object(),
                "invalid args `message` for command `ui_log`: command ui_log missing required key message"},
        ArgCase{"UiLogNotText", "settings", "ui_log", Json{{"message", 5}},
                "invalid args `message` for command `ui_log`: invalid type, expected a string"},
        ArgCase{"OpenMivoNullIsMissingType", "settings", "open_mivo", Json{{"newVisit", nullptr}},
                "invalid args `newVisit` for command `open_mivo`: invalid type, expected a boolean"},
        ArgCase{"EventMissing", "main", "ptt_event", Json::object(),
                "invalid args `event` for command `ptt_event`: command ptt_event missing required key event"},
        ArgCase{"HudValueNotText", "ptt-hud", "hud_action", Json{{"action", "x"}, {"value", 1}},
                "invalid args `value` for command `hud_action`: invalid type, expected a string"},
        ArgCase{"FirstMissingWinsInTableOrder", "main", "receive_note", Json{{"html", 3}},
                "invalid args `text` for command `receive_note`: command receive_note missing required key text"},
        ArgCase{"ArgumentsBeforeTheWindowCheck", "settings", "receive_note", Json{{"text", "n"}},
                "invalid args `viaClipboard` for command `receive_note`: command receive_note missing required key "
                "viaClipboard"},
        ArgCase{"StatusOutOfRange", "main", "page_loaded", Json{{"status", 70000}},
                "invalid args `status` for command `page_loaded`: invalid type, expected an unsigned 16-bit integer"},
        ArgCase{"StatusNotInteger", "main", "page_loaded", Json{{"status", 200.5}},
                "invalid args `status` for command `page_loaded`: invalid type, expected an unsigned 16-bit integer"},
        ArgCase{"EnvironmentUnknown", "main", "set_environment", Json{{"environment", "Production"}},
                "invalid args `environment` for command `set_environment`: invalid type, expected \"production\" or "
                "\"staging\""},
        ArgCase{"ValuesNotObject", "main", "receive_assist_values", Json{{"flow", "f"}, {"values", Json::array()}},
                "invalid args `values` for command `receive_assist_values`: invalid type, expected an object of strings"},
        ArgCase{"ContextWrongShape", "main", "receive_assist_values",
                Json{{"flow", "f"}, {"values", Json::object()}, {"context", Json{{"visitId", 7}}}},
                "invalid args `context` for command `receive_assist_values`: invalid type, expected a visit context "
                "{visitId, patient}"}),
    [](const testing::TestParamInfo<ArgCase>& i) { return std::string(i.param.name); });

TEST(Dispatch, SettingsThatDoNotReadAreRejected) {
  DispatchApp a;
  auto r = a.shell.invoke("settings", "save_settings", Json{{"settings", Json{{"sectionMode", "yes"}}}});
  ASSERT_FALSE(r);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test,
  // and whatever follows "invalid type" is left open.
  EXPECT_EQ(r.error().rfind("invalid args `settings` for command `save_settings`: invalid type", 0), 0u) << r.error();
  EXPECT_EQ(a.state().settings.get(), settings::default_settings());
}

struct WindowCase {
  const char* name;
  const char* window;
  const char* command;
  Json args;
  std::optional<std::string> refusal;  // none: answered null
};

class DispatchWindows : public testing::TestWithParam<WindowCase> {};

// A window that the command does not serve gets one of two answers: a silent null, or the error
// "not allowed". A page that gets null cannot tell from it that nothing was done.
TEST_P(DispatchWindows, WrongWindowAnswers) {
  DispatchApp a;
  const auto& c = GetParam();
  auto r = a.shell.invoke(c.window, c.command, c.args);
  if (c.refusal) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *c.refusal);
  } else {
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
  }
}

// Arguments are read before the window is checked, so each case must pass readable ones or it
// would get an argument error instead. For the event commands null, an empty object and 1 all
// pass, as only the key itself has to be there.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchWindows,
    testing::Values(
        WindowCase{"HudActionFromReviewCard", "emr-review", "hud_action", Json{{"action", "openReport"}}, {}},
        WindowCase{"EmrActionFromAssistCard", "emr-assist", "emr_action", Json{{"action", "close"}}, {}},
        WindowCase{"AssistActionFromReviewCard", "emr-review", "assist_action", Json{{"action", "stop"}}, {}},
        WindowCase{"PttEventFromSettings", "settings", "ptt_event", Json{{"event", nullptr}}, {}},
        WindowCase{"EmrEventFromBar", "ptt-hud", "emr_event", Json{{"event", Json::object()}}, {}},
        WindowCase{"AssistEventFromGuide", "dictation-guide", "assist_event", Json{{"event", 1}}, {}},
        WindowCase{"PageLoadedFromSettings", "settings", "page_loaded", Json{{"status", 200}}, {}},
        WindowCase{"ReceiveNoteFromSettings", "settings", "receive_note",
                   Json{{"text", "S: well"}, {"viaClipboard", true}}, std::string("not allowed")},
        WindowCase{"AssistValuesFromBar", "ptt-hud", "receive_assist_values",
                   Json{{"flow", "f"}, {"values", Json{{"a", "b"}}}}, std::string("not allowed")}),
    [](const testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.name); });

const std::vector<std::string> kWindows = {"main", "settings", "dictation-guide", "ptt-hud", "emr-review",
                                           "emr-assist"};

TEST(DispatchWindows, EachCommandActsForItsOwnWindowsOnly) {
  struct Case {
    const char* command;
    std::vector<std::string> acts_for;  // empty: every window
  };
  const Case cases[] = {
      {"ptt_event", {"main"}},
      {"emr_event", {"main"}},
      {"hud_action", {"dictation-guide", "settings", "ptt-hud"}},
      {"emr_action", {"emr-review"}},
      {"page_loaded", {"main"}},
      {"receive_note", {"main"}},
      {"assist_event", {"main"}},
      {"assist_action", {"emr-assist"}},
      {"receive_assist_values", {"main"}},
      {"ui_log", {}},
      {"get_state", {}},
      {"open_mivo", {}},
      {"save_settings", {}},
      {"open_sign_in", {}},
      {"set_environment", {}},
      {"open_in_browser", {}},
  };
  for (const auto& c : cases) {
    for (const auto& w : kWindows) {
      bool acts = c.acts_for.empty() || std::find(c.acts_for.begin(), c.acts_for.end(), w) != c.acts_for.end();
      EXPECT_EQ(command_acts_for(c.command, w), acts) << c.command << " from " << w;
    }
    // "popup-1" is in none of the lists. Commands without a window list still act for it and the
    // others do not, so the expected answer is just whether the list is empty.
    EXPECT_EQ(command_acts_for(c.command, "popup-1"), c.acts_for.empty()) << c.command;
  }
}

// Replies reach a waiting request only from the web app's window.
TEST(DispatchWindows, BridgeRepliesAreRoutedOnlyFromMain) {
  // Lambdas without captures convert to plain function pointers, so each row can name the state
  // whose bridge its event must reach.
  struct Case {
    const char* command;
    core::PendingReplies& (*bridge)(core::Handle&);
  };
  const Case cases[] = {
      {"emr_event", [](core::Handle& h) -> core::PendingReplies& { return h.state<emr::EmrState>().bridge; }},
      {"assist_event", [](core::Handle& h) -> core::PendingReplies& { return h.state<assist::AssistState>().bridge; }},
  };
  for (const auto& c : cases) {
    for (const auto& w : kWindows) {
      DispatchApp a;
      // The slot is shared between the map and the test, so the reply can still be read after
      // routing has taken the entry out of the map.
      auto slot = std::make_shared<core::ReplySlot>();
      // Replies are matched by id: the slot waits under 7 and the event sent below carries id 7.
      c.bridge(a.handle).waiting.with([&](auto& map) { map[7] = slot; });
      auto r = a.shell.invoke(w, c.command, Json{{"event", Json{{"id", 7}, {"ok", true}, {"result", "done"}}}});
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(r->is_null());
      bool still_waiting = c.bridge(a.handle).waiting.with([](auto& map) { return map.count(7) == 1; });
      EXPECT_EQ(still_waiting, w != "main") << c.command << " from " << w;
      if (w == "main") {
        // The entry has left the map by now, so the reply should already be in the slot; the far
        // deadline keeps the clock out of the result.
        auto got = slot->wait_until(std::chrono::nanoseconds::max());
        ASSERT_TRUE(got && *got) << c.command;
        EXPECT_EQ(**got, Json("done"));
      }
    }
  }
}

TEST(DispatchWindows, PageLoadedConfirmsTheLoadOnlyFromMain) {
  for (const auto& w : kWindows) {
    DispatchApp a;
    // Set to a value other than zero so that a confirmation shows: from main the confirmed number
    // becomes 4, from the other windows it stays at 0.
    a.state().load_generation.store(4);
    auto r = a.shell.invoke(w, "page_loaded", Json{{"status", 200}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(a.state().confirmed_load_generation.load(), w == "main" ? 4u : 0u) << w;
  }
}

TEST(Dispatch, UiLogKeepsTwoHundredScalarValues) {
  DispatchApp a;
  std::string message;
  // Alternates a one-byte letter and a two-byte one, which makes 300 characters in 450 bytes. A
  // limit of 200 bytes would cut after 66 pairs, one "a" and half of an "é", so this text tells a
  // limit in characters from one in bytes.
  for (int i = 0; i < 300; ++i) message += (i % 2 ? "é" : "a");
  ASSERT_TRUE(a.shell.invoke("settings", "ui_log", Json{{"message", message}}));
  std::string expected = "ui: ";
  for (int i = 0; i < 200; ++i) expected += (i % 2 ? "é" : "a");
  EXPECT_TRUE(a.logged(expected));
  ASSERT_TRUE(a.shell.invoke("emr-assist", "ui_log", Json{{"message", ""}}));
  EXPECT_TRUE(a.logged("ui: "));
}

TEST(Dispatch, RequestAccessibilityAnswersTheTrust) {
  DispatchApp a;
  // Without trust the call prompts once and still answers false, because it reports the state as
  // it stands, and the prompt alone does not change the permission set here.
  a.desktop.set_permission(platform::Permission::Accessibility, false);
  auto r = a.shell.invoke("settings", "request_accessibility");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Json(false));
  EXPECT_EQ(a.desktop.permission_prompts(platform::Permission::Accessibility), 1);
  // Already trusted: true, and no prompt.
  a.desktop.set_permission(platform::Permission::Accessibility, true);
  r = a.shell.invoke("ptt-hud", "request_accessibility");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Json(true));
  EXPECT_EQ(a.desktop.permission_prompts(platform::Permission::Accessibility), 1);
}

TEST(Dispatch, ReceiveNoteFromMainIsStored) {
  DispatchApp a;
  auto r = a.shell.invoke("main", "receive_note", Json{{"text", "S: well"}, {"viaClipboard", true}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(platform::to_text(*r), R"({"hotkey":"⌃⌥V","sectionMode":false})");
  EXPECT_EQ(a.state().note.get().text, "S: well");
}

TEST(Dispatch, OpenAccessibilitySettingsOpensThePane) {
  DispatchApp a;
  ASSERT_TRUE(a.shell.invoke("settings", "open_accessibility_settings"));
  EXPECT_EQ(a.shell.opened_urls(),
            std::vector<std::string>{
                "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
  EXPECT_FALSE(a.logged("accessibility: nothing to allow on this system; no settings opened"));
}

TEST(Dispatch, OpenAccessibilitySettingsWithNothingToGrantOpensNothing) {
  DispatchApp a;
  a.desktop.set_permission_panes(false);
  // Having nothing to grant is no error: the call answers null, and only the log line tells that
  // no pane was opened.
  auto r = a.shell.invoke("settings", "open_accessibility_settings");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_TRUE(a.shell.opened_urls().empty());
  EXPECT_TRUE(a.logged("accessibility: nothing to allow on this system; no settings opened"));
}

}  // namespace
}  // namespace mivo::app
