// The status notice: where it shows, and which clear timer may clear it.
#include <gtest/gtest.h>

#include <thread>

#include "app/status.h"
#include "app/tray.h"
#include "support/shell_app.h"

namespace mivo::app {
namespace {

using namespace std::chrono_literals;

struct StatusApp : test::ShellApp {
  StatusApp() : ShellApp(false) {}
  // The payloads in the order sent; an empty string stands for a cleared notice.
  std::vector<std::string> status_events() {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == "mivo-status") out.push_back(e.payload.get<std::string>());
    return out;
  }
  // Advances the clock and waits (bounded) until the woken timers have acted.
  void advance(std::chrono::milliseconds d, int sleepers_after) {
    clock.advance(d);
    // The timers sleep on the test's clock but act on real threads, so the wait is in real time:
    // at most 500 rounds of 1 ms, until the expected number still sleeps.
    for (int i = 0; i < 500 && clock.sleepers() != sleepers_after; ++i) std::this_thread::sleep_for(1ms);
    // A timer may stop counting as a sleeper before it has done its work, so it gets a little
    // longer.
    std::this_thread::sleep_for(10ms);
  }
  // Before the item exists this gives an empty text rather than reading a missing model.
  std::string tooltip() { return shell.tray().value_or(platform::TrayModel{}).tooltip; }
  std::string title() { return shell.tray().value_or(platform::TrayModel{}).title; }
};

TEST(StatusNotice, ShowsEverywhereAndClearsAfterFourSeconds) {
  StatusApp a;
  ASSERT_TRUE(create_tray(a.handle));
  show_status(a.handle, "Pasted note", true);
  EXPECT_EQ(a.title(), "Pasted note");
  EXPECT_EQ(a.tooltip(), "MIVO Desktop: Pasted note");
  EXPECT_TRUE(a.logged("status: Pasted note"));
  // The timer must be asleep before the clock moves; one that began later would count its four
  // seconds from the moved time.
  ASSERT_TRUE(a.clock.await_sleepers(1));
  a.advance(3999ms, 1);
  EXPECT_EQ(a.state().status_text.get(), "Pasted note");
  a.advance(1ms, 0);
  EXPECT_EQ(a.state().status_text.get(), "");
  EXPECT_EQ(a.title(), "");
  EXPECT_EQ(a.tooltip(), "MIVO Desktop");
  EXPECT_EQ(a.status_events(), (std::vector<std::string>{"Pasted note", ""}));
}

// A status area that shows no title gets each notice as a notification that the
// next one replaces, withdrawn when the notice clears; before the item exists the
// notice shows nowhere there either.
TEST(StatusNotice, WithoutATitleNoticesGoOutAsNotifications) {
  StatusApp a;
  a.shell.set_status_area_shows_title(false);
  show_status(a.handle, "Too early", true);
  ASSERT_TRUE(a.clock.await_sleepers(1));
  // The timer runs even though there is no item yet, and its end must not send a notification
  // either.
  a.advance(4s, 0);
  EXPECT_TRUE(a.shell.notifications().empty());

  ASSERT_TRUE(create_tray(a.handle));
  show_status(a.handle, "Diagnostics copied", true);
  ASSERT_TRUE(a.clock.await_sleepers(1));
  a.advance(1s, 1);
  show_status(a.handle, "Copy a note in MIVO first", true);
  ASSERT_TRUE(a.clock.await_sleepers(2));
  // The second notice came at 1 s and ends at 5 s. This brings the clock to 4.999 s: the first
  // timer has ended at 4 s without withdrawing anything.
  a.advance(3999ms, 1);
  EXPECT_EQ(a.shell.notifications(), (std::vector<std::string>{"Diagnostics copied", "Copy a note in MIVO first"}));
  a.advance(1ms, 0);
  EXPECT_EQ(a.shell.notifications(),
            (std::vector<std::string>{"Diagnostics copied", "Copy a note in MIVO first", ""}));
}

TEST(StatusNotice, NewerNoticeSupersedesTheOlderTimer) {
  StatusApp a;
  show_status(a.handle, "first", true);
  ASSERT_TRUE(a.clock.await_sleepers(1));
  a.advance(1s, 1);
  show_status(a.handle, "second", true);
  ASSERT_TRUE(a.clock.await_sleepers(2));
  a.advance(3s, 1);  // the first timer wakes and finds a newer generation
  EXPECT_EQ(a.state().status_text.get(), "second");
  a.advance(999ms, 1);
  EXPECT_EQ(a.state().status_text.get(), "second");
  a.advance(1ms, 0);
  EXPECT_EQ(a.state().status_text.get(), "");
  EXPECT_EQ(a.status_events(), (std::vector<std::string>{"first", "second", ""}));
}

TEST(StatusNotice, StayingNoticeCancelsTheEarlierClear) {
  StatusApp a;
  show_status(a.handle, "Update 0.3.0 ready", true);
  ASSERT_TRUE(a.clock.await_sleepers(1));
  // A staying notice starts no timer of its own, yet it makes the earlier one out of date, so the
  // notice still stands ten seconds later.
  show_status(a.handle, "Hotkey unavailable, see Settings", false);
  a.advance(10s, 0);
  EXPECT_EQ(a.state().status_text.get(), "Hotkey unavailable, see Settings");
}

TEST(StatusNotice, EmptyTextLogsNothingAndStartsNoTimer) {
  StatusApp a;
  ASSERT_TRUE(create_tray(a.handle));
  show_status(a.handle, "", true);
  // Gives a timer started by mistake the time to show up before the sleepers are counted.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(a.clock.sleepers(), 0);
  EXPECT_EQ(a.status_events(), std::vector<std::string>{""});
  for (const auto& l : a.log_lines()) EXPECT_NE(l.rfind("status:", 0), 0u) << l;
  // The generation still moves on, so an empty text also outdates a timer that is running.
  EXPECT_EQ(a.state().status_generation.load(), 1u);
}

TEST(StatusNotice, BeforeTheItemExistsItIsStoredLoggedAndSent) {
  StatusApp a;
  show_status(a.handle, "Starting", false);
  EXPECT_FALSE(a.shell.tray().has_value());
  EXPECT_EQ(a.state().status_text.get(), "Starting");
  EXPECT_TRUE(a.logged("status: Starting"));
  EXPECT_EQ(a.status_events(), std::vector<std::string>{"Starting"});
}

TEST(StatusNotice, TooltipNamesTheHotkeyFailureOnlyWhileNoNoticeShows) {
  StatusApp a;
  ASSERT_TRUE(create_tray(a.handle));
  a.state().hotkey_failure.set(core::HotkeyFailure{"⌃⌥V is used by another app", "detail"});
  // An empty notice lets the failure into the tooltip. A later notice hides it without removing
  // it, so it is back after four seconds.
  show_status(a.handle, "", false);
  EXPECT_EQ(a.tooltip(), "MIVO Desktop: ⌃⌥V is used by another app");
  show_status(a.handle, "Pasted note", true);
  EXPECT_EQ(a.tooltip(), "MIVO Desktop: Pasted note");
  ASSERT_TRUE(a.clock.await_sleepers(1));
  a.advance(4s, 0);
  EXPECT_EQ(a.tooltip(), "MIVO Desktop: ⌃⌥V is used by another app");
}

TEST(StatusNotice, LongFailureSentenceIsShortened) {
  // The limit is 100: a title of 101 is replaced by a general sentence, not cut, and one of
  // exactly 100 is kept.
  core::HotkeyFailure f{std::string(101, 'x'), ""};
  EXPECT_EQ(status_tooltip("", f), "MIVO Desktop: Some hotkeys are used by another app");
  f.title = std::string(100, 'x');
  EXPECT_EQ(status_tooltip("", f), "MIVO Desktop: " + std::string(100, 'x'));
}

}  // namespace
}  // namespace mivo::app
