/*
 * Creates, shows and hides the helper windows and reacts to window events. Options are looked up
 * by label, and the same lookup serves the windows opened on demand and the cards built in
 * advance. Focus, resize and move events can come in bursts, so each one bumps a counter in the
 * shared PttState and a timer starts the slow work only for the newest. The activation policy is
 * worked out from the windows visible at that moment, so a show or hide has to come before it.
 */
#include "app/windows.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "app/main_window.h"
#include "app/setup.h"
#include "diag/diag.h"
#include "dictation/dictation.h"
#include "dictation/hud.h"
#include "dictation/ptt_state.h"
#include "platform/thread.h"

namespace mivo::app {

namespace {

// Only label, page, title and size are replaced; a change to the dictation bar's other options
// therefore changes both cards too.
platform::WindowOptions card_options(std::string label, std::string page, std::string title, double w, double h) {
  // The cards take the dictation bar's window settings: hidden, bare, on top.
  platform::WindowOptions o = dictation::hud_window_options();
  o.label = std::move(label);
  o.url = std::move(page);
  o.title = std::move(title);
  o.width = w;
  o.height = h;
  return o;
}

platform::WindowOptions ordinary_options(std::string label, std::string page, std::string title, double w, double h,
                                         double min_w, double min_h) {
  platform::WindowOptions o;
  o.label = std::move(label);
  o.url = std::move(page);
  o.title = std::move(title);
  o.width = w;
  o.height = h;
  o.min_width = min_w;
  o.min_height = min_h;
  o.share_local_process = true;
  return o;
}

int64_t clamp_i32(int64_t v) {
  return std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// Converting NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// settled before the cast. 120.7 gives 120, and 3e9 gives 2147483647.
int64_t truncate_saturated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(v);
}

// The label must be one helper_window_options knows, because the result is dereferenced without a
// test. The policy is updated after a failure as well, from whatever windows are then visible.
void create_and_focus(core::Handle& app, const std::string& label, const char* failure_prefix) {
  auto options = helper_window_options(label);
  auto made = app.shell().create_window(std::move(*options));
  if (!made)
    diag::diag_log(std::string(failure_prefix) + made.error());
  else
    focus_window(app, label);
  update_activation_policy(app);
}

void build_card(core::Handle& app, const char* label, const char* built_line, const char* failure_prefix) {
  auto made = app.shell().create_window(*helper_window_options(label));
  if (made)
    diag::diag_log(std::string(built_line) + " (+" + std::to_string(ms_since_start()) + " ms)");
  else
    diag::diag_log(std::string(failure_prefix) + made.error());
}

// After a quiet spell on the main loop's timer, the newest of several quick
// events starts the work on a worker; older ones see a newer generation and stop.
void after_quiet_spell(core::Handle& app, std::chrono::milliseconds spell, const std::atomic<uint64_t>& generation,
                       uint64_t mine, const char* worker, std::function<void()> work) {
  // The counter is captured by reference and read when the timer fires, so it has to outlive the
  // timer; the callers pass counters kept in the application's PttState. With events 5, 6 and 7
  // inside one spell, the timers of 5 and 6 read 7 and stop, and only the third starts a worker.
  auto fire = [&generation, mine, worker, work = std::move(work)] {
    if (generation.load() != mine) return;
    platform::spawn_detached(worker, work);
  };
  (void)app.shell().run_on_main_after(spell, std::move(fire));
}

void main_window_follow_up(core::Handle& app) {
  auto& ptt = app.state<dictation::PttState>();
  // fetch_add returns the value before the addition, so the added 1 makes count equal to what the
  // counter now holds. The count also goes to the follow-up work itself.
  const uint64_t count = ptt.focus_counter.fetch_add(1) + 1;
  after_quiet_spell(app, dictation::kFocusFollowDelay, ptt.focus_counter, count, "main-focus",
                    [&app, count] { dictation::follow_main_window_focus(app, count); });
}

void on_bar_moved(core::Handle& app, int32_t x, int32_t y) {
  auto& ptt = app.state<dictation::PttState>();
  if (!ptt.bar_dragged.load()) return;
  const auto last = ptt.last_placement.get();
  // The application's own placements raise move events too; without this test they would be taken
  // for drags and saved as the user's position.
  if (!is_user_bar_move(x, y, last, app.clock().now())) return;
  auto& shell = app.shell();
  const double scale = shell.scale_factor(kBarWindow).value_or(1.0);
  const platform::PhysicalSize size = shell.outer_size(kBarWindow).value_or(platform::PhysicalSize{});
  const double collapsed = ptt.collapsed_height.get();
  // The anchor changes at once with every accepted move, while saving waits for the quiet spell,
  // so a long drag does not start a save for each step.
  ptt.anchor.set(bar_anchor_after_move(x, y, size, scale, collapsed, ptt.menu_below.load()));
  const uint64_t move = ptt.move_counter.fetch_add(1) + 1;
  after_quiet_spell(app, dictation::kPositionSaveDelay, ptt.move_counter, move, "hud-position",
                    [&app, move] { dictation::save_hud_position(app, move); });
}

}  // namespace

std::optional<platform::WindowOptions> helper_window_options(std::string_view label) {
  if (label == kSettingsWindow) {
    auto o = ordinary_options(kSettingsWindow, "index.html", "MIVO Desktop Settings", 560, 760, 420, 480);
    o.init_scripts.push_back(local_hosts_script());  // the page names the build's hosts
    return o;
  }
  if (label == kGuideWindow)
    return ordinary_options(kGuideWindow, "dictation.html", "Radiology dictation", 560, 720, 420, 520);
  if (label == kReviewCard) return card_options(kReviewCard, "emr.html", "MIVO Send to EMR", 400, 460);
  if (label == kAssistCard) return card_options(kAssistCard, "assist.html", "MIVO EMR Assist", 360, 220);
  return std::nullopt;
}

void open_settings_window(core::Handle& app) {
  if (app.shell().has_window(kSettingsWindow)) {
    focus_window(app, kSettingsWindow);
    update_activation_policy(app);
    return;
  }
  platform::spawn_detached("open-settings", [&app] { create_settings_window(app); });
}

void open_dictation_guide(core::Handle& app) {
  if (app.shell().has_window(kGuideWindow)) {
    focus_window(app, kGuideWindow);
    return;
  }
  platform::spawn_detached("open-guide", [&app] { create_dictation_guide(app); });
}

void create_settings_window(core::Handle& app) { create_and_focus(app, kSettingsWindow, "could not open Settings: "); }
void create_dictation_guide(core::Handle& app) {
  create_and_focus(app, kGuideWindow, "could not open the dictation guide: ");
}

void build_card_windows(core::Handle& app) {
  build_card(app, kReviewCard, "startup: Send to EMR window built", "send to EMR card: ");
  build_card(app, kAssistCard, "startup: EMR Assist window built", "EMR Assist card: ");
}

void open_settings_at_start(core::Handle& app) {
  app.clock().sleep_for(std::chrono::milliseconds(900));
  open_settings_window(app);
}

void focus_window(core::Handle& app, const std::string& label) {
  auto& shell = app.shell();
  (void)shell.show(label);
  (void)shell.unminimize(label);
  (void)shell.focus(label);
}

// One visible window outside the three exceptions is enough for the regular policy. A window whose
// visibility cannot be read counts as hidden.
void update_activation_policy(core::Handle& app) {
  auto& shell = app.shell();
  bool regular = false;
  for (const auto& label : shell.window_labels()) {
    if (label == kBarWindow || label == kReviewCard || label == kAssistCard) continue;
    if (shell.is_visible(label).value_or(false)) {
      regular = true;
      break;
    }
  }
  (void)shell.set_activation_policy(regular ? platform::ActivationPolicy::Regular
                                            : platform::ActivationPolicy::Accessory);
}

bool is_user_bar_move(int32_t x, int32_t y, const std::optional<dictation::BarPlacement>& last, platform::MonoTime now) {
  if (!last) return true;
  // The coordinates are widened to 64 bits before subtracting, so positions at opposite ends of
  // the 32-bit range cannot overflow.
  const int64_t dx = std::llabs(static_cast<int64_t>(x) - last->x);
  const int64_t dy = std::llabs(static_cast<int64_t>(y) - last->y);
  // With a last placement at (100, 100), a move to (102, 98) is never the user's. A move to (103,
  // 100) is refused at 249 ms and accepted from 250 ms on.
  if (dx <= 2 && dy <= 2) return false;
  if (now - last->at < std::chrono::milliseconds(250)) return false;
  return true;
}

dictation::BarAnchor bar_anchor_after_move(int32_t x, int32_t y, platform::PhysicalSize size, double scale,
                                           double collapsed_height, bool menu_below) {
  dictation::BarAnchor a;
  // The sum is made in 64 bits and clamped, so the narrowing cast cannot change the value.
  a.right = static_cast<int32_t>(clamp_i32(static_cast<int64_t>(x) + size.width));
  // With the menu below, the window is taller than the collapsed bar, and the anchor follows the
  // bar's bottom edge instead of the window's. For y 200, height 300, collapsed height 40 and
  // scale 1.5, bottom is 260 with the menu below and 500 otherwise.
  const int64_t below = menu_below ? truncate_saturated(collapsed_height * scale) : static_cast<int64_t>(size.height);
  a.bottom = static_cast<int32_t>(clamp_i32(static_cast<int64_t>(y) + below));
  return a;
}

void on_window_event(core::Handle& app, const platform::WindowEvent& event) {
  using K = platform::WindowEventKind;
  const std::string& label = event.label;
  switch (event.kind) {
    case K::CloseRequested:
      if (label != "main" && label != kSettingsWindow && label != kGuideWindow) return;
      (void)app.shell().hide(label);
      update_activation_policy(app);
      if (label == "main") {
        // The focus flag is cleared here without waiting for a focus event, and before the
        // follow-up is scheduled, so the follow-up starts from a main window that no longer has
        // focus.
        app.state<dictation::PttState>().main_window_focused.store(false);
        main_window_follow_up(app);
      }
      return;
    case K::Focused:
      if (label != "main") return;
      app.state<dictation::PttState>().main_window_focused.store(event.focused);
      main_window_follow_up(app);
      return;
    case K::Resized:
      if (label == "main") main_window_follow_up(app);
      return;
    case K::Moved:
      if (label == kBarWindow) on_bar_moved(app, event.position.x, event.position.y);
      return;
    case K::Destroyed: return;
  }
}

}  // namespace mivo::app
