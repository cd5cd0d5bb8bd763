/*
 * Answers for a desktop that cannot record system sound: the readiness check says unsupported and
 * starting a stream fails with the same words.
 */
#include "platform/audio_capture.h"

namespace mivo::platform {

namespace {
class NoAudioCapture final : public AudioCapture {
 public:
  CallAudioCheck call_audio_readiness() override {
    return {CallAudioReadiness::Unsupported, "this desktop records no system sound"};
  }
  std::expected<std::unique_ptr<CallAudioStream>, std::string> start_call_audio(CallAudioOutput, MonoTime) override {
    return std::unexpected(std::string("this desktop records no system sound"));
  }
};
}  // namespace

// One stateless instance, built on the first call, serves all callers.
AudioCapture& no_audio_capture() {
  static NoAudioCapture none;
  return none;
}

}  // namespace mivo::platform
