#pragma once
// SimAudioCapture: ScreenCaptureKit as a test scripts it. Readiness follows the
// macOS rules (product version 13 or later, then the Screen Recording
// permission); a start answers started, fails with a text, never answers (the
// capture's own time-out text at the deadline) or waits until the test lets it
// go; a running stream gets the buffers the test delivers, on the test's thread,
// one at a time, and can be stopped by the "system".
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_capture.h"

namespace mivo::platform::sim {

class SimAudioCapture final : public AudioCapture {
 public:
  // permission: the desktop's Screen Recording state.
  explicit SimAudioCapture(std::function<bool()> permission);
  ~SimAudioCapture() override;

  CallAudioCheck call_audio_readiness() override;
  std::expected<std::unique_ptr<CallAudioStream>, std::string> start_call_audio(CallAudioOutput output,
                                                                               MonoTime deadline) override;

  // ---- scripting
  // "kern.osproductversion"; none: the read fails. "14.4" at first.
  void set_product_version(std::optional<std::string> version);
  // A system without the facility at all (none: back to the macOS rules).
  void set_unsupported(std::optional<std::string> missing);
  enum class StartMode { Started, Fail, NoAnswer, Hold };
  // How the next starts answer (Fail with its text).
  void set_start(StartMode mode, std::string error = {});
  // A held start answers started now.
  void release_start();
  // Stops answer at once (false) or only when released or at their deadline.
  void hold_stops(bool hold);
  void release_stops();

  // Delivers one buffer to stream i (in start order) the way the system's queue
  // would; false when that stream is not running.
  bool deliver(size_t i, const AudioBuffers& buffers);
  // A mono 32-bit float buffer.
  bool deliver_mono(size_t i, const std::vector<float>& samples, double rate);
  // The system ends stream i, with an error code or none.
  bool system_stop(size_t i, std::optional<int64_t> code);

  // ---- reading back
  size_t starts() const;             // start_call_audio calls
  size_t streams() const;            // streams that started
  size_t live_streams() const;       // started and not yet released
  size_t stops_asked() const;        // stop calls on streams
  // Waits (real time, bounded) until n streams started / fewer than n are live / a start is held.
  bool await_streams(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  bool await_live_below(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  bool await_held_start(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  bool await_held_stop(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  struct Stream;
  class StreamHandle;
  std::shared_ptr<Stream> stream_at(size_t i) const;

  std::function<bool()> permission_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::optional<std::string> version_ = "14.4";
  std::optional<std::string> unsupported_;
  StartMode mode_ = StartMode::Started;
  std::string error_;
  bool start_released_ = false;
  int held_starts_ = 0;
  bool hold_stops_ = false;
  bool stops_released_ = false;
  int held_stops_ = 0;
  size_t starts_ = 0, stops_ = 0;
  std::vector<std::shared_ptr<Stream>> streams_;
};

}  // namespace mivo::platform::sim
