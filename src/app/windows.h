#pragma once
// The helper windows (Settings, the dictation guide and the two cards), the Dock
// rule and the window-event handler. Windows are found by label and reused;
// closing "main", "settings" or "dictation-guide" hides it.
#include <optional>
#include <string>
#include <string_view>

#include "core/handle.h"
#include "app/main_window.h"  // show_main_window
#include "dictation/ptt_state.h"
#include "platform/shell.h"

namespace mivo::app {

inline constexpr const char* kSettingsWindow = "settings";
inline constexpr const char* kGuideWindow = "dictation-guide";
inline constexpr const char* kReviewCard = "emr-review";
inline constexpr const char* kAssistCard = "emr-assist";
inline constexpr const char* kBarWindow = "ptt-hud";

// The window options of "settings", "dictation-guide", "emr-review" and
// "emr-assist"; none for any other label.
std::optional<platform::WindowOptions> helper_window_options(std::string_view label);

// Focus the window if it exists (Settings also applies the Dock rule), else
// start a worker that creates it.
void open_settings_window(core::Handle& app);
void open_dictation_guide(core::Handle& app);
// Build, then focus; failures logged ("could not open Settings: {}", ...).
void create_settings_window(core::Handle& app);
void create_dictation_guide(core::Handle& app);
// Builds "emr-review" and then "emr-assist", hidden.
void build_card_windows(core::Handle& app);
// Sleeps 0.9 s, then open_settings_window.
void open_settings_at_start(core::Handle& app);

// Show, unminimise, give focus; each step's failure is dropped.
void focus_window(core::Handle& app, const std::string& label);
// The Dock rule: regular while a window other than the bar and the cards is
// visible, else accessory.
void update_activation_policy(core::Handle& app);

// The window-event handler installed at process start (main thread).
void on_window_event(core::Handle& app, const platform::WindowEvent& event);
// The part of the bar-move rule that decides whether a move of the bar to (x, y)
// is the user's: not while the application's own last placement is within 2 px
// in both directions, nor within 250 ms of it.
bool is_user_bar_move(int32_t x, int32_t y, const std::optional<dictation::BarPlacement>& last, platform::MonoTime now);
// The anchor a user move of the bar to (x, y) gives: right = x + width; bottom =
// y + collapsed height x scale (truncated, saturated, NaN as 0) with the menu
// below, else y + height.
dictation::BarAnchor bar_anchor_after_move(int32_t x, int32_t y, platform::PhysicalSize size, double scale,
                                           double collapsed_height, bool menu_below);

}  // namespace mivo::app
