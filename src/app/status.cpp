/*
 * Publishes a short notice and later takes it down again. Every show_status call claims a fresh
 * status generation, updates the stored text and tray model, then tells the desktop and the pages.
 * The timer clears by calling show_status with an empty text, so clearing follows the same path as
 * showing.
 */
#include "app/status.h"

#include <chrono>

#include "app/tray.h"
#include "diag/diag.h"
#include "platform/thread.h"

namespace mivo::app {

std::string hotkey_failure_short_text(const core::HotkeyFailure& failure) {
  if (failure.title.size() <= 100) return failure.title;
  return "Some hotkeys are used by another app";
}

std::string status_tooltip(std::string_view text, const std::optional<core::HotkeyFailure>& failure) {
  if (!text.empty()) return "MIVO Desktop: " + std::string(text);
  if (failure) return "MIVO Desktop: " + hotkey_failure_short_text(*failure);
  return "MIVO Desktop";
}

void show_status(core::Handle& app, std::string_view text, bool auto_clear) {
  core::AppState& st = core::app_state(app);
  // fetch_add returns the old value, so adding 1 gives this call's own number: a counter at 7
  // moves to 8 and generation is 8.
  const uint64_t generation = st.status_generation.fetch_add(1) + 1;
  std::string copy(text);
  st.status_text.set(copy);
  if (!copy.empty()) diag::diag_log("status: " + copy);

  // Each lock alone: the failure first, then the item.
  const std::string tooltip = status_tooltip(copy, st.hotkey_failure.get());
  // The model is only edited under the tray lock; publish_tray reads it again, so it is called
  // after the lock is released.
  const bool has_item = st.tray.with([&](std::optional<core::TrayHandles>& tray) {
    if (!tray) return false;
    tray->model.title = copy;
    tray->model.tooltip = tooltip;
    return true;
  });
  if (has_item) {
    (void)publish_tray(app);
    // Where the status area shows no title, the notice goes out as a notification.
    (void)app.shell().notify_status(copy);
  }

  (void)app.shell().emit_all(kStatusEvent, platform::Json(copy));

  if (!copy.empty() && auto_clear) {
    platform::spawn_detached("status-clear", [&app, generation] { clear_status_later(app, generation); });
  }
}

void clear_status_later(core::Handle& app, uint64_t generation) {
  app.clock().sleep_for(std::chrono::seconds(4));
  if (core::app_state(app).status_generation.load() == generation) show_status(app, "", false);
}

}  // namespace mivo::app
