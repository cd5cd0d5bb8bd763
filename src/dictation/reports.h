#pragma once
// Finished reports: the engine's "result" event becomes a report to paste, a
// spoken macro to insert, a proposed rewrite of the selection, a template
// choice, a request to choose one, or the "nothing heard" notice. Runs on the
// thread that serves the page command and never waits for a delivery.
#include <cstdint>
#include <string>
#include <vector>

#include "core/handle.h"
#include "dictation/hud_state.h"
#include "platform/json.h"

namespace mivo::dictation {

void on_dictation_report(core::Handle& app, bool has_id, uint64_t id, const platform::Json& payload);
// "timing {}: transcript {} ms, {} ms since release".
void log_release_timing(core::Handle& app, const std::string& label, uint64_t transcript_ms);
// Each value as compact JSON text.
std::vector<std::string> guard_texts(const platform::Json& values);
// What a failed guard asks the clinician to check; empty when it passed or names nothing.
std::string guard_text(const platform::Json& guard);
// The edit's word diff; empty when any element is not a {text, kind} record.
std::vector<DiffPart> read_diff(const platform::Json& value);

}  // namespace mivo::dictation
