#pragma once
// Call audio capture: whether the system's sound can be captured for a virtual
// visit, the start worker and the capture thread "mivo-call-audio", the sink
// slot through which each captured buffer, mixed to mono, reaches the visit's
// PCM sink, and the stop and teardown. Call audio never decides whether a visit
// records: every failure leaves the visit with the microphone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "dictation/hud_state.h"
#include "platform/audio_capture.h"
#include "system_audio/call_audio_handle.h"
#include "system_audio/forward.h"

namespace mivo::system_audio {

// The bar's readiness values: ready, permission, old-macos, unsupported.
using CallAudioReadiness = dictation::AudioSupport;

// Asks the desktop; an unsupported answer logs what the system lacks (once per
// change of that text).
CallAudioReadiness call_audio_readiness(core::Handle& app);

// The start worker of visit id, run on a short-lived thread of its own: starts
// the capture thread, waits up to 8 s for its start, and keeps the handle in
// `callAudio` while the visit still starts or records.
void call_audio_thread(core::Handle& app, uint64_t id);

// Stops the visit's capture without waiting: the handle is taken out and a
// teardown thread stops and joins it. Nothing is sent to the engine.
void stop_call_audio(core::Handle& app);

// The system stopped the capture of visit id.
void on_call_audio_stopped(core::Handle& app, uint64_t id, const std::string& reason);

// "ScreenCaptureKit error {}" with the error's code; "unknown error" without one.
std::string call_capture_error(std::optional<int64_t> code);

// One captured buffer mixed to mono: the mean of the channels (or of the
// separate channel buffers, over the shortest), at the stream's rate rounded
// half away from zero and clamped to 32 bits. None for a format other than
// 32-bit float or a buffer without data.
struct MonoBuffer {
  std::vector<float> samples;
  uint32_t rate = 0;
};
std::optional<MonoBuffer> mix_to_mono(const platform::AudioBuffers& buffers);

// Whether the sink slot holds a capture's sink now (it is free while an engine
// command is on its way).
bool call_audio_sink_active();

}  // namespace mivo::system_audio
