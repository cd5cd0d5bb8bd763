#pragma once
// The call audio of a virtual visit as the visit flow reaches it: whether the
// system's sound can be captured, the start worker of one visit's capture and
// its stop (system_audio).
#include "system_audio/call_audio.h"

namespace mivo::visit {

using system_audio::call_audio_readiness;
using system_audio::call_audio_thread;
using system_audio::stop_call_audio;

}  // namespace mivo::visit
