#pragma once
// Where a settings change reaches push-to-talk dictation: the key state's toggle
// flag, the bar's report kind, the "ptt-key-events" thread and the bar window.
#include <expected>
#include <string>

#include "core/handle.h"
#include "settings/settings.h"

namespace mivo::dictation {

// Sets the key state's toggle flag (dictation.mode "toggle") under its lock.
void set_toggle_mode(core::Handle& app, bool toggle);
// Sets the bar state's kind under its lock and sends the bar state.
void set_hud_kind(core::Handle& app, settings::DictationKind kind);
// Creates the key-event channel and starts the thread "ptt-key-events" that
// drains it; fails with the reason when the thread cannot be started.
std::expected<void, std::string> start_ptt_key_events(core::Handle& app);
// Builds the dictation bar window (run on a worker thread by setup_app).
void build_ptt_hud(core::Handle& app);

}  // namespace mivo::dictation
