/*
 * Turns a screen, a saved position and the page's sizes into the bar window's rectangle. show_hud
 * picks the screen and stores an anchor, the bar's right and bottom edges in physical pixels;
 * place_hud_menu derives size and position from that anchor, so later resizes keep the corner
 * still. Saved positions and sizes are in points and are multiplied by the screen's scale, while
 * monitor rectangles are already pixels.
 */
#include "dictation/hud.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dictation/ptt_state.h"
#include "settings/apply.h"

namespace mivo::dictation {

platform::WindowOptions hud_window_options() {
  platform::WindowOptions o;
  o.label = kHudWindow;
  o.url = "hud.html";
  o.title = "MIVO dictation";
  o.width = kHudWidth;
  o.height = 76;
  o.resizable = false;
  o.visible = false;
  o.transparent = true;
  o.decorations = false;
  o.always_on_top = true;
  o.focused = false;
  o.focusable = false;
  o.all_workspaces = true;
  o.shadow = false;
  o.share_local_process = true;  // one page process for every local window
  return o;
}

HudState hud_state_snapshot(core::Handle& app) {
  return app.state<PttState>().hud.with([](const HudState& h) { return clone_hud_state(h); });
}

void emit_hud_state(core::Handle& app, const HudState& state) {
  platform::Json payload = platform::Json::parse(platform::to_text(serialize_hud_state(state)));
  (void)app.shell().emit_to(kHudWindow, "ptt-hud", payload);
}

namespace {

// Converting a double outside the 32-bit range to an integer is undefined in C++, so not-a-number
// and both limits are handled before the cast.
int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

bool holds(const platform::Monitor& m, int64_t x, int64_t y) {
  return x >= m.position.x && y >= m.position.y && x < int64_t{m.position.x} + m.size.width &&
         y < int64_t{m.position.y} + m.size.height;
}

// The screen under the pointer. The pointer comes in global points, the screens
// in pixels: each screen is compared in its own points.
std::optional<platform::Monitor> screen_under_pointer(core::Handle& app) {
  platform::AxPoint p = app.desktop().pointer_position();
  for (const auto& m : app.shell().monitors()) {
    // A scale of zero or less counts as 1 to keep the division defined. A screen at pixel x 3840
    // with scale 2 begins at point 1920.
    double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
    double left = m.position.x / s, top = m.position.y / s;
    if (p.x >= left && p.y >= top && p.x < left + m.size.width / s && p.y < top + m.size.height / s) return m;
  }
  return std::nullopt;
}

}  // namespace

int32_t round_px(double v) { return saturate(std::round(v)); }
int32_t trunc_px(double v) { return saturate(std::trunc(v)); }

std::optional<platform::Monitor> monitor_at_point(core::Handle& app, int64_t x, int64_t y) {
  for (const auto& m : app.shell().monitors())
    if (holds(m, x, y)) return m;
  return std::nullopt;
}

std::string screen_key(const platform::Monitor& m) {
  return m.name.value_or("screen") + "@" + std::to_string(m.position.x) + "," + std::to_string(m.position.y);
}

void show_hud(core::Handle& app, const std::string& window, double height) {
  auto screen = screen_under_pointer(app);
  // With the pointer on no known screen, the screen that holds the window is used; failing that
  // too, the old anchor and placement stay.
  if (!screen) {
    auto holding = app.shell().current_monitor(window);
    if (holding && *holding) screen = **holding;
  }
  if (!screen) return;
  PttState& ptt = app.state<PttState>();
  const double scale = screen->scale_factor;
  const int64_t pill = trunc_px(ptt.collapsed_height.get() * scale);
  const int64_t width = trunc_px(kHudWidth * scale);
  const int64_t work_left = screen->work_position.x, work_top = screen->work_position.y;
  const int64_t work_right = work_left + screen->work_size.width;
  const int64_t work_bottom = work_top + screen->work_size.height;

  std::optional<std::pair<int64_t, int64_t>> place;  // left, bottom
  const std::string key = screen_key(*screen);
  for (const auto& saved : settings::settings_snapshot(app).dictation.hudPositions) {
    // The first entry for this screen decides. If it no longer fits the work area the loop still
    // ends, and the default place is taken.
    if (saved.monitor != key) continue;
    int64_t left = int64_t{round_px(saved.x * scale)} + work_left;
    int64_t bottom = int64_t{round_px(saved.bottom * scale)} + work_top;
    // The fit is tested with the collapsed pill height, not the current height, so an open menu
    // does not invalidate a saved place.
    if (left >= work_left && bottom <= work_bottom && left + width <= work_right && bottom - pill >= work_top)
      place = {left, bottom};
    break;
  }
  if (!place) {
    // The default leaves 10 points at the right and 52 above the pill. At scale 2, with a work
    // area 2880 pixels wide starting at 0,0 and a 56-point pill, left is 2880 - 1568 - 20 = 1292
    // and bottom is 104 + 112 = 216.
    int64_t left = work_right - width - round_px(10 * scale);
    int64_t bottom = work_top + round_px(52 * scale) + pill;
    place = {left, bottom};
  }
  ptt.anchor.set(BarAnchor{saturate(static_cast<double>(place->first + width)),
                           saturate(static_cast<double>(place->second))});
  place_hud_menu(app, window, height, scale);
}

void place_hud_menu(core::Handle& app, const std::string& window, double height, double scale) {
  PttState& ptt = app.state<PttState>();
  auto anchor = ptt.anchor.get();
  if (!anchor) return;
  const int64_t right = anchor->right, bottom = anchor->bottom;
  const int64_t pill = trunc_px(ptt.collapsed_height.get() * scale);
  const int64_t h = trunc_px(height * scale);
  const int64_t w = trunc_px(ptt.bar_width.get() * scale);

  // With no screen at the anchor these limits make the top so low a number that the menu stays
  // above.
  int64_t top_edge = -1073741824, area = 2147483647;
  // The anchor's edges are exclusive, as are a monitor's right and bottom; one pixel less lands
  // inside the bar's own screen.
  if (auto screen = monitor_at_point(app, right - 1, bottom - 1)) {
    top_edge = screen->work_position.y;
    area = screen->work_size.height;
  }
  int64_t top = bottom - h;  // grows upward from the bar's bottom: the menu opens above
  bool below = false;
  if (h > pill && top < top_edge) {
    int64_t bar_top = bottom - pill;
    // Below wins if the menu fits there or has more room there than above. With a work area from 0
    // to 1000, bottom 216, pill 112 and h 600, the top would be -384; from the bar's top at 104 it
    // ends at 704, so it opens below.
    if (bar_top + h <= top_edge + area || top_edge + area - bar_top > bottom - top_edge) {
      below = true;
      top = bar_top;  // grows downward from the bar's top
    }
  }
  if (ptt.menu_below.exchange(below) != below)
    (void)app.shell().emit_to(kHudWindow, "ptt-menu-side", platform::Json(below ? "below" : "above"));

  int32_t x = saturate(static_cast<double>(right - w));
  int32_t y = saturate(static_cast<double>(top));
  ptt.last_placement.set(BarPlacement{x, y, platform::clock().now()});
  // set_size takes points, so the pixel sizes are divided back, with at least one pixel each way;
  // set_position takes pixels.
  const double s = scale > 0 ? scale : 1.0;
  (void)app.shell().set_size(window, std::max<int64_t>(w, 1) / s, std::max<int64_t>(h, 1) / s);
  (void)app.shell().set_position(window, {x, y});
}

void show_window(core::Handle& app, const std::string& window) { (void)app.shell().show(window); }

}  // namespace mivo::dictation
