#pragma once
// Shared by the visit module's own files.
#include <cstdint>

#include "core/handle.h"
#include "dictation/hud_state.h"
#include "visit/visit.h"
#include "visit/visit_state.h"

namespace mivo::visit {

inline VisitState& visit_state(core::Handle& app) { return app.state<VisitState>(); }
// Starting, recording or stopping.
bool under_way(VisitPhase p);
// A recording stretch begins now unless one runs.
void start_clock(VisitRun& r, uint64_t wall_ms, platform::MonoTime now);
void apply_bar_run(dictation::HudState& h, const BarRun& b);
// HudVisit.audioSupport := the call-audio readiness now.
void sync_visit_audio_support(core::Handle& app);

}  // namespace mivo::visit
