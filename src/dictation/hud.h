#pragma once
// The dictation bar window "ptt-hud" as the bar's writers reach it: a copy of the
// bar state, sending it to the bar, and placing the window on the screen under
// the pointer (bottom-right by default, or where the user last left it on that
// screen), sized to what the page needs, with its menu above or below.
#include <cstdint>
#include <optional>
#include <string>

#include "core/handle.h"
#include "dictation/hud_state.h"
#include "platform/shell.h"

namespace mivo::dictation {

inline constexpr const char* kHudWindow = "ptt-hud";
inline constexpr double kHudWidth = 784;  // the standard bar width, logical points

// The bar window as it is built: hidden, bare, transparent, on top of every
// workspace, and taking no keyboard until its template picker opens.
platform::WindowOptions hud_window_options();

// The bar state copied under its lock.
HudState hud_state_snapshot(core::Handle& app);
// Sends "ptt-hud" with the state to the bar window only; failures are dropped.
void emit_hud_state(core::Handle& app, const HudState& state);

// Physical pixels from a floating value: rounded halves away from zero (or
// truncated), saturated at the 32-bit signed range, 0 for not-a-number.
int32_t round_px(double v);
int32_t trunc_px(double v);

// The first screen whose rectangle holds the point (physical pixels; left and
// top edges inclusive).
std::optional<platform::Monitor> monitor_at_point(core::Handle& app, int64_t x, int64_t y);
// "{name}@{x},{y}": the screen's name ("screen" without one) and its origin.
std::string screen_key(const platform::Monitor& m);

// Works out the anchor on the screen under the pointer and fits the window
// around it; does not show the window.
void show_hud(core::Handle& app, const std::string& window, double height);
// Fits the window around the anchor and sends "ptt-menu-side" when the side changed.
void place_hud_menu(core::Handle& app, const std::string& window, double height, double scale);
// Shows the window; errors are ignored.
void show_window(core::Handle& app, const std::string& window);

}  // namespace mivo::dictation
