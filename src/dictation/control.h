#pragma once
// Dictation control: carries out one dictation step decided by the key state
// machine by sending its command to the page engine in the main window. The bar
// follows in its own change.
#include <cstdint>

#include "core/handle.h"
#include "dictation/ptt_keys.h"
#include "platform/json.h"

namespace mivo::dictation {

// Runs on the caller's thread; step None does nothing.
void apply_ptt_event(core::Handle& app, PttEvent step, uint64_t id);
// The "start" command of a dictation {type, id, templateId, kind, language}.
platform::Json start_command(core::Handle& app, uint64_t id);

}  // namespace mivo::dictation
