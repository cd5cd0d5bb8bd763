// The push-to-talk key watch on the simulated desktop: what the tap makes of
// key activity, a change of the chosen key, and how the supervisor starts,
// restarts and stops the tap as the permissions come and go.
#include <gtest/gtest.h>
#include <pthread.h>

#include <mutex>
#include <thread>

#include "core/app_state.h"
#include "hotkey/hotkeys.h"
#include "dictation/ptt_state.h"
#include "platform/thread.h"
#include "settings/settings.h"
#include "shortcuts/key_watch.h"
#include "shortcuts/ptt_key.h"
#include "support/shell_app.h"
#include "support/sim_app.h"

using namespace mivo;
using namespace mivo::shortcuts;
using namespace std::chrono_literals;
using platform::Permission;
namespace kc = platform::keycode;
using K = PttKeyEvent;

namespace {

// The threads of a test end (their sleeps passed) before what they report to goes.
void end_threads(platform::ManualClock& clock) {
  // An hour a step outlasts any shorter sleep, and the real millisecond lets woken threads run on.
  // A thread may sleep more than once, hence the loop; its limit keeps a stuck thread from hanging
  // the run.
  for (int i = 0; i < 5000 && platform::running_threads() > 0; ++i) {
    clock.advance(std::chrono::hours(1));
    std::this_thread::sleep_for(1ms);
  }
}

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Runs a KeyWatch against the simulated desktop and collects what it sends through its two
// callbacks. Reports come on the watch's own thread while the test body reads, so the lists are
// touched under m.
class Watch : public ::testing::Test {
 protected:
  Watch() : sim(false) {
    watch = std::make_shared<KeyWatch>(
        sim.desktop,
        [this](K e) {
          std::lock_guard l(m);
          events.push_back(e);
        },
        [this](uint32_t bits) {
          std::lock_guard l(m);
          reports.push_back(bits);
          report_threads.push_back(thread_name());
        });
  }
  ~Watch() override {
    // The callbacks write to this fixture, so the watch's threads must be done before the members
    // go. Shutting down comes first; only then does moving the clock let the sleeping threads wake
    // and leave.
    watch->shutdown();
    end_threads(sim.clock);
  }

  // Chooses right Option and waits for the tap the supervisor makes.
  void watch_right_option() {
    // Choice 0 is right Option and 1 is right Command.
    watch->start_key_watch(0);
    ASSERT_TRUE(sim.desktop.await_key_tap_live());
    ASSERT_TRUE(eventually([&] { return watch->tap_running(); }));
  }
  void key(uint16_t code, bool down) { sim.desktop.tap_key(code, down); }
  std::vector<K> taken() {
    // Waits before it locks: the callback needs m to add an event, so waiting with m held could
    // block it. Emptying the list means that the next call sees only events from after this one.
    EXPECT_TRUE(sim.desktop.await_key_tap_idle());
    std::lock_guard l(m);
    return std::exchange(events, {});
  }
  std::vector<uint32_t> taken_reports() {
    std::lock_guard l(m);
    return std::exchange(reports, {});
  }
  static bool eventually(const std::function<bool()>& f) {
    // Up to 2000 real milliseconds or a little more. Conditions that lock m are called from here,
    // so the caller must not hold it.
    for (int i = 0; i < 2000; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // One round of the supervisor: it sleeps, the clock passes, it looks again.
  void supervisor_round(std::chrono::milliseconds d = KeyWatch::kRetryInterval) {
    // Time moved before the supervisor is asleep would not count towards its next sleep, and the
    // round would not take place.
    ASSERT_TRUE(sim.clock.await_sleepers(1));
    sim.clock.advance(d);
    // The round is over once the supervisor sleeps again (or ended).
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(eventually([&] { return sim.clock.sleepers() >= 1 || watch->chosen_key() == kNoKey; }));
  }

  // Members go in reverse order, so watch is released before the lists and the lock its callbacks
  // use, and before the desktop it was given.
  test::SimApp sim;
  std::mutex m;
  std::vector<K> events;
  std::vector<uint32_t> reports;
  std::vector<std::string> report_threads;
  std::shared_ptr<KeyWatch> watch;
};

// ---- what the tap makes of the keys

enum class Act { Down, Up, Wait300, Recording };
struct Stroke {
  Act act;
  uint16_t code = 0;
};
Stroke down(uint16_t c) { return {Act::Down, c}; }
Stroke up(uint16_t c) { return {Act::Up, c}; }
const Stroke wait300{Act::Wait300}, recording{Act::Recording};

struct TapCase {
  const char* name;
  std::vector<Stroke> strokes;
  std::vector<K> events;
};

class Tap : public Watch, public ::testing::WithParamInterface<TapCase> {};

TEST_P(Tap, TurnsKeysIntoKeyEvents) {
  watch_right_option();
  for (const Stroke& s : GetParam().strokes) {
    switch (s.act) {
      case Act::Down: key(s.code, true); break;
      case Act::Up: key(s.code, false); break;
      case Act::Wait300: sim.clock.advance(300ms); break;
      case Act::Recording: watch->set_dictation_recording(true); break;
    }
    // Lets the tap finish each stroke before the next, so that a change of time or of the
    // recording flag cannot overtake a key.
    ASSERT_TRUE(sim.desktop.await_key_tap_idle());
  }
  EXPECT_EQ(taken(), GetParam().events);
}

// For Space the cases turn on when recording began. Recording at the press: Space counts at once.
// Recording begun after it: the same stroke gives OtherKey straight away and Space once 300 ms
// have passed, and the second down of the latching case adds nothing. Other keys give OtherKey
// only while the chosen key is held, and the hold still ends with its own Release. A Shift held
// from before the press gives no event when let go.
INSTANTIATE_TEST_SUITE_P(
    Table, Tap,
    ::testing::Values(
        TapCase{"hold_and_release", {down(kc::kRightOption), up(kc::kRightOption)}, {K::Press, K::Release}},
        TapCase{"space_without_a_recording_is_another_key",
                {down(kc::kRightOption), down(kc::kSpace), up(kc::kSpace), up(kc::kRightOption)},
                {K::Press, K::OtherKey, K::Release}},
        TapCase{"space_after_300_ms_of_a_recording_latches_once",
                {down(kc::kRightOption), recording, wait300, down(kc::kSpace), down(kc::kSpace), up(kc::kSpace),
                 up(kc::kRightOption)},
                {K::Press, K::Space, K::Release}},
        TapCase{"space_soon_after_a_press_that_began_recording_is_another_key",
                {down(kc::kRightOption), recording, down(kc::kSpace)},
                {K::Press, K::OtherKey}},
        TapCase{"space_at_once_when_recording_at_the_press",
                {recording, down(kc::kRightOption), down(kc::kSpace)},
                {K::Press, K::Space}},
        TapCase{"shift_while_held_cancels_and_the_release_follows",
                {down(kc::kRightOption), down(kc::kShift), up(kc::kShift), up(kc::kRightOption)},
                {K::Press, K::OtherKey, K::Release}},
        TapCase{"letting_go_of_a_shift_held_before_the_press_is_no_other_key",
                {down(kc::kShift), down(kc::kRightOption), up(kc::kShift), up(kc::kRightOption)},
                {K::Press, K::Release}},
        TapCase{"a_letter_while_held", {down(kc::kRightOption), down(kc::kA)}, {K::Press, K::OtherKey}},
        TapCase{"right_command_while_held", {down(kc::kRightOption), down(kc::kRightCommand)},
                {K::Press, K::OtherKey}},
        TapCase{"the_left_option_key_is_not_the_key", {down(kc::kOption), up(kc::kOption)}, {}},
        TapCase{"keys_without_a_hold", {down(kc::kA), up(kc::kA), down(kc::kSpace), down(kc::kShift)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the chosen key

TEST_F(Watch, ChoosingTheWatchedKeyAgainChangesNothing) {
  watch_right_option();
  key(kc::kRightOption, true);
  EXPECT_EQ(taken(), std::vector<K>{K::Press});
  // Had this call reset the hold, the key-up below would find nothing to end and give no Release.
  EXPECT_TRUE(watch->start_key_watch(0));
  key(kc::kRightOption, false);
  EXPECT_EQ(taken(), std::vector<K>{K::Release});
}

TEST_F(Watch, AnotherKeyWhileHeldFirstEndsTheHold) {
  watch_right_option();
  key(kc::kRightOption, true);
  EXPECT_EQ(taken(), std::vector<K>{K::Press});
  // The Release has to come with the change itself, since the key-up of right Option that follows
  // is no longer looked at.
  watch->start_key_watch(1);
  EXPECT_EQ(taken(), std::vector<K>{K::Release});
  key(kc::kRightOption, false);  // no longer the key
  key(kc::kRightCommand, true);
  EXPECT_EQ(taken(), std::vector<K>{K::Press});
}

TEST_F(Watch, NoKeyLeavesTheTapButIgnoresEverything) {
  watch_right_option();
  EXPECT_TRUE(watch->start_key_watch(kNoKey));
  key(kc::kRightOption, true);
  key(kc::kRightOption, false);
  EXPECT_TRUE(taken().empty());
  EXPECT_TRUE(watch->tap_running());
}

// ---- the tap missing events

TEST_F(Watch, AReleaseMissedWhileTheTapWasOffIsSentWhenItIsBack) {
  watch_right_option();
  key(kc::kRightOption, true);
  EXPECT_EQ(taken(), std::vector<K>{K::Press});
  sim.desktop.disable_key_tap();
  key(kc::kRightOption, false);  // lost
  // This notice makes the watch turn the tap on again and settle the hold. Right Option is up by
  // now though its key-up was lost, so a Release is sent; otherwise the hold would stay open.
  sim.desktop.deliver_tap_disabled(platform::KeyTapEventType::DisabledByTimeout);
  EXPECT_EQ(taken(), std::vector<K>{K::Release});
  EXPECT_EQ(sim.desktop.key_tap_enables(), 1);
  key(kc::kRightOption, true);  // on again
  EXPECT_EQ(taken(), std::vector<K>{K::Press});
}

TEST_F(Watch, AKeyStillHeldWhenTheTapIsBackKeepsItsHold) {
  watch_right_option();
  key(kc::kRightOption, true);
  EXPECT_EQ(taken(), std::vector<K>{K::Press});
  sim.desktop.disable_key_tap();
  // No key-up came in between, so the hold stands. A Release sent on each such notice would cut
  // short a key still held down.
  sim.desktop.deliver_tap_disabled(platform::KeyTapEventType::DisabledByUserInput);
  EXPECT_TRUE(taken().empty());
  key(kc::kRightOption, false);
  EXPECT_EQ(taken(), std::vector<K>{K::Release});
}

TEST_F(Watch, ALostTapIsMadeAgainAndAMissedReleaseSent) {
  watch_right_option();
  key(kc::kRightOption, true);
  EXPECT_EQ(taken(), std::vector<K>{K::Press});
  sim.desktop.hold_key(kc::kRightOption, false);  // let go, and the tap never heard it
  sim.desktop.break_key_tap();
  // The clock is not moved, so the new tap comes without the retry interval passing. tap_running()
  // is then checked with no wait: the tap must count as running by the time the Release goes out.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(m);
    return !events.empty();
  }));
  EXPECT_EQ(sim.desktop.key_taps_made(), 2);
  EXPECT_TRUE(watch->tap_running());
  EXPECT_EQ(taken(), std::vector<K>{K::Release});
}

// ---- permissions and the supervisor

TEST_F(Watch, TheTapIsMadeOnTheWatchThreadWhichAlsoReports) {
  watch->start_key_watch(0);
  ASSERT_TRUE(eventually([&] { return watch->tap_running(); }));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(m);
    return !report_threads.empty();
  }));
  std::lock_guard l(m);
  for (auto& t : report_threads) EXPECT_EQ(t, "ptt-key-watch");
}

TEST_F(Watch, WithoutEitherPermissionNoTapIsTried) {
  sim.desktop.set_permission(Permission::Accessibility, false);
  sim.desktop.set_permission(Permission::InputMonitoring, false);
  watch->start_key_watch(0);
  supervisor_round();
  supervisor_round();
  EXPECT_EQ(sim.desktop.key_taps_made(), 0);
  EXPECT_FALSE(watch->tap_running());
  EXPECT_EQ(ptt_key_permission(ModifierKey{0}, true, false, false, false), PttKeyPermission::Both);
  // Accessibility stays off: either permission alone is enough to try a tap here.
  sim.desktop.set_permission(Permission::InputMonitoring, true);
  supervisor_round();
  EXPECT_TRUE(eventually([&] { return watch->tap_running(); }));
}

TEST_F(Watch, ATapThatNeedsInputMonitoringAsksOnceAndStartsWhenAllowed) {
  sim.desktop.set_tap_needs_input_monitoring(true);
  sim.desktop.set_permission(Permission::InputMonitoring, false);
  watch->start_key_watch(0);
  ASSERT_TRUE(eventually([&] { return (watch->key_watch_flags() >> 48) & 1; }));
  // Three more rounds retry the tap; the prompt count must stay at 1, or the user would be asked
  // again on every retry.
  for (int i = 0; i < 3; ++i) supervisor_round();
  EXPECT_EQ(sim.desktop.permission_prompts(Permission::InputMonitoring), 1);
  EXPECT_EQ(sim.desktop.key_taps_made(), 0);
  sim.desktop.set_permission(Permission::InputMonitoring, true);
  supervisor_round();
  EXPECT_TRUE(eventually([&] { return watch->tap_running(); }));
  EXPECT_EQ(taken_reports().back(), kBitAccessibility | kBitInputMonitoring | kBitTapRunning);
}

TEST_F(Watch, ATapStartedWithoutInputMonitoringStartsAgainOnceItIsOn) {
  sim.desktop.set_permission(Permission::InputMonitoring, false);
  watch_right_option();
  EXPECT_TRUE((watch->key_watch_flags() >> 24) & 1);
  sim.desktop.set_permission(Permission::InputMonitoring, true);
  supervisor_round();  // stops the tap
  supervisor_round();  // makes the new one
  // tap_running() alone could still be true for the old tap, so the count of two is asked for
  // together with it.
  ASSERT_TRUE(eventually([&] { return sim.desktop.key_taps_made() == 2 && watch->tap_running(); }));
  EXPECT_FALSE((watch->key_watch_flags() >> 24) & 1);
}

TEST_F(Watch, APermissionTakenAwayLaterIsNoticed) {
  watch_right_option();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(m);
    return !reports.empty();
  }));
  // Clears the report of the start, awaited just above. If it came after this line it would be
  // reports.front() below, with kBitTapRunning set.
  taken_reports();
  sim.desktop.set_permission(Permission::InputMonitoring, false);
  // A tap with both permissions is looked at again after kRecheckInterval; the other rounds, where
  // something is or was lacking, use kRetryInterval.
  supervisor_round(KeyWatch::kRecheckInterval);
  ASSERT_TRUE(eventually([&] { return !watch->tap_running(); }));
  EXPECT_EQ(sim.desktop.key_taps_made(), 1);
  sim.desktop.set_permission(Permission::InputMonitoring, true);
  supervisor_round();
  ASSERT_TRUE(eventually([&] { return watch->tap_running(); }));
  std::lock_guard l(m);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front() & kBitTapRunning, 0u);
  EXPECT_EQ(reports.back(), kBitAccessibility | kBitInputMonitoring | kBitTapRunning);
}

TEST_F(Watch, TheWatchFlagsSayWhatRuns) {
  EXPECT_EQ(watch->key_watch_flags(), (1ull << 32) | (1ull << 40));
  watch_right_option();
  EXPECT_EQ(watch->key_watch_flags(), 1ull | (1ull << 8) | (1ull << 16) | (1ull << 32) | (1ull << 40));
}

// ---- registration through the application

class Registration : public ::testing::Test {
 protected:
  Registration() : app(false) {
    watch = std::make_shared<KeyWatch>(app.desktop, [](K) {}, [](uint32_t) {});
    install_key_watch(watch);
  }
  ~Registration() override {
    // Taken out before it is shut down, so that no registration meets a watch that has ended.
    install_key_watch(nullptr);
    watch->shutdown();
    end_threads(app.clock);
  }
  void set_key(const std::string& text, bool enabled) {
    // Both inputs must be in place before register_ptt_key, which gets only the handle. The
    // settings are set back whole, so the other fields are kept.
    auto s = app.state().settings.get();
    s.dictation.hotkey = text;
    app.state().settings.set(s);
    app.handle.state<dictation::PttState>().session.with([&](dictation::PttSession& p) { p.enabled = enabled; });
    register_ptt_key(app.handle);
  }
  test::ShellApp app;
  std::shared_ptr<KeyWatch> watch;
};

TEST_F(Registration, AChordReplacesTheTapAndTheTapComesBack) {
  set_key("RightOption", true);
  ASSERT_TRUE(app.desktop.await_key_tap_live());
  EXPECT_EQ(watch->chosen_key(), 0);
  // The text decides the route: a single modifier goes to the watch, while a chord goes to the
  // shell's shortcuts and sets the watch to kNoKey.
  set_key("Control+Alt+Space", true);
  EXPECT_EQ(watch->chosen_key(), kNoKey);
  EXPECT_TRUE(app.shell.is_shortcut_registered("Control+Alt+Space"));
  EXPECT_TRUE(app.shell.is_shortcut_registered("Control+Alt+H"));
  set_key("RightCommand", true);
  EXPECT_FALSE(app.shell.is_shortcut_registered("Control+Alt+Space"));
  EXPECT_EQ(watch->chosen_key(), 1);
}

TEST_F(Registration, NotWantedNothingIsWatchedOrRegistered) {
  set_key("Control+Alt+Space", false);
  EXPECT_FALSE(app.shell.is_shortcut_registered("Control+Alt+Space"));
  EXPECT_FALSE(app.shell.is_shortcut_registered("Control+Alt+H"));
  set_key("RightOption", false);
  EXPECT_EQ(watch->chosen_key(), kNoKey);
}

TEST_F(Registration, ADictationUnderWayKeepsItsKey) {
  set_key("Control+Alt+Space", true);
  // The state is set by hand to stand for a dictation in progress. Without it, a set_key with
  // false leaves no chord registered, as in the test above.
  app.handle.state<dictation::PttState>().key.with([](dictation::PttKeyState& k) { k.state = dictation::kKeyRecording; });
  set_key("Control+Alt+Space", false);  // the account refresh failed
  EXPECT_TRUE(app.shell.is_shortcut_registered("Control+Alt+Space"));
}

TEST_F(Registration, FailuresAreKeptAndLogged) {
  auto logged_start = [&](const std::string& start) {
    for (auto& l : app.log_lines())
      if (l.starts_with(start)) return true;
    return false;
  };
  auto dictation_failures = [] {
    int n = 0;
    for (auto& f : hotkey::failed_hotkeys()) n += f.kind == hotkey::ShortcutKind::Dictation;
    return n;
  };
  app.shell.hold_shortcut_elsewhere("Control+Alt+Space");
  set_key("Control+Alt+Space", true);
  EXPECT_TRUE(logged_start("push-to-talk hotkey Control+Alt+Space: "));
  EXPECT_EQ(dictation_failures(), 1);
  // A text that does not parse is only logged: no hotkey check can fix it.
  set_key("Control+Alt+Nope", true);
  EXPECT_TRUE(logged_start("push-to-talk hotkey Control+Alt+Nope: "));
  // The earlier entry goes with the new registration, although that fails too: the count falls
  // from 1 to 0.
  EXPECT_EQ(dictation_failures(), 0);
}

}  // namespace
