#pragma once
// The call audio of a virtual visit as the visit flow reaches it: whether the
// system's sound can be captured, the start worker of one visit's capture and
// its stop. Until a capture backend is in place, call audio reads unsupported
// and a virtual visit records the microphone only.
#include <cstdint>

#include "core/handle.h"
#include "dictation/hud_state.h"

namespace mivo::visit {

dictation::AudioSupport call_audio_readiness(core::Handle& app);
// Thread body of the capture's start worker for visit id.
void call_audio_thread(core::Handle& app, uint64_t id);
// Takes the running capture, if any, and stops it on a thread of its own.
void stop_call_audio(core::Handle& app);

}  // namespace mivo::visit
