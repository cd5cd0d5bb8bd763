// The push-to-talk key state machine: single steps on the key record, whole key
// sequences as the clinician makes them, and on_ptt_key with the session, the
// engine commands and the one ordered channel.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/page_bridge.h"
#include "core/app_state.h"
#include "dictation/control.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "dictation/settings_follow.h"
#include "hotkey/hotkeys.h"
#include "settings/settings.h"
#include "shortcuts/key_watch.h"
#include "support/sim_app.h"

using namespace mivo;
using namespace mivo::dictation;
using K = shortcuts::PttKeyEvent;
using E = PttEvent;

namespace {

// One row of the table: event arrives at time now on the state before. Both the returned step and
// the whole state after are compared, so a flag changed by accident fails the row too.
struct StepCase {
  const char* name;
  PttKeyState before;
  K event;
  uint64_t now;
  PttStep step;
  PttKeyState after;
};

// Builds a state in the middle of a dictation. Id 6 is running and 7 is next, so a Start names 7
// while the other steps name 6. The press time of 1000 is the base for hold lengths: a release at
// 1299 has been held for 299 ms.
PttKeyState key(uint8_t state, bool held = false, bool latched = false, bool paused = false, bool stop = false,
                bool other = false, bool toggle = false) {
  PttKeyState k;
  k.next_id = 7;
  k.current_id = 6;
  k.press_time = 1000;
  k.state = state;
  k.held = held;
  k.latched = latched;
  k.paused = paused;
  k.stop_on_release = stop;
  k.other_key_seen = other;
  k.toggle_mode = toggle;
  return k;
}

// Takes the state by value and returns the changed copy, for fields that key() fixes, such as the
// ids and the press time.
PttKeyState with(PttKeyState k, auto change) {
  change(k);
  return k;
}

class Step : public ::testing::TestWithParam<StepCase> {};

TEST_P(Step, ChangesTheKeyStateAndNamesTheStep) {
  const auto& c = GetParam();
  PttKeyState k = c.before;
  // ptt_key_step changes k in place and returns the step, so it has to run before k is compared.
  EXPECT_EQ(ptt_key_step(k, c.event, c.now), c.step);
  EXPECT_EQ(k, c.after);
}

constexpr uint8_t I = kKeyIdle, R = kKeyRecording, F = kKeyFinishing;

// A release under 300 ms latches and one at 300 ms stops. A release at 10, before the press at
// 1000, counts as short; a plain unsigned subtraction would wrap to a huge hold and stop. A press
// on a latched or toggled dictation only arms stop_on_release, and the release then stops it, or
// resumes it if paused. Space and another key in a latched hold set other_key_seen, which makes
// the coming release do nothing but clear the flags.
INSTANTIATE_TEST_SUITE_P(
    Table, Step,
    ::testing::Values(
        StepCase{"press_while_held", key(R, true), K::Press, 2000, {}, key(R, true)},
        StepCase{"press_while_finishing_is_busy", key(F, false, false, false, true, true), K::Press, 2000,
                 {E::Busy, 6}, key(F, true)},
        StepCase{"press_when_idle_starts_with_the_next_id", key(I, false, true, true), K::Press, 2000, {E::Start, 7},
                 with(key(R, true), [](auto& k) { k.next_id = 8, k.current_id = 7, k.press_time = 2000; })},
        StepCase{"press_while_latched_stops_on_release", key(R, false, true), K::Press, 2000, {},
                 key(R, true, true, false, true)},
        StepCase{"press_in_toggle_mode_stops_on_release", key(R, false, false, false, false, false, true), K::Press,
                 2000, {}, key(R, true, false, false, true, false, true)},
        StepCase{"press_while_recording_unlatched", key(R), K::Press, 2000, {}, key(R, true)},
        StepCase{"release_not_held", key(R), K::Release, 2000, {}, key(R)},
        StepCase{"release_after_another_key", key(R, true, true, false, true, true), K::Release, 2000, {},
                 key(R, false, true)},
        StepCase{"release_while_finishing", key(F, true), K::Release, 2000, {}, key(F)},
        StepCase{"release_that_stops", key(R, true, true, false, true), K::Release, 2000, {E::Stop, 6},
                 key(F, false, true)},
        StepCase{"release_that_stops_while_paused_resumes", key(R, true, true, true, true), K::Release, 2000,
                 {E::Resume, 6}, key(R, false, true)},
        StepCase{"release_while_latched", key(R, true, true), K::Release, 9000, {}, key(R, false, true)},
        StepCase{"release_in_toggle_mode_latches_quietly", key(R, true, false, false, false, false, true),
                 K::Release, 9000, {}, key(R, false, true, false, false, false, true)},
        StepCase{"release_at_299_ms_latches", key(R, true), K::Release, 1299, {E::Latched, 6}, key(R, false, true)},
        StepCase{"release_at_300_ms_stops", key(R, true), K::Release, 1300, {E::Stop, 6}, key(F)},
        StepCase{"release_before_the_press_time_latches", key(R, true), K::Release, 10, {E::Latched, 6},
                 key(R, false, true)},
        StepCase{"other_key_not_recording", key(F, true), K::OtherKey, 2000, {}, key(F, true)},
        StepCase{"other_key_cancels_an_unlatched_hold", key(R, true), K::OtherKey, 2000, {E::Cancel, 6}, key(I)},
        StepCase{"other_key_in_a_latched_hold_is_noted", key(R, true, true), K::OtherKey, 2000, {},
                 key(R, true, true, false, false, true)},
        StepCase{"other_key_not_held", key(R, false), K::OtherKey, 2000, {}, key(R)},
        StepCase{"space_pauses_and_latches", key(R, true), K::Space, 2000, {E::Pause, 6},
                 key(R, true, true, true, false, true)},
        StepCase{"space_while_paused_resumes", key(R, true, true, true), K::Space, 2000, {E::Resume, 6},
                 key(R, true, true, false, false, true)},
        StepCase{"space_not_held", key(R), K::Space, 2000, {}, key(R)},
        StepCase{"space_while_idle", key(I, true), K::Space, 2000, {}, key(I, true)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- whole sequences

struct Press {
  K event;
  // Milliseconds on one running scale, not the gap since the previous event.
  uint64_t at;
};
// A key sequence played from a fresh state. Events that cause nothing are listed as None, so the
// two lists have the same length.
struct SequenceCase {
  const char* name;
  bool toggle;
  std::vector<Press> presses;
  std::vector<E> steps;  // one per press
};

class Sequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, GivesTheStepsInOrder) {
  const auto& c = GetParam();
  PttKeyState k;
  k.toggle_mode = c.toggle;
  std::vector<E> steps;
  // The same record goes through every event, so a flag left by one step decides the next.
  // Single-step rows cannot show this.
  for (auto& p : c.presses) steps.push_back(ptt_key_step(k, p.event, p.at).event);
  EXPECT_EQ(steps, c.steps);
}

// In the tap row the release at 100 latches, the press at 5000 arms the stop, and the release at
// 5050 stops although it was held for only 50 ms. In the Space row the press at 2000 arms a
// resume, but Space at 2100 resumes first and marks the hold, so the release at 2200 does nothing.
// Without that Space the release itself resumes. In toggle mode even a 2000 ms hold leaves the
// dictation running.
INSTANTIATE_TEST_SUITE_P(
    Table, Sequence,
    ::testing::Values(
        SequenceCase{"hold_to_talk", false, {{K::Press, 0}, {K::Release, 300}}, {E::Start, E::Stop}},
        SequenceCase{"tap_latches_and_the_next_tap_stops",
                     false,
                     {{K::Press, 0}, {K::Release, 100}, {K::Press, 5000}, {K::Release, 5050}},
                     {E::Start, E::Latched, E::None, E::Stop}},
        SequenceCase{"space_pauses_then_resumes_and_releases_do_nothing",
                     false,
                     {{K::Press, 0}, {K::Space, 400}, {K::Release, 600}, {K::Press, 2000}, {K::Space, 2100},
                      {K::Release, 2200}},
                     {E::Start, E::Pause, E::None, E::None, E::Resume, E::None}},
        SequenceCase{"a_plain_press_while_paused_resumes",
                     false,
                     {{K::Press, 0}, {K::Space, 400}, {K::Release, 600}, {K::Press, 2000}, {K::Release, 2100}},
                     {E::Start, E::Pause, E::None, E::None, E::Resume}},
        SequenceCase{"another_key_cancels_at_once", false, {{K::Press, 0}, {K::OtherKey, 50}, {K::Release, 500}},
                     {E::Start, E::Cancel, E::None}},
        SequenceCase{"another_key_in_a_latched_hold_makes_the_release_do_nothing",
                     false,
                     {{K::Press, 0}, {K::Release, 100}, {K::Press, 3000}, {K::OtherKey, 3100}, {K::Release, 3200}},
                     {E::Start, E::Latched, E::None, E::None, E::None}},
        SequenceCase{"toggle_mode", true,
                     {{K::Press, 0}, {K::Release, 2000}, {K::Press, 5000}, {K::Release, 5100}},
                     {E::Start, E::None, E::None, E::Stop}},
        SequenceCase{"a_press_while_writing_is_busy",
                     false,
                     {{K::Press, 0}, {K::Release, 400}, {K::Press, 500}, {K::Release, 600}},
                     {E::Start, E::Stop, E::Busy, E::None}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- on_ptt_key on a simulated application

class KeyRoad : public ::testing::Test {
 protected:
  // Sleeps move the clock: a stop waits on it for its dictation's selection read.
  KeyRoad() : sim(true) {
    // Both records must be registered before ptt() or a key event looks them up through the
    // handle.
    sim.handle.manage(std::make_unique<core::AppState>(sim.home / "settings.json", settings::default_settings()));
    sim.handle.manage(std::make_unique<PttState>(settings::default_settings().dictation));
    // Engine commands are scripts evaluated in this window, and scripts() reads them back from it.
    sim.shell.create_window({.label = "main"});
    // Dictation has to be enabled here, or a press on an idle key would be ignored and no test
    // could start one.
    ptt().session.with([](PttSession& s) { s.known = s.signedIn = s.enabled = true; });
  }
  PttState& ptt() { return sim.handle.state<PttState>(); }
  std::vector<std::string> scripts() { return sim.shell.window("main")->scripts; }
  uint8_t state() {
    return ptt().key.with([](const PttKeyState& k) { return k.state; });
  }
  test::SimApp sim;
};

TEST_F(KeyRoad, StartAndStopGoToTheEngine) {
  on_ptt_key(sim.handle, K::Press);
  // 450 ms is past the 300 ms tap limit, so the release stops the dictation instead of latching
  // it.
  sim.clock.advance(std::chrono::milliseconds(450));
  on_ptt_key(sim.handle, K::Release);
  // The leading check makes the script do nothing on a page that has not defined __mivoPtt.
  const std::string prefix = "window.__mivoPtt&&window.__mivoPtt.command(";
  // Both commands carry id 0, the first id of a fresh key state, which ties the stop to its start.
  EXPECT_EQ(scripts(),
            (std::vector<std::string>{
                prefix + R"({"id":0,"kind":"radiology","language":"account","templateId":null,"type":"start"}))",
                prefix + R"({"id":0,"selection":null,"type":"stop"}))"}));
  // No engine answers in this test, so the key stays in the finishing state after the stop is
  // sent.
  EXPECT_EQ(state(), kKeyFinishing);
}

TEST_F(KeyRoad, TheStartNamesTheRememberedTemplateOnlyWhileTheAccountHasIt) {
  auto s = settings::default_settings();
  s.dictation.lastTemplateId = "t2";
  core::app_state(sim.handle).settings.set(s);
  // "t2" is remembered, but the session lists no templates yet, so the command must not name it.
  EXPECT_EQ(start_command(sim.handle, 1)["templateId"], nullptr);
  ptt().session.with([](PttSession& p) { p.templates = {{"t1", "Chest", "radiology"}, {"t2", "Knee", "radiology"}}; });
  EXPECT_EQ(start_command(sim.handle, 1)["templateId"], "t2");
  // The clinical kind has its own remembered template. "t2" is in the account's list here, so only
  // its kind rules it out.
  s.dictation.kind = settings::DictationKind::Clinical;
  s.dictation.lastClinicalTemplateId = "t2";  // a radiology template is no clinical choice
  core::app_state(sim.handle).settings.set(s);
  EXPECT_EQ(start_command(sim.handle, 1)["templateId"], nullptr);
}

TEST_F(KeyRoad, AStartWithoutTheMainWindowLeavesTheKeyIdle) {
  // Makes the start command fail to reach the page. The key must then fall back to idle, or it
  // would claim a recording that never began.
  sim.shell.fail_evaluation("main", "no page");
  on_ptt_key(sim.handle, K::Press);
  EXPECT_EQ(state(), kKeyIdle);
  // Ends the hold: a second press while the key still counts as held would be taken as a repeat
  // and ignored.
  on_ptt_key(sim.handle, K::Release);
  on_ptt_key(sim.handle, K::Press);  // the next press starts again, with the next id
  // The failed start used up id 0, so the second attempt runs as 1 and the two cannot be confused.
  EXPECT_EQ(ptt().key.with([](const PttKeyState& k) { return k.current_id; }), 1u);
}

TEST_F(KeyRoad, WithDictationOffAnIdleKeyIsIgnored) {
  // Switched off before the press, while the key is idle; the OffMidway cases switch it off during
  // a dictation.
  ptt().session.with([](PttSession& s) { s.enabled = false; });
  on_ptt_key(sim.handle, K::Press);
  EXPECT_EQ(state(), kKeyIdle);
  EXPECT_TRUE(scripts().empty());
}

// An account refresh that failed turns dictation off in the middle of one: its
// release, Space and cancel still count, or it would record until the cap.
struct OffMidwayCase {
  const char* name;
  // The key events sent once dictation has been switched off.
  std::vector<K> after_off;
  std::string last_command;
  uint8_t state;
};
// KeyRoad is already a gtest Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class OffMidway : public KeyRoad, public ::testing::WithParamInterface<OffMidwayCase> {};

TEST_P(OffMidway, TheRunningDictationStillFollowsTheKey) {
  on_ptt_key(sim.handle, K::Press);
  // Long enough that the release row stops the dictation instead of latching it.
  sim.clock.advance(std::chrono::milliseconds(400));
  ptt().session.with([](PttSession& s) { s.enabled = false; });
  for (K e : GetParam().after_off) on_ptt_key(sim.handle, e);
  // The bar's own preview switch may follow the dictation's last command.
  auto all = scripts();
  // Preview scripts are removed so that the last entry is the dictation's own command.
  std::erase_if(all, [](const std::string& s) { return s.find("\"micPreview\"") != std::string::npos; });
  ASSERT_FALSE(all.empty());
  EXPECT_NE(all.back().find("\"type\":\"" + GetParam().last_command + "\""), std::string::npos) << all.back();
  EXPECT_EQ(state(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Cases, OffMidway,
                         ::testing::Values(OffMidwayCase{"release_stops", {K::Release}, "stop", kKeyFinishing},
                                           OffMidwayCase{"space_pauses", {K::Space}, "pause", kKeyRecording},
                                           OffMidwayCase{"another_key_cancels", {K::OtherKey}, "cancel", kKeyIdle}),
                         [](const auto& info) { return std::string(info.param.name); });

// The push-to-talk chord's presses and releases come from the shortcut handler;
// they pass the same ordered line as the key watch's, so no release is handled
// before its press.
TEST_F(KeyRoad, ChordEventsReachTheStateMachineInTheirOrder) {
  auto s = settings::default_settings();
  // Replaces the default key with a chord, which arrives through the shortcut handler. It must be
  // stored before register_ptt_key runs.
  s.dictation.hotkey = "Control+Alt+Space";
  core::app_state(sim.handle).settings.set(s);
  // The observer may be called on another thread while this one polls seen, so both sides take
  // this lock.
  std::mutex m;
  std::vector<K> seen;
  const PttObserver observer{[&](K e) {
                               std::lock_guard l(m);
                               seen.push_back(e);
                             },
                             nullptr};
  // The observer is passed by address and refers to locals, so it has to stay alive until it is
  // unset below.
  set_ptt_observer(&observer);
  // The ordered line must be running before the first chord event is fired into it.
  ASSERT_TRUE(start_ptt_key_events(sim.handle));
  sim.shell.set_shortcut_handler(
      [&](const std::string& acc, platform::ShortcutState st) { hotkey::on_global_shortcut(sim.handle, acc, st); });
  shortcuts::register_ptt_key(sim.handle);
  ASSERT_TRUE(sim.shell.is_shortcut_registered("Control+Alt+Space"));
  constexpr int kRounds = 200;
  // Fires 400 events without waiting in between, so a release overtaking its press would have many
  // chances to show.
  for (int i = 0; i < kRounds; ++i) {
    sim.shell.fire_shortcut("Control+Alt+Space", platform::ShortcutState::Pressed);
    sim.shell.fire_shortcut("Control+Alt+Space", platform::ShortcutState::Released);
  }
  // Polls for about 4 s at most. The inner block drops the lock before each sleep, so the observer
  // can go on adding events.
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard l(m);
      if (seen.size() == 2 * kRounds) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Unset while m and seen still exist: the simulated application outlives this test body and
  // could otherwise call into dead locals.
  set_ptt_observer(nullptr);
  std::lock_guard l(m);
  ASSERT_EQ(seen.size(), 2u * kRounds);
  // Even positions must be presses and odd ones releases. The first mismatch ends the test and
  // names its position.
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i % 2 ? K::Release : K::Press) << "at " << i;
}

TEST_F(KeyRoad, TheBoxKeyIsNoPushToTalkEvent) {
  ASSERT_TRUE(start_ptt_key_events(sim.handle));
  shortcuts::register_ptt_key(sim.handle);
  // Registering the push-to-talk key registers this second shortcut too, and both reach the same
  // handler.
  ASSERT_TRUE(sim.shell.is_shortcut_registered("Control+Alt+H"));
  // Atomic because the observer may count on another thread while the test reads the total.
  std::atomic<int> keys{0};
  const PttObserver observer{[&](K) { ++keys; }, nullptr};
  set_ptt_observer(&observer);
  hotkey::on_global_shortcut(sim.handle, "Control+Alt+H", platform::ShortcutState::Pressed);
  hotkey::on_global_shortcut(sim.handle, "Control+Alt+H", platform::ShortcutState::Released);
  // An event that should not come cannot be waited for, so a wrongly sent one gets 50 ms to arrive
  // before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  set_ptt_observer(nullptr);
  EXPECT_EQ(keys.load(), 0);
}

// One row: the key's state and the bar's visible, phase and visit lock go in, and busy is the
// answer expected.
struct BusyCase {
  const char* name;
  uint8_t key_state;
  bool visible;
  const char* phase;
  bool visit_locked;
  bool busy;
};
class BarBusy : public KeyRoad, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BarBusy, FollowsTheKeyAndTheBar) {
  const auto& c = GetParam();
  // Writes the state directly, without key events, so each row tests bar_busy alone.
  ptt().key.with([&](PttKeyState& k) { k.state = c.key_state; });
  ptt().hud.with([&](HudState& h) {
    h.visible = c.visible;
    h.phase = c.phase;
    h.visit.locked = c.visit_locked;
  });
  EXPECT_EQ(bar_busy(sim.handle), c.busy);
}

// A finishing key is busy even with the bar hidden. With an idle key the phase counts only while
// the bar is visible: "writing" on a hidden bar is not busy, while "pick" and "connecting" on a
// visible one are. "ready" leaves the bar free, and a visible visit that is locked makes it busy.
INSTANTIATE_TEST_SUITE_P(Cases, BarBusy,
                         ::testing::Values(BusyCase{"finishing_while_hidden", kKeyFinishing, false, "", false, true},
                                           BusyCase{"hidden_in_a_busy_phase", kKeyIdle, false, "writing", false, false},
                                           BusyCase{"visible_picking", kKeyIdle, true, "pick", false, true},
                                           BusyCase{"visible_connecting", kKeyIdle, true, "connecting", false, true},
                                           BusyCase{"visible_ready", kKeyIdle, true, "ready", false, false},
                                           BusyCase{"visible_visit_locked", kKeyIdle, true, "visit", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
