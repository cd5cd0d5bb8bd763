// One dictation from the key to the engine's result, on the simulated shell and
// desktop with a scripted page engine: the commands the engine is sent are read
// back from the main window, and its events are fed to ptt_event. Covers the
// start and its watchdog, the stop with its selection wait and its finishing
// limit, the target, stale events of other dictations, and the engine's events
// on the session, the bar and the microphones.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dictation/control.h"
#include "dictation/dictation.h"
#include "dictation/engine_events.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "dictation/settings_follow.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "support/dictation_app.h"

using namespace mivo;
using namespace mivo::dictation;
using namespace std::chrono_literals;
using platform::Json;
using K = shortcuts::PttKeyEvent;

namespace {

// Both tell the two applications apart by process id: targets, openers and the frontmost
// application are compared with these numbers. The tests expect kEmr to be in front until one of
// them moves the focus.
constexpr platform::Pid kEmr = test::kEpicPid, kOther = 800;

// The dictation set-up with a second application, Accessibility allowed, and
// a clock that moves only when the test says.
struct RunApp : test::DictationApp {
  // The second application and the permission are in place before the test body runs, so the first
  // press already finds them.
  explicit RunApp(settings::Settings s = settings::default_settings()) : DictationApp(false, std::move(s)) {
    desktop.add_app({kOther, "Notes", "com.example.notes", "notes"});
    desktop.set_permission(platform::Permission::Accessibility, true);
  }
  PttKeyState key() { return ptt().key.get(); }

  // The engine's side: commands it was sent (engine_commands), and events it sends back.
  void feed(Json event) { ptt_event(handle, "main", event); }
  // Counts since the application was built, not since the last call, so a test that looks for a
  // new event compares the count before and after.
  size_t emitted_count(const std::string& event) {
    size_t n = 0;
    for (const auto& e : shell.emitted()) n += e.event == event;
    return n;
  }

  // Moves the clock, then lets every woken worker run until it sleeps or ends.
  void advance(std::chrono::nanoseconds d) {
    settle();  // a worker just started sleeps from now on
    // Without the settle() before this line, a new worker could begin its sleep after the jump and
    // count its time from the later clock, missing the wake-up the test expects.
    clock.advance(d);
    settle();
  }
  // Waits in real time until the workers are asleep or gone: three calm readings in a row, 2 ms
  // apart, where one busy reading starts the count again. With no worker 0 >= 0 is calm, so it
  // returns after about 6 ms. After 2000 rounds it returns without failing the test.
  void settle() {
    int calm = 0;
    for (int i = 0; i < 2000 && calm < 3; ++i) {
      std::this_thread::sleep_for(2ms);
      // A step run in_background may sleep on the clock too.
      calm = clock.sleepers() >= static_cast<int>(platform::running_threads()) ? calm + 1 : 0;
    }
  }
  // Runs f on a thread of its own while the clock moves on in small steps: a
  // step may wait on the clock (a focus hand-back, the selection read).
  template <class F>
  void in_background(F f) {
    // Atomic because the step's thread sets it while the loop below reads it.
    std::atomic<bool> done{false};
    std::thread t([&] {
      f();
      done = true;
    });
    // At most 2000 steps of 10 ms, which is 20 s on the simulated clock. A step must end within
    // that, because join() waits for it after the clock has stopped moving. How many steps are
    // used depends on thread timing, so tests leave a margin around their limits.
    for (int i = 0; i < 2000 && !done; ++i) advance(10ms);
    t.join();
  }
  // A press that starts a dictation; its selection read is over once this returns.
  uint64_t start() {
    // The press cannot run on the test's own thread: if it waits on the clock, nobody would be
    // left to move it.
    in_background([this] { on_ptt_key(handle, K::Press); });
    advance(100ms);
    // Read from the key state, so a value comes back even when the start failed and the key is
    // idle again.
    return key().current_id;
  }
  // The release of a hold.
  void release() {
    // The 400 ms between press and release are what make this a hold. They pass before the release
    // is handled, so a limit that counts from the stop does not include them.
    clock.advance(400ms);
    in_background([this] { on_ptt_key(handle, K::Release); });
  }
};

// ---- the start

TEST(DictationStart, SendsTheStartAndShowsTheConnectingBarForTheFrontApp) {
  RunApp a;
  const uint64_t id = a.start();
  const auto starts = a.engine_commands_of("start");
  ASSERT_EQ(starts.size(), 1u);
  // The whole object is compared, so a field too many fails as well as a missing one. No template
  // was picked, hence the null templateId.
  EXPECT_EQ(starts[0], (Json{{"type", "start"}, {"id", id}, {"templateId", nullptr}, {"kind", "radiology"},
                             {"language", "account"}}));
  EXPECT_TRUE(a.logged("push-to-talk: start language=account"));
  const HudState h = a.hud();
  EXPECT_EQ(h.phase, "connecting");
  EXPECT_EQ(h.title, "Starting…");
  EXPECT_EQ(h.detail, "Release Right ⌥ to paste");
  EXPECT_TRUE(h.visible && h.hold && h.startedAt);
  // The target is stored at the start, while the application to paste into is still in front.
  EXPECT_EQ(a.ptt().target.get(), (PttTarget{"Epic", kEmr}));
}

TEST(DictationStart, WithoutTheMainWindowEndsIdleWithTheSignInNoticeAndNoWatchdog) {
  RunApp a;
  // Commands reach the engine as scripts run in the main window, so a failing evaluation stands
  // for a window that cannot take the start.
  a.shell.fail_evaluation("main", "no page");
  (void)a.start();
  EXPECT_EQ(a.key().state, kKeyIdle);
  EXPECT_EQ(a.hud().title, "Sign in to MIVO first");
  EXPECT_EQ(a.hud().actions, std::vector<std::string>{"openMivo"});
  // The window works again before the clock passes the watchdog's 5 s, so a cancel from a watchdog
  // left running would get through and be seen.
  a.shell.fail_evaluation("main", std::nullopt);
  a.advance(6s);
  EXPECT_TRUE(a.engine_commands_of("cancel").empty());
}

// The watchdog counts only answers under the dictation's own id.
struct WatchdogCase {
  const char* name;
  std::vector<Json> events;  // fed 4.9 s after the start; "ID" stands for its id
  // True when the watchdog is expected to end the dictation, false when the events count as an
  // answer.
  bool fires;
};
class StartWatchdog : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(StartWatchdog, CancelsTheDictationItGuardsUnlessItsEngineAnswered) {
  RunApp a;
  // An older dictation first, so that its id is a stale one.
  const uint64_t old_id = a.start();
  // Answers the older dictation's own watchdog. The other key then cancels that dictation, so the
  // cancel list already has an entry before the guarded one starts.
  a.feed({{"type", "state"}, {"id", old_id}, {"phase", "connecting"}});
  on_ptt_key(a.handle, K::OtherKey);
  const uint64_t id = a.start();
  // start() has already moved the clock by 100 ms after the press, so 100 + 4800 ms puts the
  // events at 4.9 s, just before the limit.
  a.advance(4800ms);
  for (Json e : GetParam().events) {
    if (e.contains("id") && e["id"] == "ID") e["id"] = id;
    // "OLD" is replaced by the id of the cancelled dictation. Events without an id are fed as they
    // are.
    if (e.contains("id") && e["id"] == "OLD") e["id"] = old_id;
    a.feed(e);
  }
  a.advance(500ms);  // past the 5 s, however the start's own steps moved the clock
  const auto cancels = a.engine_commands_of("cancel");
  if (GetParam().fires) {
    EXPECT_EQ(a.key().state, kKeyIdle);
    EXPECT_EQ(a.hud().title, "Sign in to MIVO first");
    ASSERT_FALSE(cancels.empty());
    // The last cancel is the one that counts, since the older dictation's cancel comes before it.
    EXPECT_EQ(cancels.back(), (Json{{"type", "cancel"}, {"id", id}}));
  } else {
    EXPECT_EQ(a.key().state, kKeyRecording);
    EXPECT_EQ(a.hud().phase, "connecting");
    // The list need not be empty here: the older dictation was cancelled by the other key. What
    // must be missing is a cancel under the guarded id.
    for (const auto& c : cancels) EXPECT_NE(c["id"], id);
  }
}

// The two id-less events show that the engine is alive, but not that it took this start, so the
// watchdog still fires. The case names become test names, for which GoogleTest accepts letters,
// digits and underscores, hence "4_9_s".
INSTANTIATE_TEST_SUITE_P(
    Cases, StartWatchdog,
    ::testing::Values(
        WatchdogCase{"no_event", {}, true},
        WatchdogCase{"its_own_event_at_4_9_s", {{{"type", "state"}, {"id", "ID"}, {"phase", "connecting"}}}, false},
        WatchdogCase{"only_events_without_an_id",
                     {{{"type", "ready"}, {"signedIn", true}, {"enabled", true}}, {{"type", "micFallback"}}},
                     true},
        WatchdogCase{"only_an_older_dictations_event", {{{"type", "level"}, {"id", "OLD"}, {"level", 0.5}}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the target

struct TargetCase {
  const char* name;
  bool own_front;           // this process is in front at the press
  bool picker_took_focus;   // the template picker took the keyboard from kOther
  // Empty when the start is expected to find no application to paste into.
  std::optional<PttTarget> target;
};
class StartTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(StartTarget, IsChosenAtTheStartAndAStaleBarOpenerIsNotUsed) {
  const auto& c = GetParam();
  RunApp a;
  // The idle bar came up long ago over the EMR: its opener record names it.
  present_hud(a.handle);
  // Checked first, because the stale-opener case proves something only if the record really names
  // the EMR.
  ASSERT_EQ(a.ptt().bar_opener.get(), kEmr);
  // Order matters: the picker opens while Notes is in front, and this process comes to the front
  // afterwards. At the press Notes can then be known only from what the picker kept.
  if (c.picker_took_focus) {
    a.desktop.set_frontmost(kOther);
    show_template_picker(a.handle);
  }
  if (c.own_front) a.desktop.set_frontmost(a.desktop.own_pid());
  (void)a.start();
  EXPECT_EQ(a.ptt().target.get(), c.target);
}

// The middle case is the one a stale opener would spoil: the bar's record still says the EMR, yet
// the expected target is none, so a report cannot land in an application the user left long ago.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartTarget,
    ::testing::Values(TargetCase{"front_app", false, false, PttTarget{"Epic", kEmr}},
                      TargetCase{"own_window_in_front_and_a_stale_opener", true, false, std::nullopt},
                      TargetCase{"the_pickers_app", true, true, PttTarget{"Notes", kOther}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictationTarget, FocusGoesBackToTheStoredTargetWhenTheOpenerIsOlderThanTheStart) {
  RunApp a;
  present_hud(a.handle);  // opener: the EMR, before any start
  a.desktop.set_frontmost(kOther);
  (void)a.start();  // target: Notes; the bar was visible, so no new opener
  // Puts this process in front, as after a click on the bar, so that there is a focus to give
  // back.
  a.desktop.set_frontmost(a.desktop.own_pid());
  give_focus_back(a.handle);
  // The opener record names the EMR and the stored target names Notes, so the process id in front
  // shows which of the two was used.
  EXPECT_EQ(a.desktop.frontmost_app_pid(), kOther);
}

// ---- the stop

TEST(DictationStop, SendsTheSelectionReadInTimeAndShowsTheRewritingView) {
  RunApp a;
  // The range covers the first sentence: "Liver normal." is 13 characters, from 0 to 13.
  auto field = a.desktop.add_text_field(kEmr, "Liver normal. Spleen normal.", {0, 13});
  a.desktop.set_attribute(field, "AXSelectedText", std::string("Liver normal."));
  // Even if none of the read were done at the release, 60 + 300 = 360 ms would fit into the 500 ms
  // the stop waits.
  a.desktop.delay_attribute("AXSelectedText", 300ms);  // with the 60 ms first: inside the stop's 500 ms
  // Pressed without start(), whose extra 100 ms stand for a read that is over; this read is meant
  // to be still running at the release.
  a.in_background([&] { on_ptt_key(a.handle, K::Press); });
  const uint64_t id = a.key().current_id;
  a.release();
  const auto stop = a.engine_commands_of("stop").back();
  EXPECT_EQ(stop, (Json{{"type", "stop"}, {"id", id}, {"selection", "Liver normal."}}));
  EXPECT_EQ(a.hud().title, "Rewriting the selection…");
  EXPECT_EQ(a.key().state, kKeyFinishing);
}

TEST(DictationStop, ASlowReadStillCountsForItsDictationWhileFinishing) {
  RunApp a;
  auto field = a.desktop.add_text_field(kEmr, "Liver normal.", {0, 13});
  a.desktop.set_attribute(field, "AXSelectedText", std::string("Liver normal."));
  // Far longer than the 500 ms the stop waits, so the stop has to leave without the text.
  a.desktop.delay_attribute("AXSelectedText", 2s);
  a.in_background([&] { on_ptt_key(a.handle, K::Press); });
  const uint64_t id = a.key().current_id;
  a.release();  // waits its 500 ms, then goes without the selection
  EXPECT_EQ(a.engine_commands_of("stop").back()["selection"], nullptr);
  EXPECT_EQ(a.hud().title, "Writing the report…");
  a.advance(2s);
  // The late text is kept under the id it was read for, though the stop was sent without it,
  // because that dictation is still finishing.
  EXPECT_EQ(a.ptt().selection.get(), (SelectionRead{id, false, "Liver normal."}));
  // The next start clears it, and a read of the old dictation cannot come back.
  a.desktop.delay_attribute("AXSelectedText", 0ms);
  // The error ends the finishing dictation, so the key is idle again and the next press begins a
  // new one.
  a.feed({{"type", "error"}, {"id", id}, {"code", "fill-failed"}});
  const uint64_t next = a.start();
  EXPECT_NE(next, id);
  // The record now carries the new id, so text read for the earlier dictation cannot be taken for
  // this one's.
  EXPECT_EQ(a.ptt().selection.get().id, next);
}

TEST(DictationStop, AFinishingDictationWithoutAnEndReturnsToIdleWithTheConnectionNotice) {
  RunApp a;
  const uint64_t id = a.start();
  // An answer under the dictation's own id satisfies the start watchdog, which leaves the
  // finishing limit as the one to end it.
  a.feed({{"type", "state"}, {"id", id}, {"phase", "listening"}});
  a.release();
  // The limit is 120 s from the stop. At 119 s nothing has changed; the further second below
  // reaches it, and the few 10 ms steps of the release itself fit into the margin.
  a.advance(119s);
  EXPECT_EQ(a.key().state, kKeyFinishing);
  EXPECT_EQ(a.hud().phase, "writing");
  a.advance(1s);
  EXPECT_EQ(a.key().state, kKeyIdle);
  const HudState h = a.hud();
  EXPECT_EQ(h.phase, "error");
  EXPECT_EQ(h.title, "Couldn't reach MIVO");
  EXPECT_EQ(h.detail, "Check the connection and try again.");
  // The engine is told as well, so that it does not go on with a dictation that has ended here.
  EXPECT_EQ(a.engine_commands_of("cancel").back(), (Json{{"type", "cancel"}, {"id", id}}));
}

TEST(DictationStop, TheFinishingLimitOfAnEndedDictationDoesNothingToTheNextOne) {
  RunApp a;
  const uint64_t first = a.start();
  a.feed({{"type", "state"}, {"id", first}, {"phase", "listening"}});
  a.release();
  // Ends the first dictation through its result, while the limit set by its stop still has nearly
  // 120 s to run.
  a.feed({{"type", "result"}, {"id", first}, {"kind", "nothing"}});
  a.advance(100s);
  const uint64_t second = a.start();
  a.feed({{"type", "state"}, {"id", second}, {"phase", "listening"}});
  a.release();
  // Counted from the first stop: its limit is due at 120 s, the second stop comes a little after
  // 100 s, and now it is a little after 130 s. The second limit is not due until about 220 s, so a
  // change here could come only from the first.
  a.advance(30s);  // the first stop's limit passes here
  EXPECT_EQ(a.key().state, kKeyFinishing);
  EXPECT_EQ(a.key().current_id, second);
  EXPECT_TRUE(a.engine_commands_of("cancel").empty());
}

// ---- events of another dictation

struct StaleCase {
  const char* name;
  // Given without an id; the test adds that of the older dictation.
  Json event;  // for the older dictation
  // Whether the engine must be sent a cancel for the older dictation in answer to the event.
  bool cancelled;
};
class StaleState : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleState, ChangesNothingAndAStaleListeningIsCancelled) {
  RunApp a;
  const uint64_t old_id = a.start();
  on_ptt_key(a.handle, K::OtherKey);  // cancelled at once
  const uint64_t id = a.start();
  // Brings the running dictation to a steady view first, so a difference from the copy below can
  // come only from the stale event.
  a.feed({{"type", "state"}, {"id", id}, {"phase", "connecting"}});
  const HudState before = a.hud();
  // Counted beforehand because the other key has already had the older dictation cancelled under
  // the same id; a further cancel shows up only as a larger count.
  const size_t cancels = a.engine_commands_of("cancel").size();
  Json e = GetParam().event;
  e["id"] = old_id;
  a.feed(e);
  EXPECT_EQ(a.hud(), before);
  EXPECT_EQ(a.key().state, kKeyRecording);
  const auto after = a.engine_commands_of("cancel");
  ASSERT_EQ(after.size(), cancels + (GetParam().cancelled ? 1 : 0));
  if (GetParam().cancelled) EXPECT_EQ(after.back(), (Json{{"type", "cancel"}, {"id", old_id}}));
}

// A late "listening" means the engine is recording for a dictation that has ended here, so it is
// cancelled again. The other four cases are dropped without a reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaleState,
    ::testing::Values(StaleCase{"listening", {{"type", "state"}, {"phase", "listening"}}, true},
                      StaleCase{"filling", {{"type", "state"}, {"phase", "filling"}, {"template", nullptr}}, false},
                      StaleCase{"editing", {{"type", "state"}, {"phase", "editing"}}, false},
                      StaleCase{"error", {{"type", "error"}, {"code", "fill-failed"}}, false},
                      StaleCase{"cap", {{"type", "cap"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictationEvents, ListeningOfTheRunningDictationShowsTheListeningView) {
  RunApp a;
  const uint64_t id = a.start();
  a.feed({{"type", "state"}, {"id", id}, {"phase", "listening"}});
  EXPECT_EQ(a.hud().phase, "listening");
  EXPECT_EQ(a.hud().title, "Dictating report");
  // The same event under an older id is answered with a cancel; under the running id it must not
  // be.
  EXPECT_TRUE(a.engine_commands_of("cancel").empty());
  // A listening that crossed the stop does not take the writing view back.
  a.release();
  // The event left the engine before the stop arrived, so it has the right id but comes too late.
  // The key state decides, not the id.
  a.feed({{"type", "state"}, {"id", id}, {"phase", "listening"}});
  EXPECT_EQ(a.hud().phase, "writing");
}

TEST(DictationEvents, CapStopsOnlyTheRunningDictation) {
  RunApp a;
  a.feed({{"type", "cap"}});
  EXPECT_TRUE(a.engine_commands_of("stop").empty());
  const uint64_t id = a.start();
  // No dictation has had the id after the current one yet, so this cap matches nothing, even
  // though a recording is running.
  a.feed({{"type", "cap"}, {"id", id + 1}});
  EXPECT_TRUE(a.engine_commands_of("stop").empty());
  // Takes the place of the release: the key goes to finishing and a stop is sent though the key is
  // still down. start() has seen the selection read through, so the stop has nothing to wait for
  // on the clock.
  a.feed({{"type", "cap"}, {"id", id}});
  EXPECT_EQ(a.key().state, kKeyFinishing);
  ASSERT_EQ(a.engine_commands_of("stop").size(), 1u);
  EXPECT_EQ(a.engine_commands_of("stop")[0]["id"], id);
}

TEST(DictationEvents, TheResultIsHandedOverForItsIdAndClosesTheKeyState) {
  RunApp a;
  const uint64_t id = a.start();
  a.feed({{"type", "state"}, {"id", id}, {"phase", "listening"}});
  a.release();
  a.feed({{"type", "result"}, {"id", id}, {"kind", "report"}, {"report", "Liver normal."}});
  EXPECT_EQ(a.key().state, kKeyIdle);
  EXPECT_TRUE(a.logged("push-to-talk: result of dictation " + std::to_string(id) + ": report"));
  // Dictated text must stay out of the log, so the lines are searched for a word of the report.
  // The id and the kind of result may be logged.
  for (const auto& l : a.log_lines()) EXPECT_EQ(l.find("Liver"), std::string::npos) << l;
}

struct ErrorCase {
  const char* name;
  Json event;
  const char* title;
  const char* detail;
};
class ErrorEvent : public ::testing::TestWithParam<ErrorCase> {};

// The error arrives while the key is still held, so the key state has to return to idle without a
// release.
TEST_P(ErrorEvent, EndsTheDictationWithItsNotice) {
  RunApp a;
  const uint64_t id = a.start();
  Json e = GetParam().event;
  e["type"] = "error";
  e["id"] = id;
  a.feed(e);
  EXPECT_EQ(a.key().state, kKeyIdle);
  EXPECT_EQ(a.hud().title, GetParam().title);
  EXPECT_EQ(a.hud().detail, GetParam().detail);
}

// A missing code and an unknown one both fall back to the connection notice. The hint for
// "nothing-heard" belongs to the default language setting; with automatic detection the text is
// different.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorEvent,
    ::testing::Values(ErrorCase{"no_code", Json::object(), "Couldn't reach MIVO", "Check the connection and try again."},
                      ErrorCase{"unknown_code", {{"code", "teapot"}}, "Couldn't reach MIVO",
                                "Check the connection and try again."},
                      ErrorCase{"signed_out", {{"code", "signed-out"}}, "Sign in to MIVO first",
                                "Open MIVO, sign in, then try again."},
                      ErrorCase{"nothing_heard", {{"code", "nothing-heard"}}, "Didn't catch that",
                                "Not English? Tray › Dictation language"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictationEvents, AnErrorAfterTheEndIsOnlyLogged) {
  RunApp a;
  const uint64_t id = a.start();
  a.feed({{"type", "result"}, {"id", id}, {"kind", "nothing"}});
  const HudState before = a.hud();
  // The id is still that of the latest dictation, so matching ids are not enough: that it has
  // ended is what keeps the error off the bar.
  a.feed({{"type", "error"}, {"id", id}, {"code", "connection"}});
  EXPECT_EQ(a.hud(), before);
  EXPECT_TRUE(a.logged("dictation error after it ended: connection"));
}

TEST(DictationNotices, NothingHeardWithAutoDetectAsksToCheckTheMicrophoneAndHidesAfterSixSeconds) {
  RunApp a(([] {
    auto s = settings::default_settings();
    s.dictation.language = "detect";
    return s;
  })());
  // Called directly, with no dictation running. Under automatic detection no language choice could
  // be wrong, so the text points to the microphone instead of the tray menu.
  dictation_error_notice(a.handle, "nothing-heard");
  EXPECT_EQ(a.hud().detail, "No speech heard. Check the microphone.");
  EXPECT_EQ(a.hud().tone, "neutral");
  a.advance(6s);
  EXPECT_EQ(a.hud().phase, "ready");
}

TEST(DictationNotices, LanguageLabels) {
  EXPECT_EQ(language_label("account", std::nullopt), std::nullopt);
  EXPECT_EQ(language_label("account", "spa"), "Spanish");
  EXPECT_EQ(language_label("detect", std::nullopt), "Auto-detect");
  // A language set explicitly wins over the account's, so "spa" is not shown here, and "eng"
  // itself gets no label. The unknown "xx" gets none either.
  EXPECT_EQ(language_label("eng", "spa"), std::nullopt);
  EXPECT_EQ(language_label("xx", std::nullopt), std::nullopt);
}

// ---- session, bar and microphone events

TEST(EngineEvents, ASecondReadyWithTheSameAccountDoesNotRegisterAgain) {
  RunApp a;
  const Json ready{{"type", "ready"},
                   {"signedIn", true},
                   {"enabled", true},
                   {"templates", {{{"id", "t1"}, {"name", "Chest"}, {"kind", "radiology"}}}},
                   {"language", "eng"},
                   {"account", "acct-1"}};
  a.feed(ready);
  // The settings event serves as the sign of a registration. Its count is taken after the first
  // ready, so the comparisons below see only what later ones add.
  const size_t settings_events = a.emitted_count("mivo-settings");
  EXPECT_TRUE(a.logged("dictation account: signed in true, radiology dictation true, 1 templates"));
  a.feed(ready);
  EXPECT_EQ(a.emitted_count("mivo-settings"), settings_events);
  // One changed field is enough to make the message new: the same account with another language
  // registers once more.
  Json other = ready;
  other["language"] = "spa";
  a.feed(other);
  EXPECT_EQ(a.emitted_count("mivo-settings"), settings_events + 1);
  EXPECT_EQ(a.ptt().session.get().language, "spa");
}

TEST(EngineEvents, ReadyOnAFirstRunOpensTheGuideOnceAndStoresOnboarded) {
  RunApp a;
  a.feed({{"type", "ready"}, {"signedIn", true}, {"enabled", true}});
  a.advance(1s);
  EXPECT_TRUE(a.shell.has_window("dictation-guide"));
  EXPECT_TRUE(settings::settings_snapshot(a.handle).dictation.onboarded);
  // The language differs, so this ready cannot be passed over as a mere repeat. The guide must
  // stay unopened because the set-up is already stored as done.
  a.feed({{"type", "ready"}, {"signedIn", true}, {"enabled", true}, {"language", "spa"}});
  EXPECT_FALSE(a.logged("dictation set-up not finished: reopening the guide"));
}

TEST(EngineEvents, AMalformedTemplateSpoilsTheWholeList) {
  RunApp a;
  const Json good{{"id", "t1"}, {"name", "Chest"}, {"kind", "radiology"}};
  a.feed({{"type", "templateSet"}, {"templates", {good}}});
  ASSERT_EQ(a.hud().templates.size(), 1u);
  for (const char* type : {"session", "templateSet"}) {
    SCOPED_TRACE(type);
    // The second entry has a number as its id and no kind. The list from the first message stays
    // in place.
    a.feed({{"type", type}, {"templates", {good, {{"id", 5}, {"name", "Knee"}}}}});
    EXPECT_EQ(a.hud().templates.size(), 1u);
  }
  // Unlike the two messages above, a ready with a malformed list leaves no templates at all.
  // Taking over the valid entry alone would give a size of 1.
  a.feed({{"type", "ready"}, {"enabled", true}, {"templates", {good, Json::array()}}});
  EXPECT_TRUE(a.hud().templates.empty());
  EXPECT_TRUE(a.ptt().session.get().templates.empty());
}

TEST(EngineEvents, LevelsGoToTheBarAsNumbers) {
  RunApp a;
  a.feed({{"type", "level"}, {"level", 1}});
  a.feed({{"type", "micLevel"}, {"level", 0.25}});
  // A level that is not a number is dropped, so three events lead to two messages to the bar.
  a.feed({{"type", "level"}, {"level", "loud"}});
  std::vector<std::pair<std::string, Json>> sent;
  for (const auto& e : a.shell.emitted())
    if (e.event == "ptt-level" || e.event == "ptt-mic-level") sent.push_back({e.event, e.payload});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "ptt-level");
  // The engine sent the integer 1; the bar gets 1.0, so the page sees one number type whatever the
  // engine wrote.
  EXPECT_TRUE(sent[0].second.is_number_float());
  EXPECT_EQ(sent[0].second.get<double>(), 1.0);
  EXPECT_EQ(sent[1], (std::pair<std::string, Json>{"ptt-mic-level", 0.25}));
}

TEST(EngineEvents, AFallbackNamesTheChosenMicrophoneInTheNextListeningView) {
  RunApp a;
  a.feed({{"type", "microphones"},
          {"microphones", {{{"id", "m1"}, {"label", "Desk mic"}}, {{"id", "m2"}, {"label", "Headset"}}}},
          {"microphone", "m2"},
          {"defaultLabel", "Desk mic"}});
  EXPECT_EQ(a.hud().microphone, "m2");
  EXPECT_EQ(a.hud().microphones.size(), 2u);
  const uint64_t id = a.start();
  // Arrives before the listening view exists, so it has to be remembered until the next
  // "listening". The text joins the label of the chosen m2 with the default's label.
  a.feed({{"type", "micFallback"}, {"id", id}});
  a.feed({{"type", "state"}, {"id", id}, {"phase", "listening"}});
  EXPECT_EQ(a.hud().detail, "Using default mic. Headset not found, recording with Desk mic");
  // The first listening view used the fallback up, so a second one shows the usual hint again.
  a.feed({{"type", "state"}, {"id", id}, {"phase", "listening"}});
  EXPECT_EQ(a.hud().detail, "Release Right ⌥ to paste");
}

TEST(EngineEvents, SavedReportsLinkTheirVisitAndMicChecksReachTheSettings) {
  RunApp a;
  a.feed({{"type", "saved"}, {"ok", true}, {"visitId", "v-1"}, {"saveMs", 240}});
  EXPECT_TRUE(a.logged("dictated report saved (240 ms)"));
  EXPECT_EQ(a.ptt().report_visit.get(), "v-1");
  EXPECT_TRUE(a.hud().canOpen);
  // A new session message ends the link to the saved visit, so the bar no longer offers to open
  // it. The template comes without a kind, which is stored as empty text.
  a.feed({{"type", "session"}, {"template", {{"id", "t1"}, {"name", "Chest"}}}});
  EXPECT_FALSE(a.hud().canOpen);
  EXPECT_EQ(a.hud().template_ref, (TemplateRef{"t1", "Chest", ""}));
  // The failed check gives no reason, and "microphone" is stored in its place.
  a.feed({{"type", "micChecked"}, {"ok", false}});
  EXPECT_EQ(a.ptt().mic_check.get(), "microphone");
}

}  // namespace
