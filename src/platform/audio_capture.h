#pragma once
// platform::AudioCapture: the system's sound output as a capture stream, for the
// call audio of a virtual visit. The sim backend keeps ScreenCaptureKit's
// answers (product version, Screen Recording, its set-up and stop texts); the
// linux backend records the monitor of PulseAudio's default sink. Buffers arrive
// in the system's own sample form; the caller mixes them to mono.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace mivo::platform {

enum class CallAudioReadiness : uint8_t { Ready = 0, Permission = 1, OldMacos = 2, Unsupported = 3 };

struct CallAudioCheck {
  CallAudioReadiness readiness = CallAudioReadiness::Unsupported;
  // With unsupported: what this system lacks, in words for the log.
  std::string missing;
};

// The members of a stream description that the capture reads.
inline constexpr uint32_t kAudioFormatFlagIsFloat = 0x1;
inline constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 0x20;
struct AudioFormat {
  double sample_rate = 0;
  uint32_t format_flags = 0;
  uint32_t bits_per_channel = 0;
  uint32_t channels_per_frame = 0;
};

// One sample buffer as the system hands it over: its format and its buffers
// (one per channel when non-interleaved), each as raw bytes. Valid only during
// the call that receives it.
struct AudioBuffers {
  AudioFormat format;
  std::vector<std::span<const std::byte>> buffers;
};

// What a running stream calls, on its own serial queue, one call at a time.
struct CallAudioOutput {
  std::function<void(const AudioBuffers&)> on_buffers;
  // The system ended the stream; the error's code when it gave one.
  std::function<void(std::optional<int64_t> error_code)> on_stopped;
};

// A started stream. Destroying it releases the stream and its queue; no output
// call runs after that.
class CallAudioStream {
 public:
  virtual ~CallAudioStream() = default;
  // Asks the system to stop and waits for its answer until the deadline (process
  // clock); the outcome is not reported.
  virtual void stop(MonoTime deadline) = 0;
};

class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  virtual CallAudioCheck call_audio_readiness() = 0;
  // Sets up and starts a stream of the system's sound output, 48 kHz mono asked
  // for, without this process's own sound where the system can leave it out.
  // Waits for the system until the deadline (process clock); fails with the text
  // of the step that failed.
  virtual std::expected<std::unique_ptr<CallAudioStream>, std::string> start_call_audio(CallAudioOutput output,
                                                                                       MonoTime deadline) = 0;
};

// A desktop without a sound server to record from.
AudioCapture& no_audio_capture();

}  // namespace mivo::platform
