#pragma once
// Push-to-talk dictation and its bar as the application shell reaches them: the
// bar's actions, its window follow-ups, the engine's events and the dictation
// pages' view of the bar state.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/handle.h"
#include "platform/json.h"

namespace mivo::dictation {

// A bar action ("openReport", "setTemplate", "retryHotkeys", ...).
void hud_action(core::Handle& app, const std::string& action, const std::optional<std::string>& value);
void toggle_dictation_bar(core::Handle& app);
// The quiet spells the window-event handler waits, on the main loop's timer,
// before it starts the two workers below.
inline constexpr std::chrono::milliseconds kFocusFollowDelay{250};
inline constexpr std::chrono::milliseconds kPositionSaveDelay{500};
// After a focus change of "main" and its quiet spell: shows or hides the idle bar
// when focus_count is still the newest.
void follow_main_window_focus(core::Handle& app, uint64_t focus_count);
// After a user move of the bar and its quiet spell: saves its position when move
// is the newest.
void save_hud_position(core::Handle& app, uint64_t move);
// The page command ptt_event {event}, from "main" only.
void ptt_event(core::Handle& app, const std::string& window_label, const platform::Json& event);
// The bar state as "ptt-hud" carries it, copied under its lock.
platform::Json hud_state_json(core::Handle& app);
// Opens the Privacy & Security pane for Accessibility; where the system has
// nothing to grant, opens nothing and says so in the log.
void open_accessibility_settings(core::Handle& app);

}  // namespace mivo::dictation
