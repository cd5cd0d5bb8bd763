// The waits after window events run on the main loop's timers: no thread sleeps
// for them, and each starts its work only when its quiet spell ends.
#include <gtest/gtest.h>

#include <functional>

#include "app/windows.h"
#include "dictation/ptt_state.h"
#include "support/shell_app.h"

namespace mivo::app {
namespace {

using namespace std::chrono_literals;
using K = platform::WindowEventKind;

// One row drives one event through on_window_event. The before hook runs ahead of the first
// counter reading, so state it sets, such as bar_dragged, is in place when the event arrives.
struct TimerCase {
  const char* name;
  platform::WindowEvent event;
  std::function<void(core::Handle&)> before;
  std::chrono::milliseconds spell;
  std::function<uint64_t(core::Handle&)> generation;
};

// Focus, resize and close of the main window share this counter, while bar moves have their own,
// so each row names the one its event must raise.
uint64_t focus_generation(core::Handle& h) { return h.state<dictation::PttState>().focus_counter.load(); }
uint64_t move_generation(core::Handle& h) { return h.state<dictation::PttState>().move_counter.load(); }

platform::WindowEvent event_of(const char* label, K kind) {
  platform::WindowEvent e;
  e.label = label;
  e.kind = kind;
  e.focused = true;
  e.position = {400, 300};
  return e;
}

TEST(WindowEventTimers, EachWaitIsAMainLoopTimerAndNoThreadSleeps) {
  auto nothing = [](core::Handle&) {};
  const TimerCase cases[] = {
      {"MainFocused", event_of("main", K::Focused), nothing, 250ms, focus_generation},
      {"MainResized", event_of("main", K::Resized), nothing, 250ms, focus_generation},
      {"MainClosed", event_of("main", K::CloseRequested), nothing, 250ms, focus_generation},
      {"BarDragged", event_of(kBarWindow, K::Moved),
       [](core::Handle& h) { h.state<dictation::PttState>().bar_dragged.store(true); }, 500ms, move_generation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ShellApp a(false);
    c.before(a.handle);
    // Read before the event so that the check is on a rise of exactly one, whatever the counter
    // starts at.
    const uint64_t before = c.generation(a.handle);
    on_window_event(a.handle, c.event);
    EXPECT_EQ(c.generation(a.handle), before + 1);
    // Comparing the whole list proves there is exactly one timer and that it holds the full spell.
    EXPECT_EQ(a.shell.pending_timers(), std::vector<std::chrono::milliseconds>{c.spell});
    EXPECT_EQ(a.clock.sleepers(), 0) << "a thread sleeps for the wait";
    // The two steps bracket the deadline: for 250 ms the timer must still be pending at 249 ms and
    // gone at 250 ms.
    a.shell.advance_timers(c.spell - 1ms);
    EXPECT_EQ(a.shell.pending_timers().size(), 1u) << "fired before its quiet spell ended";
    a.shell.advance_timers(1ms);
    EXPECT_TRUE(a.shell.pending_timers().empty());
  }
}

TEST(WindowEventTimers, OtherWindowsSetNoTimer) {
  test::ShellApp a(false);
  on_window_event(a.handle, event_of(kSettingsWindow, K::Focused));
  // Same event as the BarDragged row above, but bar_dragged was not set, so no wait starts.
  on_window_event(a.handle, event_of(kBarWindow, K::Moved));  // not dragged: the application's own move
  on_window_event(a.handle, event_of("main", K::Moved));
  EXPECT_TRUE(a.shell.pending_timers().empty());
}

}  // namespace
}  // namespace mivo::app
