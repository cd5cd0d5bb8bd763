#pragma once
// show_status: the status notice. The text goes to the status item's title and
// tooltip (or, where the status area shows no title, a desktop notification), to every page as "mivo-status" (a JSON string, "" when cleared) and,
// when not empty, to the log as "status: {}". An auto-clearing notice is cleared
// 4 s later unless another call (a clear included) came in between: each call
// bumps the status generation and the clear timer acts only on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/handle.h"

namespace mivo::app {

inline constexpr const char* kStatusEvent = "mivo-status";

// Never fails towards the caller; callable from any thread.
void show_status(core::Handle& app, std::string_view text, bool auto_clear);

// The clear timer's body: sleeps 4 s on the process clock, then clears the
// notice when the generation is still the one it was started with.
void clear_status_later(core::Handle& app, uint64_t generation);

// The hotkey failure as the tooltip names it: its sentence when it has at most
// 100 bytes, else "Some hotkeys are used by another app".
std::string hotkey_failure_short_text(const core::HotkeyFailure& failure);

// "MIVO Desktop: {}" with the notice, else with the hotkey failure's short text,
// else "MIVO Desktop".
std::string status_tooltip(std::string_view text, const std::optional<core::HotkeyFailure>& failure);

}  // namespace mivo::app
