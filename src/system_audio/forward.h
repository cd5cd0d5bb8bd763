#pragma once
// Call audio forwarding: the PCM sink of one visit turns mono float samples into
// 16-bit chunks of a tenth of a second, sent to the page engine as
// "visitSystemAudio" {id, pcm (standard Base64, little-endian), rate, type};
// end_visit_system_audio tells the engine ("visitSystemAudioEnd") and the bar
// (audio notice failed) that the call audio of a running visit ended.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/handle.h"

namespace mivo::system_audio {

struct CallPcmSink {
  core::Handle* app = nullptr;
  std::optional<std::vector<int16_t>> pending;  // none until the first buffer
  size_t chunk_size = 0;                        // samples per message, max(rate / 10, 1)
  uint32_t rate = 0;                            // of the pending chunk
  uint64_t visit_id = 0;
};

// One finished chunk, waiting to be sent.
struct PcmChunk {
  uint64_t visit_id = 0;
  uint32_t rate = 0;
  std::vector<int16_t> samples;
};

CallPcmSink make_call_pcm_sink(core::Handle& app, uint64_t visit_id);

// Converts and cuts one buffer; the chunks it finished, in order, join `out`.
// Runs under the sink slot lock; the caller sends `out` after releasing it.
// A change of rate drops what was pending at the old rate.
void forward_call_pcm(CallPcmSink& sink, std::span<const float> samples, uint32_t rate, std::vector<PcmChunk>& out);

// One sample: 0 when not finite, else clamped to [-1, 1], times 32767, rounded
// half away from zero in single precision.
int16_t pcm16_sample(float x);

// Sends each chunk as "visitSystemAudio"; delivery is not looked at.
void send_call_pcm(core::Handle& app, const std::vector<PcmChunk>& chunks);

// When visit id still starts or records: the bar's audio notice becomes failed
// and the engine gets "visitSystemAudioEnd"; otherwise nothing.
void end_visit_system_audio(core::Handle& app, uint64_t id);

}  // namespace mivo::system_audio
