// The helper windows, the Dock rule and the window events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/windows.h"
#include "dictation/ptt_state.h"
#include "support/shell_app.h"

namespace mivo::app {
namespace {

using platform::ActivationPolicy;
using platform::WindowEvent;
using platform::WindowEventKind;

// Routes the events fired at the fake shell into on_window_event, so the tests drive the real
// handler. The handler captures this, so the fixture must stay at one address while events can
// fire.
struct WindowsApp : test::ShellApp {
  WindowsApp() : ShellApp(true) {
    shell.set_window_event_handler([this](const WindowEvent& e) { on_window_event(handle, e); });
  }
  // The ASSERT needs a void function and returns only from make, so the calling test goes on after
  // a failed creation.
  void make(const std::string& label, bool visible, double w = 300, double h = 100) {
    platform::WindowOptions o;
    o.label = label;
    o.url = "index.html";
    o.visible = visible;
    o.width = w;
    o.height = h;
    ASSERT_TRUE(shell.create_window(o)) << label;
  }
  // False both for a hidden window and for one that does not exist; tests that care about the
  // difference also check shell.window(label).
  bool visible(const std::string& label) const {
    auto w = shell.window(label);
    return w && w->visible;
  }
  dictation::PttState& ptt() { return handle.state<dictation::PttState>(); }
  // Waits (real time, bounded) until a worker made the window.
  bool await_window(const std::string& label) {
    // At most 400 polls of 5 ms, about two seconds, and it ends early once the window exists.
    // Existing does not yet mean visible.
    for (int i = 0; i < 400 && !shell.window(label); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return shell.window(label).has_value();
  }
};

WindowEvent event(const std::string& label, WindowEventKind kind) {
  WindowEvent e;
  e.label = label;
  e.kind = kind;
  return e;
}

WindowEvent moved(int32_t x, int32_t y) {
  WindowEvent e = event(kBarWindow, WindowEventKind::Moved);
  e.position = {x, y};
  return e;
}

// ---- the Dock rule

TEST(DockRule, RegularOnlyWhileAWindowOtherThanTheBarAndTheCardsShows) {
  // The visible list names the windows that show; the other windows of the fixed set exist but
  // stay hidden. A label that is neither the bar nor a card, such as popup-1, counts as an
  // ordinary window.
  struct Case {
    const char* name;
    std::vector<std::string> visible;
    ActivationPolicy policy;
  };
  const Case cases[] = {
      {"NothingShows", {}, ActivationPolicy::Accessory},
      {"MainShows", {"main"}, ActivationPolicy::Regular},
      {"SettingsShows", {"settings"}, ActivationPolicy::Regular},
      {"GuideShows", {"dictation-guide"}, ActivationPolicy::Regular},
      {"ReviewCardAlone", {"emr-review"}, ActivationPolicy::Accessory},
      {"BarAndCards", {"ptt-hud", "emr-review", "emr-assist"}, ActivationPolicy::Accessory},
      {"ASignInPopup", {"popup-1"}, ActivationPolicy::Regular},
      {"CardAndSettings", {"emr-assist", "settings"}, ActivationPolicy::Regular},
  };
  for (const auto& c : cases) {
    WindowsApp a;
    // All seven windows are made in every case, so the result can depend only on which ones are
    // visible, not on which ones exist.
    for (const char* label : {"main", "settings", "dictation-guide", "ptt-hud", "emr-review", "emr-assist", "popup-1"})
      a.make(label, std::find(c.visible.begin(), c.visible.end(), label) != c.visible.end());
    update_activation_policy(a.handle);
    EXPECT_EQ(a.shell.activation_policy(), c.policy) << c.name;
  }
}

// ---- window events

TEST(WindowEvents, CloseHidesOrdinaryWindowsAndAppliesTheDockRule) {
  // The set that hides is narrower than the set that holds the Dock icon: popup-1 makes the policy
  // Regular while it shows, yet its close request does not hide it here.
  struct Case {
    const char* label;
    bool hides;
  };
  const Case cases[] = {{"main", true},     {"settings", true},    {"dictation-guide", true}, {"ptt-hud", false},
                        {"emr-review", false}, {"emr-assist", false}, {"popup-1", false}};
  for (const auto& c : cases) {
    WindowsApp a;
    a.make(c.label, true);
    a.shell.fire_window_event(event(c.label, WindowEventKind::CloseRequested));
    EXPECT_EQ(a.visible(c.label), !c.hides) << c.label;
    EXPECT_TRUE(a.shell.window(c.label).has_value()) << c.label << ": kept for reuse";
    if (c.hides) {
      EXPECT_EQ(a.shell.activation_policy(), ActivationPolicy::Accessory) << c.label;
    } else {
      // The policy is empty until something sets it, so an empty value proves that the Dock rule
      // was not run at all for these windows, not merely that it gave the same answer.
      EXPECT_FALSE(a.shell.activation_policy().has_value()) << c.label;
    }
  }
}

TEST(WindowEvents, ClosingSettingsKeepsTheDockIconWhileMainShows) {
  WindowsApp a;
  a.make("main", true);
  a.make("settings", true);
  a.shell.fire_window_event(event("settings", WindowEventKind::CloseRequested));
  EXPECT_FALSE(a.visible("settings"));
  // The rule runs after the hide and looks at what still shows: main is visible, so closing one
  // ordinary window does not drop the policy to Accessory.
  EXPECT_EQ(a.shell.activation_policy(), ActivationPolicy::Regular);
}

TEST(WindowEvents, MainWindowFocusSizeAndCloseFeedTheBar) {
  WindowsApp a;
  a.make("main", true);
  a.make("settings", true);
  // A reference to the live state, so each check below sees what the last event left there.
  auto& ptt = a.ptt();

  WindowEvent focus = event("main", WindowEventKind::Focused);
  focus.focused = true;
  a.shell.fire_window_event(focus);
  EXPECT_TRUE(ptt.main_window_focused.load());
  EXPECT_EQ(ptt.focus_counter.load(), 1u);

  // Other windows' focus and size do not count.
  WindowEvent other = event("settings", WindowEventKind::Focused);
  a.shell.fire_window_event(other);
  a.shell.fire_window_event(event("settings", WindowEventKind::Resized));
  EXPECT_TRUE(ptt.main_window_focused.load());
  EXPECT_EQ(ptt.focus_counter.load(), 1u);

  // A resize raises the counter but leaves the focus flag as it was.
  a.shell.fire_window_event(event("main", WindowEventKind::Resized));
  EXPECT_TRUE(ptt.main_window_focused.load());
  EXPECT_EQ(ptt.focus_counter.load(), 2u);

  // Closing the main window counts as losing focus.
  a.shell.fire_window_event(event("main", WindowEventKind::CloseRequested));
  EXPECT_FALSE(ptt.main_window_focused.load());
  EXPECT_EQ(ptt.focus_counter.load(), 3u);
  EXPECT_FALSE(a.visible("main"));
}

TEST(WindowEvents, BarMovesByTheUserSetTheAnchor) {
  // A move counts as the user's when the bar was dragged, at least one axis is more than two
  // pixels from the last placement, and at least 250 ms have passed since it. The users flag is
  // the expected verdict.
  struct Move {
    int32_t x, y;
    std::chrono::milliseconds after_placement;
    bool users;
  };
  struct Case {
    const char* name;
    bool dragged;
    std::vector<Move> moves;
  };
  // The application's own last placement is at (100, 200).
  const Case cases[] = {
      {"NotDragged", false, {{400, 400, std::chrono::milliseconds(1000), false}}},
      {"WithinTwoPixels", true,
       {{102, 198, std::chrono::milliseconds(1000), false}, {98, 202, std::chrono::milliseconds(1000), false}}},
      {"ThreePixelsTooSoon", true, {{103, 200, std::chrono::milliseconds(249), false}}},
      {"ThreePixelsLater", true, {{103, 200, std::chrono::milliseconds(300), true}}},
      {"OnlyOneAxisFar", true, {{100, 203, std::chrono::milliseconds(250), true}}},
  };
  for (const auto& c : cases) {
    for (const auto& m : c.moves) {
      // A fresh application for each move, so counters and anchors from one move cannot leak into
      // the next one of the same case.
      WindowsApp a;
      a.make(kBarWindow, true, 300, 76);
      auto& ptt = a.ptt();
      ptt.bar_dragged.store(c.dragged);
      // Stamped with the test clock before it advances, so the age of the placement at the event
      // is exactly after_placement: 249 ms is too soon, 250 ms is enough.
      ptt.last_placement.set(dictation::BarPlacement{100, 200, a.clock.now()});
      a.clock.advance(m.after_placement);
      a.shell.fire_window_event(moved(m.x, m.y));
      EXPECT_EQ(ptt.move_counter.load(), m.users ? 1u : 0u) << c.name << " to " << m.x << "," << m.y;
      if (m.users) {
        // The anchor is the bar's bottom right corner, its position plus its outer size. The size
        // is read back from the shell in physical pixels, so the check does not assume a scale
        // factor.
        const platform::PhysicalSize size = a.shell.outer_size(kBarWindow).value();
        EXPECT_EQ(ptt.anchor.get(), (dictation::BarAnchor{m.x + static_cast<int32_t>(size.width),
                                                           m.y + static_cast<int32_t>(size.height)}))
            << c.name;
      } else {
        // A move that is not the user's must leave the anchor unset as well as the counter
        // unchanged.
        EXPECT_FALSE(ptt.anchor.get().has_value()) << c.name;
      }
    }
  }
}

TEST(WindowEvents, BarAnchorUsesTheCollapsedHeightWithTheMenuBelow) {
  WindowsApp a;
  // The scale of 2.0 turns logical sizes into physical ones: a 300 × 400 window becomes 600 × 800.
  a.shell.set_monitors({platform::Monitor{"Built-in", {0, 0}, {2880, 1800}, {0, 0}, {2880, 1800}, 2.0}});
  a.make(kBarWindow, true, 300, 400);  // 600 × 800 physical, with the menu open
  auto& ptt = a.ptt();
  ptt.bar_dragged.store(true);
  ptt.menu_below.store(true);
  ptt.collapsed_height.set(76.6);
  a.shell.fire_window_event(moved(500, 900));  // no placement of its own yet: the user's
  // With the menu below, the anchor takes the collapsed height instead of the open window's: 76.6
  // × 2.0 = 153.2, cut to 153, so y is 900 + 153 = 1053 and x is 500 + 600 = 1100.
  EXPECT_EQ(ptt.anchor.get(), (dictation::BarAnchor{1100, 1053}));

  ptt.menu_below.store(false);
  a.shell.fire_window_event(moved(510, 900));
  // Without the menu below the full outer height counts and collapsed_height is ignored: 900 + 800
  // = 1700, and x is 510 + 600 = 1110.
  EXPECT_EQ(ptt.anchor.get(), (dictation::BarAnchor{1110, 1700}));
  EXPECT_EQ(ptt.move_counter.load(), 2u);

  // A move of another window is not the bar's.
  a.make("main", true);
  WindowEvent main_moved = event("main", WindowEventKind::Moved);
  main_moved.position = {0, 0};
  a.shell.fire_window_event(main_moved);
  EXPECT_EQ(ptt.move_counter.load(), 2u);
}

TEST(BarAnchor, TruncatesAndSaturates) {
  using dictation::BarAnchor;
  const platform::PhysicalSize size{600, 800};
  // 76.9 × 2.0 = 153.8 is truncated to 153, giving 20 + 153 = 173; rounding would give 174.
  EXPECT_EQ(bar_anchor_after_move(10, 20, size, 2.0, 76.9, true), (BarAnchor{610, 173}));
  // A height that is not a number counts as zero, so y stays at 20 while x still gets the width.
  EXPECT_EQ(bar_anchor_after_move(10, 20, size, 2.0, std::nan(""), true), (BarAnchor{610, 20}));
  // 1e12 does not fit in 32 bits, so y stops at the largest int32 instead of wrapping round.
  EXPECT_EQ(bar_anchor_after_move(10, 2147483000, size, 1.0, 1e12, true), (BarAnchor{610, 2147483647}));
  // Both ends at once: x is already at the maximum before 600 is added, and the huge negative
  // height pushes y down to the minimum. That minimum is written as a subtraction because
  // 2147483648 does not fit in an int literal.
  EXPECT_EQ(bar_anchor_after_move(2147483647, -2147483647, size, 1.0, -1e12, true),
            (BarAnchor{2147483647, -2147483647 - 1}));
  // With the menu flag false the height of 76 plays no part: -5 + 600 = 595 and -5 + 800 = 795.
  EXPECT_EQ(bar_anchor_after_move(-5, -5, size, 1.0, 76, false), (BarAnchor{595, 795}));
}

// ---- helper windows

TEST(HelperWindows, CardsAreBuiltHiddenBareAndOnTop) {
  WindowsApp a;
  // The cards are checked straight after this call with no wait, so both must exist when it
  // returns.
  build_card_windows(a.handle);
  struct Case {
    const char* label;
    const char* page;
    const char* title;
    double width, height;
    // Only the start of the log line is compared, since what follows "(+" is not fixed by the
    // test.
    const char* built;
  };
  const Case cases[] = {
      {"emr-review", "emr.html", "MIVO Send to EMR", 400, 460, "startup: Send to EMR window built (+"},
      {"emr-assist", "assist.html", "MIVO EMR Assist", 360, 220, "startup: EMR Assist window built (+"},
  };
  auto lines = a.log_lines();
  for (const auto& c : cases) {
    auto w = a.shell.window(c.label);
    ASSERT_TRUE(w) << c.label;
    EXPECT_EQ(w->options.url, c.page);
    EXPECT_EQ(w->options.title, c.title);
    EXPECT_EQ(w->options.width, c.width);
    EXPECT_EQ(w->options.height, c.height);
    EXPECT_FALSE(w->visible) << c.label;
    EXPECT_FALSE(w->options.decorations) << c.label;
    EXPECT_TRUE(w->options.always_on_top) << c.label;
    EXPECT_FALSE(w->options.focusable) << c.label;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(c.built); }))
        << c.built;
  }
  // Showing a card leaves the Dock alone.
  ASSERT_TRUE(a.shell.show("emr-review"));
  // Showing a window through the shell does not go through the handler here, so the rule is
  // applied by hand before the policy is read.
  update_activation_policy(a.handle);
  EXPECT_EQ(a.shell.activation_policy(), ActivationPolicy::Accessory);
}

TEST(HelperWindows, AFailedCardDoesNotStopTheOther) {
  WindowsApp a;
  // The review card is the one made to fail because the assist card must still be built after it;
  // the failure is logged with the shell's reason.
  a.shell.fail_window_creation("emr-review", "no display");
  build_card_windows(a.handle);
  EXPECT_TRUE(a.logged("send to EMR card: no display"));
  EXPECT_TRUE(a.shell.window("emr-assist").has_value());
}

TEST(HelperWindows, SettingsAndGuideAreBuiltOnceThenReused) {
  struct Case {
    const char* label;
    // The open functions may build the window on a worker, so the first open has to be waited for,
    // while reopening an existing window must take effect before the call returns.
    void (*open)(core::Handle&);
    const char* title;
    double min_width, min_height;
  };
  const Case cases[] = {
      {"settings", open_settings_window, "MIVO Desktop Settings", 420, 480},
      {"dictation-guide", open_dictation_guide, "Radiology dictation", 420, 520},
  };
  for (const auto& c : cases) {
    WindowsApp a;
    c.open(a.handle);
    // An ASSERT, since the checks below dereference the window and must not run on an empty
    // result.
    ASSERT_TRUE(a.await_window(c.label)) << c.label;
    // The window can exist before it is shown, so visibility gets its own bounded wait of about
    // two seconds.
    for (int i = 0; i < 400 && !a.visible(c.label); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(a.visible(c.label)) << c.label;
    EXPECT_EQ(a.shell.window(c.label)->options.title, c.title);
    EXPECT_EQ(a.shell.window(c.label)->options.min_width, c.min_width);
    EXPECT_EQ(a.shell.window(c.label)->options.min_height, c.min_height);

    // Closing only hides the window, which is what leaves it there for the second open to find.
    a.shell.fire_window_event(event(c.label, WindowEventKind::CloseRequested));
    EXPECT_FALSE(a.visible(c.label));
    c.open(a.handle);  // the existing window comes back at once
    EXPECT_TRUE(a.visible(c.label)) << c.label;
    EXPECT_TRUE(a.shell.window(c.label)->focused) << c.label;
    // One attempt after two opens shows that the second open reused the hidden window instead of
    // building another.
    EXPECT_EQ(a.shell.creation_attempts(c.label), 1) << c.label;
  }
}

TEST(HelperWindows, AFailedSettingsWindowIsLogged) {
  WindowsApp a;
  a.shell.fail_window_creation("settings", "out of memory");
  // Calls the create function directly instead of the open one, so the outcome can be checked at
  // once without waiting for a worker.
  create_settings_window(a.handle);
  EXPECT_TRUE(a.logged("could not open Settings: out of memory"));
  // The Dock rule is applied even when creation fails; with no ordinary window showing, it gives
  // Accessory.
  EXPECT_EQ(a.shell.activation_policy(), ActivationPolicy::Accessory);
  a.shell.fail_window_creation("dictation-guide", "out of memory");
  create_dictation_guide(a.handle);
  EXPECT_TRUE(a.logged("could not open the dictation guide: out of memory"));
}

}  // namespace
}  // namespace mivo::app
