// The dictation bar: its window, notices and auto-hide, the idle bar, the
// template picker and the keyboard, the phase notices, size requests, saved
// positions and the bar's actions, on the simulated shell and desktop.
#include <gtest/gtest.h>

#include <thread>

#include "dictation/dictation.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_state.h"
#include "dictation/settings_follow.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "support/dictation_app.h"

using namespace mivo;
using namespace mivo::dictation;
using namespace std::chrono_literals;
using platform::Json;

namespace {

// The process in front on the simulated desktop. Tests expect the bar to remember it and to hand
// the keyboard back to it.
constexpr platform::Pid kEmr = test::kEpicPid;

settings::Settings with_dictation(std::function<void(settings::DictationSettings&)> change) {
  settings::Settings s = settings::default_settings();
  change(s.dictation);
  return s;
}

// The dictation set-up (an EMR in front, the bar built, the main window with
// the page engine) on one screen of scale 2 whose work area is (0, 25) 1440 x
// 875 points.
struct BarApp : test::DictationApp {
  explicit BarApp(bool auto_advance = true, settings::Settings s = settings::default_settings())
      : DictationApp(auto_advance, std::move(s)) {}
  // Returns a copy of the window as it stands now, so call it again after each action. The bar
  // window has to exist.
  platform::sim::SimWindow bar() { return *shell.window(kHudWindow); }
  // Writes the key state directly without starting a dictation, so the engine commands that a test
  // reads afterwards come from the action under test.
  void set_key(uint8_t state, uint64_t id) {
    ptt().key.with([&](PttKeyState& k) {
      k.state = state;
      k.current_id = id;
    });
  }
  void set_phase(const std::string& phase) {
    ptt().hud.with([&](HudState& h) {
      h.phase = phase;
      h.visible = true;
    });
  }
  std::vector<Json> events(const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : shell.emitted())
      if (e.event == name) {
        EXPECT_EQ(e.target, kHudWindow);
        out.push_back(e.payload);
      }
    return out;
  }
  // Advances the clock and waits (bounded) until only `timers` timer threads
  // are left and those sleep again.
  void advance(std::chrono::seconds d, size_t timers) {
    clock.advance(d);
    // Other threads react to the new time in real time, so the loop looks again every 2 ms, for
    // about 4 seconds at most. It needs both counts: the right number of threads may be there
    // while one of them has yet to fall asleep again. Running out of time does not fail here; that
    // is left to the caller's own checks.
    for (int i = 0; i < 2000; ++i) {
      if (platform::running_threads() == timers && clock.sleepers() == static_cast<int>(timers)) break;
      std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(20ms);
  }
};

TEST(BarWindow, IsBuiltHiddenBareAndWithoutTheKeyboard) {
  BarApp a;
  auto w = a.bar();
  EXPECT_EQ(w.options.url, "hud.html");
  EXPECT_EQ(w.options.title, "MIVO dictation");
  EXPECT_EQ(w.options.width, 784);
  EXPECT_EQ(w.options.height, 76);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.focusable);
  EXPECT_FALSE(w.options.focused);
  EXPECT_FALSE(w.options.resizable);
  EXPECT_FALSE(w.options.decorations);
  EXPECT_FALSE(w.options.shadow);
  EXPECT_TRUE(w.options.transparent);
  EXPECT_TRUE(w.options.always_on_top);
  EXPECT_TRUE(w.options.all_workspaces);
  // The build time differs between runs, so the check covers the text before and after the number.
  EXPECT_TRUE(std::ranges::any_of(a.log_lines(), [](const std::string& l) {
    return l.starts_with("startup: dictation HUD built (+") && l.ends_with(" ms)");
  }));
}

// Uses ShellApp because BarApp comes with its bar already built. The failure has to be set before
// build_ptt_hud; afterwards, showing and hiding must cope with a window that is not there.
TEST(BarWindow, ABuildFailureIsLoggedAndTheBarOperationsDoNothing) {
  test::ShellApp a;
  a.shell.fail_window_creation(kHudWindow, "no display");
  build_ptt_hud(a.handle);
  EXPECT_TRUE(a.logged("could not build the dictation HUD: no display"));
  show_hud_ready(a.handle);
  hide_hud(a.handle);
  EXPECT_FALSE(a.shell.has_window(kHudWindow));
}

TEST(BarReady, ShowsAtTheDefaultPlaceWithoutTakingTheKeyboard) {
  BarApp a;
  show_hud_ready(a.handle);
  auto w = a.bar();
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.focused);
  // Window positions are in pixels. At scale 2 the bar of 784 x 76 points measures 1568 x 152, so
  // its right edge is at 1292 + 1568 = 2860, 20 short of the work area's 2880, and its bottom edge
  // is at 306.
  EXPECT_EQ(w.position.x, 1292);
  EXPECT_EQ(w.position.y, 306 - 152);
  EXPECT_EQ(a.ptt().bar_opener.get(), kEmr);
  HudState h = a.hud();
  EXPECT_EQ(h.phase, "ready");
  EXPECT_EQ(h.title, "Ready");
  EXPECT_EQ(h.bar, "dictation");
  EXPECT_TRUE(h.visible);
  EXPECT_EQ(h.detail, "Hold " + h.keyLabel + " to talk, or tap to start");
  auto sent = a.events("ptt-hud");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["phase"], "ready");
}

TEST(BarReady, TellsToPressInToggleModeAndBringsTheRememberedTemplate) {
  BarApp a(true, with_dictation([](settings::DictationSettings& d) {
    d.mode = settings::DictationMode::Toggle;
    d.lastTemplateId = "t2";
  }));
  a.ptt().session.with([](PttSession& s) {
    // Two templates share the id t2 and the clinical one is listed first. The bar has to go by
    // kind as well as id: radiology is the default kind, so Chest CT is the right one.
    s.templates = {{"t2", "Chest clinic", "clinical"}, {"t2", "Chest CT", "radiology"}};
  });
  show_hud_ready(a.handle);
  HudState h = a.hud();
  EXPECT_EQ(h.detail, "Press " + h.keyLabel + " to start");
  EXPECT_FALSE(h.hold);
  ASSERT_TRUE(h.template_ref);
  EXPECT_EQ(h.template_ref->name, "Chest CT");
}

TEST(BarNotice, ANoticeWhileShownDoesNotMoveTheBar) {
  BarApp a;
  show_hud_ready(a.handle);
  (void)a.shell.set_position(kHudWindow, {40, 60});
  show_listening_notice(a.handle, {});
  EXPECT_EQ(a.bar().position.x, 40);
  EXPECT_EQ(a.bar().position.y, 60);
}

// The second notice finds F9, put there by hand, and must not replace it; the first one found no
// label and had to supply one.
TEST(BarNotice, AVisitNoticeFillsAnEmptyKeyLabelAndKeepsAGivenOne) {
  BarApp a;
  set_hud_notice(a.handle, "saving", "neutral", "Saving", "", {});
  const std::string label = a.hud().keyLabel;
  EXPECT_FALSE(label.empty());
  EXPECT_EQ(a.hud().bar, "visit");
  a.ptt().hud.with([](HudState& h) { h.keyLabel = "F9"; });
  set_hud_notice(a.handle, "saving", "neutral", "Saving", "", {});
  EXPECT_EQ(a.hud().keyLabel, "F9");
}

// The last argument is the id of the dictation that the report belongs to. With 4 live, a report
// for 3 is turned down and returns false, so a late result can't cover the listening bar.
TEST(BarNotice, AReportForAnOlderDictationLeavesTheLivePhase) {
  BarApp a;
  a.set_key(kKeyRecording, 4);
  show_listening_notice(a.handle, {});
  EXPECT_FALSE(show_bar_message(a.handle, {"done", "done", "Report pasted", "", {}}, 3));
  EXPECT_EQ(a.hud().phase, "listening");
  EXPECT_TRUE(show_bar_message(a.handle, {"done", "done", "Report pasted", "", {}}, 4));
  EXPECT_EQ(a.hud().phase, "done");
}

// Auto-hide on a manual clock.
TEST(BarAutoHide, OnlyTheNewestNoticeIdlesTheBar) {
  BarApp a(false);
  // The first hide is due at 5 s and the second, asked for at 1 s, at 6 s. After 1 + 4 seconds the
  // first timer runs out and must leave the second notice alone; one second later the bar goes to
  // ready.
  set_hud_notice(a.handle, "saving", "neutral", "First", "", {});
  schedule_notice_hide(a.handle, 5);
  // The timer thread has to be asleep before the clock moves, or its five seconds would be counted
  // from the later time.
  ASSERT_TRUE(a.clock.await_sleepers(1));
  a.advance(1s, 1);
  set_hud_notice(a.handle, "saving", "neutral", "Second", "", {});
  schedule_notice_hide(a.handle, 5);
  ASSERT_TRUE(a.clock.await_sleepers(2));
  a.advance(4s, 1);  // the first timer finds a newer notice and ends
  EXPECT_EQ(a.hud().title, "Second");
  a.advance(1s, 0);
  EXPECT_EQ(a.hud().phase, "ready");
}

// When the 6 seconds run out during a recording, the timer starts another 6 instead of giving up,
// so one thread is still left. By the end of that second wait, at 12 s, the key is idle and the
// bar can turn to ready.
TEST(BarAutoHide, WaitsForARunningDictationInsteadOfDroppingTheHide) {
  BarApp a(false);
  set_hud_notice(a.handle, "error", "error", "Microphone lost", "", {});
  a.set_key(kKeyRecording, 1);
  schedule_notice_hide(a.handle, 6);
  ASSERT_TRUE(a.clock.await_sleepers(1));
  a.advance(6s, 1);  // armed again
  EXPECT_EQ(a.hud().title, "Microphone lost");
  a.set_key(kKeyIdle, 1);
  a.advance(6s, 0);
  EXPECT_EQ(a.hud().phase, "ready");
}

struct IdleCase {
  const char* name;
  bool enabled, hidden_by_user, main_in_front;
  uint8_t key;
  const char* expect;  // "ready", "hidden" or "kept"
};
void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }
class BarIdle : public testing::TestWithParam<IdleCase> {};

TEST_P(BarIdle, ShowsReadyHidesOrKeepsARunningDictation) {
  const auto& c = GetParam();
  BarApp a;
  // Starting from a visible listening bar keeps the outcomes apart: ready changes the phase,
  // hidden clears visible but leaves the phase at listening, and kept changes neither.
  a.set_phase("listening");
  (void)a.shell.show(kHudWindow);
  a.ptt().session.with([&](PttSession& s) { s.enabled = c.enabled; });
  a.ptt().hidden_by_user.store(c.hidden_by_user);
  a.ptt().main_window_in_front.store(c.main_in_front);
  a.set_key(c.key, 1);
  hud_idle(a.handle);
  const std::string expect = c.expect;
  HudState h = a.hud();
  EXPECT_EQ(h.phase, expect == "ready" ? "ready" : "listening");
  EXPECT_EQ(h.visible, expect != "hidden");
  EXPECT_EQ(a.bar().visible, expect != "hidden");
}

// The key state outranks the rest: while it is recording or finishing the bar stays, even when the
// user has hidden it or dictation is off. With the key idle, one of the three reasons is enough to
// hide it.
INSTANTIATE_TEST_SUITE_P(Cases, BarIdle,
                         testing::Values(IdleCase{"idle_and_wanted", true, false, false, kKeyIdle, "ready"},
                                         IdleCase{"dictation_off", false, false, false, kKeyIdle, "hidden"},
                                         IdleCase{"hidden_by_user", true, true, false, kKeyIdle, "hidden"},
                                         IdleCase{"main_window_in_front", true, false, true, kKeyIdle, "hidden"},
                                         IdleCase{"recording_while_unwanted", true, true, false, kKeyRecording,
                                                  "kept"},
                                         IdleCase{"finishing", false, false, false, kKeyFinishing, "kept"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The idle bar steps aside while the MIVO window is in front and comes back
// when it is not; a running dictation keeps its bar, only raised again.
struct FollowCase {
  const char* name;
  bool focused, shown, minimized;
  uint8_t key;
  const char* bar_phase;  // nullptr: the bar is hidden
  // Expected to be true when the window is focused, shown and not minimized; focus alone is not
  // enough.
  bool in_front;
  bool bar_after;
};
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }
class BarFollowsMainWindow : public testing::TestWithParam<FollowCase> {};

TEST_P(BarFollowsMainWindow, HidesOrShowsTheIdleBar) {
  const auto& c = GetParam();
  BarApp a;
  (void)(c.shown ? a.shell.show("main") : a.shell.hide("main"));
  a.shell.set_minimized("main", c.minimized);
  if (c.bar_phase) {
    a.set_phase(c.bar_phase);
    (void)a.shell.show(kHudWindow);
  }
  (void)a.shell.set_always_on_top(kHudWindow, false);
  a.set_key(c.key, 1);
  a.ptt().main_window_focused.store(c.focused);
  // fetch_add returns the old value, so adding 1 gives this change's own number, which has to be
  // the newest for the call below to act on it.
  const uint64_t count = a.ptt().focus_counter.fetch_add(1) + 1;
  follow_main_window_focus(a.handle, count);
  EXPECT_EQ(a.ptt().main_window_in_front.load(), c.in_front);
  EXPECT_TRUE(a.logged(std::string("dictation bar: MIVO window ") + (c.in_front ? "in front" : "not in front")));
  EXPECT_EQ(a.bar().visible, c.bar_after);
  EXPECT_EQ(a.hud().visible, c.bar_after);
  // The flag was switched off above, so finding it on shows that the call raised the bar again.
  if (c.key != kKeyIdle && c.bar_phase) EXPECT_TRUE(a.bar().always_on_top);
}

// With the main window in front, the ready bar goes away but an error notice stays. A minimized or
// hidden window counts as not in front even with focus, so the bar, which starts hidden there,
// comes up.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarFollowsMainWindow,
    testing::Values(FollowCase{"in_front_hides_the_ready_bar", true, true, false, kKeyIdle, "ready", true, false},
                    FollowCase{"in_front_keeps_a_notice", true, true, false, kKeyIdle, "error", true, true},
                    FollowCase{"minimized_is_not_in_front", true, true, true, kKeyIdle, nullptr, false, true},
                    FollowCase{"hidden_is_not_in_front", true, false, false, kKeyIdle, nullptr, false, true},
                    FollowCase{"not_focused_shows_the_idle_bar", false, true, false, kKeyIdle, nullptr, false, true},
                    FollowCase{"recording_keeps_the_bar_on_top", true, true, false, kKeyRecording, "listening", true,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// The counter moves on once more before the first change is handled. The call with the older
// number must then leave main_window_in_front as it was and not log the window as in front.
TEST(BarFollowsMainWindow, ANewerFocusChangeDecides) {
  BarApp a;
  (void)a.shell.show("main");
  a.ptt().main_window_focused.store(true);
  const uint64_t first = a.ptt().focus_counter.fetch_add(1) + 1;
  a.ptt().focus_counter.fetch_add(1);
  follow_main_window_focus(a.handle, first);
  EXPECT_FALSE(a.ptt().main_window_in_front.load());
  EXPECT_FALSE(a.logged("dictation bar: MIVO window in front"));
}

// Actions that idle the bar must not take it away from a live microphone.
class BarKeptWhileRecording : public testing::TestWithParam<const char*> {};
TEST_P(BarKeptWhileRecording, LeavesTheListeningBarUp) {
  BarApp a;
  a.set_key(kKeyRecording, 2);
  show_listening_notice(a.handle, {});
  hud_action(a.handle, GetParam(), std::nullopt);
  EXPECT_TRUE(a.hud().visible);
  EXPECT_EQ(a.hud().phase, "listening");
  EXPECT_TRUE(a.bar().visible);
}
INSTANTIATE_TEST_SUITE_P(Actions, BarKeptWhileRecording,
                         testing::Values("dismiss", "discard", "openMivo", "openReport", "retryHotkeys",
                                         "openAccessibility", "openInputMonitoring", "hideBar"));

TEST(BarActions, DiscardWhileWritingDropsThatDictationsResult) {
  BarApp a;
  a.set_key(kKeyFinishing, 7);
  show_writing_notice(a.handle, std::nullopt, false);
  hud_action(a.handle, "discard", std::nullopt);
  EXPECT_EQ(a.ptt().key.get().state, kKeyIdle);
  // True says that the result of dictation 7 is to be dropped. The answer is tied to the id, so
  // the result of 8, started next, is let through.
  EXPECT_TRUE(result_after_end(a.handle, true, 7));
  EXPECT_EQ(a.hud().phase, "ready");
  auto cmds = a.engine_commands();
  EXPECT_TRUE(std::ranges::any_of(cmds, [](const Json& c) { return c == Json{{"type", "cancel"}, {"id", 7}}; }));
  // The key starts the next dictation with a new id; its result still counts.
  a.set_key(kKeyRecording, 8);
  EXPECT_FALSE(result_after_end(a.handle, true, 8));
}

// One action toggles: the first press sends pause and the second resume, both with the id of the
// running dictation.
TEST(BarActions, PauseTwiceSendsPauseThenResumeForTheSameDictation) {
  BarApp a;
  a.set_key(kKeyRecording, 3);
  hud_action(a.handle, "pause", std::nullopt);
  hud_action(a.handle, "pause", std::nullopt);
  auto cmds = a.engine_commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], (Json{{"type", "pause"}, {"id", 3}}));
  EXPECT_EQ(cmds[1], (Json{{"type", "resume"}, {"id", 3}}));
  EXPECT_TRUE(a.ptt().key.get().latched);
}

TEST(BarActions, FinishStopsOnlyARecording) {
  BarApp a;
  hud_action(a.handle, "finish", std::nullopt);
  EXPECT_TRUE(a.engine_commands().empty());
  EXPECT_EQ(a.ptt().key.get().state, kKeyIdle);
  a.set_key(kKeyRecording, 5);
  hud_action(a.handle, "finish", std::nullopt);
  EXPECT_EQ(a.ptt().key.get().state, kKeyFinishing);
  EXPECT_EQ(a.engine_commands().back()["type"], "stop");
}

TEST(BarActions, CancelAsksWhileListeningAndDiscardsAtOnceWhileWriting) {
  BarApp a;
  a.set_key(kKeyRecording, 2);
  show_listening_notice(a.handle, {});
  hud_action(a.handle, "cancel", std::nullopt);
  HudState h = a.hud();
  EXPECT_EQ(h.phase, "confirm-discard");
  EXPECT_EQ(h.title, "Discard this dictation?");
  EXPECT_EQ(h.detail, "What you said so far can't be recovered.");
  EXPECT_EQ(h.actions, (std::vector<std::string>{"dictationDiscardConfirm", "dictationKeep"}));
  hud_action(a.handle, "dictationKeep", std::nullopt);
  EXPECT_EQ(a.hud().phase, "listening");
  EXPECT_EQ(a.ptt().key.get().state, kKeyRecording);

  // The phase alone changes here; the key is still recording dictation 2. So it is the bar's phase
  // that decides between asking first and discarding at once.
  a.set_phase("writing");
  hud_action(a.handle, "cancel", std::nullopt);
  EXPECT_EQ(a.ptt().key.get().state, kKeyIdle);
  EXPECT_TRUE(a.logged("push-to-talk: recording discarded from the bar"));
  auto cmds = a.engine_commands();
  EXPECT_TRUE(std::ranges::any_of(cmds, [](const Json& c) { return c == Json{{"type", "cancel"}, {"id", 2}}; }));
}

// The question keeps the earlier bar state in discard_saved so that dictationKeep can restore it.
// Once the writing notice has replaced the question, that copy is out of date: restoring it would
// show listening while the report is being written.
TEST(BarActions, KeepAfterTheBarMovedOnDoesNotBringTheOldStateBack) {
  BarApp a;
  a.set_key(kKeyRecording, 2);
  show_listening_notice(a.handle, {});
  hud_action(a.handle, "cancel", std::nullopt);
  show_writing_notice(a.handle, std::nullopt, false);
  hud_action(a.handle, "dictationKeep", std::nullopt);
  EXPECT_EQ(a.hud().phase, "writing");
  EXPECT_FALSE(a.ptt().discard_saved.get());
}

// A refusal is sent too: the engine gets on as false rather than no command, which is why two
// commands are expected.
TEST(BarActions, MicPreviewIsRefusedWhileListening) {
  BarApp a;
  a.set_phase("listening");
  hud_action(a.handle, "micPreview", "true");
  a.set_phase("ready");
  hud_action(a.handle, "micPreview", "true");
  auto cmds = a.engine_commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], (Json{{"type", "micPreview"}, {"on", false}}));
  EXPECT_EQ(cmds[1], (Json{{"type", "micPreview"}, {"on", true}}));
}

// A refused switch leaves the setting alone but sends the bar state once more, so that the page
// shows the kind still in force. After the key goes idle the same request goes through.
TEST(BarActions, SetKindWhileRecordingKeepsTheKindAndResendsTheBar) {
  BarApp a;
  a.set_key(kKeyRecording, 1);
  const size_t before = a.events("ptt-hud").size();
  hud_action(a.handle, "setKind", "clinical");
  EXPECT_EQ(settings::settings_snapshot(a.handle).dictation.kind, settings::DictationKind::Radiology);
  EXPECT_TRUE(a.logged("dictation kind: switch refused while recording"));
  EXPECT_EQ(a.events("ptt-hud").size(), before + 1);
  a.set_key(kKeyIdle, 1);
  hud_action(a.handle, "setKind", "clinical");
  EXPECT_EQ(settings::settings_snapshot(a.handle).dictation.kind, settings::DictationKind::Clinical);
  EXPECT_EQ(a.hud().kind, "clinical");
}

// rad-1 is the last template chosen, yet the switch to clinical ends on cli-1, the one of that
// kind. The report that was open is let go, so report_visit is empty and canOpen false, and the
// engine gets kind and template in one command.
TEST(BarActions, SetKindTakesThatKindsTemplateStartsANewReportAndTellsTheEngine) {
  BarApp a;
  a.ptt().session.with([](PttSession& s) {
    s.templates = {{"rad-1", "Chest X-ray", "radiology"}, {"cli-1", "Follow-up", "clinical"}};
  });
  hud_action(a.handle, "setTemplate", "cli-1");
  hud_action(a.handle, "setTemplate", "rad-1");
  a.ptt().report_visit.set(std::string("visit-9"));
  hud_action(a.handle, "setKind", "clinical");
  EXPECT_TRUE(a.logged("dictation kind: clinical"));
  ASSERT_TRUE(a.hud().template_ref);
  EXPECT_EQ(a.hud().template_ref->id, "cli-1");
  EXPECT_FALSE(a.ptt().report_visit.get());
  EXPECT_FALSE(a.hud().canOpen);
  const auto sent = a.engine_commands();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (Json{{"type", "setKind"}, {"kind", "clinical"}, {"templateId", "cli-1"}}));
}

// The setting is true from the start, so minimize has nothing to save and must not create
// settings.json. restore does change the setting.
TEST(BarActions, MinimizeWritesSettingsOnlyWhenTheyChange) {
  BarApp a(true, with_dictation([](settings::DictationSettings& d) { d.barMinimized = true; }));
  hud_action(a.handle, "minimize", std::nullopt);
  EXPECT_TRUE(a.hud().minimized);
  EXPECT_FALSE(std::filesystem::exists(a.home / "settings.json"));
  hud_action(a.handle, "restore", std::nullopt);
  EXPECT_FALSE(a.hud().minimized);
  EXPECT_FALSE(settings::settings_snapshot(a.handle).dictation.barMinimized);
}

TEST(BarActions, SetStyleAndTemplate) {
  BarApp a;
  a.ptt().session.with([](PttSession& s) { s.templates = {{"c1", "Knee MRI", "radiology"}}; });
  hud_action(a.handle, "setStyle", "loud");
  EXPECT_EQ(a.hud().style, "smart");
  hud_action(a.handle, "setStyle", "verbatim");
  EXPECT_EQ(a.hud().style, "verbatim");
  EXPECT_TRUE(a.logged("dictation style: verbatim"));
  hud_action(a.handle, "setTemplate", "nope");
  EXPECT_FALSE(a.hud().template_ref);
  hud_action(a.handle, "setTemplate", "c1");
  ASSERT_TRUE(a.hud().template_ref);
  EXPECT_EQ(settings::settings_snapshot(a.handle).dictation.lastTemplateId, "c1");
  auto cmds = a.engine_commands();
  // An unknown template id does not reach the bar state, yet it is still sent to the engine, so
  // the command with nope comes just before this one. The id is null because no dictation is
  // running.
  EXPECT_EQ(cmds.back(), (Json{{"type", "setTemplate"}, {"templateId", "c1"}, {"id", nullptr}}));
  EXPECT_EQ(cmds[cmds.size() - 2]["templateId"], "nope");
}

TEST(BarActions, DragStartsANativeDrag) {
  BarApp a;
  hud_action(a.handle, "drag", std::nullopt);
  EXPECT_TRUE(a.ptt().bar_dragged.load());
  EXPECT_EQ(a.bar().drags, 1);
  hide_hud(a.handle);
  EXPECT_FALSE(a.ptt().bar_dragged.load());
}

// Unlike show_hud_ready, this path takes the keyboard, so focus_target notes which app had it. The
// second press sets hidden_by_user, and the later hud_idle must respect that flag instead of
// bringing the ready bar back.
TEST(BarBoxKey, ShowsThePickerWithTheKeyboardThenHidesForGood) {
  BarApp a;
  toggle_dictation_bar(a.handle);
  auto w = a.bar();
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
  EXPECT_EQ(a.hud().phase, "pick");
  EXPECT_EQ(a.hud().title, "Choose a template");
  EXPECT_EQ(a.ptt().focus_target.get(), kEmr);
  EXPECT_EQ(a.events("ptt-picker").back(), Json(true));

  toggle_dictation_bar(a.handle);
  EXPECT_FALSE(a.bar().visible);
  EXPECT_FALSE(a.bar().focusable);
  EXPECT_FALSE(a.hud().visible);
  EXPECT_TRUE(a.ptt().hidden_by_user.load());
  EXPECT_EQ(a.events("ptt-picker").back(), Json(false));
  hud_idle(a.handle);
  EXPECT_FALSE(a.bar().visible);
}

TEST(BarBoxKey, DoesNothingWhileDictationIsOffForTheAccount) {
  BarApp a;
  a.ptt().session.with([](PttSession& s) { s.enabled = false; });
  toggle_dictation_bar(a.handle);
  EXPECT_FALSE(a.bar().visible);
}

// What happens on closing depends on who is in front. In the first half that is the EMR, which
// needs no activation; in the second, set_frontmost puts this process there, so exactly one
// activation of kEmr follows.
TEST(BarPicker, ClosedWhileAnotherAppIsInFrontActivatesNothing) {
  BarApp a;
  toggle_dictation_bar(a.handle);
  hud_action(a.handle, "pickerClosed", std::nullopt);
  EXPECT_TRUE(a.desktop.activations().empty());
  EXPECT_EQ(a.hud().phase, "ready");
  // This process in front: the EMR gets the keyboard back.
  toggle_dictation_bar(a.handle);  // hides the ready bar
  toggle_dictation_bar(a.handle);  // the picker again
  a.desktop.set_frontmost(a.desktop.own_pid());
  hud_action(a.handle, "pickerClosed", std::nullopt);
  EXPECT_EQ(a.desktop.activations(), (std::vector<platform::Pid>{kEmr}));
}

// value reads as height,pill,width, and parts may be left out. stored_pill is the collapsed height
// from before the request, used when the request names none.
struct SizeCase {
  const char* name;
  double stored_pill;
  const char* value;
  double height, pill, width;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
class BarSize : public testing::TestWithParam<SizeCase> {};
TEST_P(BarSize, ClampsWhatThePageAsksFor) {
  const auto& c = GetParam();
  BarApp a;
  a.ptt().collapsed_height.set(c.stored_pill);
  hud_action(a.handle, "menu", c.value);
  EXPECT_EQ(a.ptt().bar_height.get(), c.height);
  EXPECT_EQ(a.ptt().collapsed_height.get(), c.pill);
  EXPECT_EQ(a.ptt().bar_width.get(), c.width);
}
// Height and pill are held between 56 and 480, width between 48 and 1200. A missing width becomes
// 784, and a missing or unreadable height 76. A missing pill falls back to the stored one, cut to
// the height: 120 becomes 80 under a height of 80, while 60 stays under 200. After an unreadable
// height the pill is still read, as tall,60 shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarSize,
    testing::Values(SizeCase{"all_three", 76, "300,90,900", 300, 90, 900},
                    SizeCase{"clamped_low", 76, "10,10,10", 56, 56, 48},
                    SizeCase{"clamped_high", 76, "999,999,5000", 480, 480, 1200},
                    SizeCase{"no_value_counts_as_76", 76, "", 76, 76, 784},
                    SizeCase{"stored_pill_clamped_to_a_lower_height", 120, "80", 80, 80, 784},
                    SizeCase{"stored_pill_kept_under_the_height", 60, "200", 200, 60, 784},
                    SizeCase{"unreadable_height", 76, "tall,60", 76, 60, 784}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BarPosition, AMoveIsSavedPerScreenAndANinthScreenPushesOutTheOldest) {
  BarApp a;
  std::vector<settings::HudPosition> eight;
  for (int i = 0; i < 8; ++i) eight.push_back({"old" + std::to_string(i) + "@0,0", 1, 1});
  settings::Settings s = settings::settings_snapshot(a.handle);
  s.dictation.hudPositions = eight;
  ASSERT_TRUE(settings::apply_settings(a.handle, s));
  // The anchor is the bar's right bottom corner in pixels, but positions are saved in points: x is
  // the left edge, (2000 - 1568) / 2 = 216, and y the bottom edge measured from the top of the
  // work area, (1000 - 50) / 2 = 475.
  a.ptt().anchor.set(BarAnchor{2000, 1000});
  a.ptt().move_counter.store(3);
  save_hud_position(a.handle, 3);
  auto saved = settings::settings_snapshot(a.handle).dictation.hudPositions;
  // The list stays at eight: the new screen goes to the end and the entry at the front, old0,
  // drops out.
  ASSERT_EQ(saved.size(), 8u);
  EXPECT_EQ(saved.front().monitor, "old1@0,0");
  EXPECT_EQ(saved.back(), (settings::HudPosition{"DP-1@0,0", 216, 475}));
  EXPECT_TRUE(a.logged("dictation box moved; position saved for this screen"));
  // A later move that was overtaken saves nothing.
  a.ptt().anchor.set(BarAnchor{1800, 900});
  save_hud_position(a.handle, 2);
  EXPECT_EQ(settings::settings_snapshot(a.handle).dictation.hudPositions.back().x, 216);
  // The bar comes back there.
  show_hud_ready(a.handle);
  // 216 points are 432 pixels, which is 2000 - 1568. The anchor was set to 1800 in between, so the
  // bar has to come from the saved place and not from the last anchor.
  EXPECT_EQ(a.bar().position.x, 2000 - 1568);
}

TEST(BarPhases, ListeningDetailNamesTheMissingMicrophone) {
  struct Case {
    std::optional<std::string> mic_default, chosen;
    const char* detail;
  };
  // The blank default name in the second case counts as no name, so the part about what is
  // recording is left out. With no chosen name either, the text falls back to Chosen microphone.
  for (const Case& c : {Case{"USB Desk", "Headset", "Using default mic. Headset not found, recording with USB Desk"},
                        Case{" ", "Headset", "Using default mic. Headset not found"},
                        Case{std::nullopt, std::nullopt, "Using default mic. Chosen microphone not found"}}) {
    BarApp a;
    set_bar_microphones(a.handle, {}, std::nullopt, c.mic_default);
    ListeningReport r;
    r.mic_missing = true;
    r.mic_name = c.chosen;
    show_listening_notice(a.handle, r);
    EXPECT_EQ(a.hud().detail, c.detail);
    EXPECT_EQ(a.hud().title, "Dictating report");
    EXPECT_EQ(a.hud().startedAt, a.clock.unix_millis());
  }
}

// The second call brings no template and passes false for the voice flag, yet both stay as the
// first call left them. Rewriting, in contrast, does replace the detail.
TEST(BarPhases, WritingWithoutATemplateKeepsTheOneShown) {
  BarApp a;
  show_writing_notice(a.handle, TemplateRef{"t1", "CT head", "radiology"}, true);
  show_writing_notice(a.handle, std::nullopt, false);
  HudState h = a.hud();
  EXPECT_EQ(h.title, "Writing the report…");
  EXPECT_EQ(h.detail, "CT head");
  EXPECT_TRUE(h.byVoice);
  show_rewriting_notice(a.handle);
  EXPECT_EQ(a.hud().title, "Rewriting the selection…");
  EXPECT_EQ(a.hud().detail, "Nothing changes until you press Replace");
}

// The new style is stored and sent to the page even though nobody sees the bar, so the page is up
// to date when it is next shown.
TEST(BarPhases, AStyleUpdateWhileHiddenDoesNotShowTheBar) {
  BarApp a;
  set_bar_style(a.handle, "verbatim");
  EXPECT_EQ(a.hud().style, "verbatim");
  EXPECT_FALSE(a.hud().visible);
  EXPECT_FALSE(a.bar().visible);
  EXPECT_EQ(a.events("ptt-hud").back()["style"], "verbatim");
}

TEST(BarPhases, HintTexts) {
  EXPECT_EQ(hold_hint_text(true, false, "Right Ctrl"), "Release Right Ctrl to paste");
  EXPECT_EQ(hold_hint_text(true, true, "Right ⌥"), "Right ⌥ paste · Right ⌥ + Space pause");
  EXPECT_EQ(join_with_language("Listening", "English"), "Listening · English");
  EXPECT_EQ(join_with_language("Listening", std::nullopt), "Listening");
}

}  // namespace
