#pragma once
// Finished reports: the engine's "result" of a dictation as ptt_event hands it
// over. on_dictation_report closes the dictation's key state and decides what
// the clinician gets; log_release_timing writes the timing lines.
#include <cstdint>
#include <string>

#include "core/handle.h"
#include "platform/json.h"

namespace mivo::dictation {

// Runs on the thread that serves the page command; never waits for a delivery.
void on_dictation_report(core::Handle& app, bool has_id, uint64_t id, const platform::Json& payload);
// "timing {label}: transcript {} ms, {} ms since release" (0 without a release).
void log_release_timing(core::Handle& app, const std::string& label, uint64_t transcript_ms);

}  // namespace mivo::dictation
