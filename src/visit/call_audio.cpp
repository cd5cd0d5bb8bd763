/*
 * Answers that call audio is unsupported; starting or stopping a capture does nothing.
 */
#include "visit/call_audio.h"

namespace mivo::visit {

dictation::AudioSupport call_audio_readiness(core::Handle&) { return dictation::AudioSupport::Unsupported; }
void call_audio_thread(core::Handle&, uint64_t) {}
void stop_call_audio(core::Handle&) {}

}  // namespace mivo::visit
