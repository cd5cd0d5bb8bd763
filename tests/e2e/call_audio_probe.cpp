// The Linux call-audio capture alone, for the end-to-end tests: "readiness"
// prints the sound server's answer; "capture MS" records the default output's
// monitor for MS milliseconds and prints each 100 ms chunk of 16-bit samples as
// the page engine would get it (its size, rate, peak and RMS level), one JSON
// object a line.
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "platform/json.h"
#include "platform/linux/pulse_capture.h"
#include "system_audio/call_audio.h"

using namespace mivo;

namespace {

// Flushed per line, because output to a pipe is otherwise held back in a buffer and the reading
// test would wait for it.
void print(const platform::Json& j) {
  std::printf("%s\n", platform::to_text(j).c_str());
  std::fflush(stdout);
}

int capture(int ms) {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<system_audio::PcmChunk> chunks;
  std::optional<int64_t> stopped;
  // Kept apart from the code, since a stop may come without one and an empty code alone would not
  // show it.
  bool system_stopped = false;
  system_audio::CallPcmSink sink;  // cuts only; nothing is sent
  platform::CallAudioOutput output;
  output.on_buffers = [&](const platform::AudioBuffers& b) {
    // Buffers that cannot be mixed are skipped. Mixing and cutting run before the lock is taken,
    // so the printing loop is held up only while finished chunks are moved over.
    auto mono = system_audio::mix_to_mono(b);
    if (!mono) return;
    std::vector<system_audio::PcmChunk> out;
    system_audio::forward_call_pcm(sink, mono->samples, mono->rate, out);
    std::lock_guard l(mutex);
    for (auto& c : out) chunks.push_back(std::move(c));
    cv.notify_all();
  };
  output.on_stopped = [&](std::optional<int64_t> code) {
    std::lock_guard l(mutex);
    system_stopped = true;
    stopped = code;
    cv.notify_all();
  };
  auto& capture = platform::linux_backend::pulse_capture();
  auto stream = capture.start_call_audio(output, platform::clock().now() + std::chrono::seconds(5));
  if (!stream) {
    print({{"error", stream.error()}});
    return 1;
  }
  print({{"started", true}});
  // Set after the start has succeeded, so the time the start takes is not part of the recording.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock l(mutex);
  for (;;) {
    cv.wait_until(l, until, [&] { return !chunks.empty() || system_stopped; });
    while (!chunks.empty()) {
      auto c = std::move(chunks.front());
      chunks.pop_front();
      int peak = 0;
      double sum = 0;
      for (int16_t s : c.samples) {
        // Widened to int first, because the magnitude of -32768 does not fit into 16 bits. For
        // samples 3 and -4 the peak is 4 and the RMS is the root of 25 / 2, about 3.5.
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        sum += static_cast<double>(s) * s;
      }
      print({{"samples", c.samples.size()},
             {"rate", c.rate},
             {"peak", peak},
             {"rms", c.samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(c.samples.size()))}});
    }
    if (system_stopped) {
      print({{"systemStopped", stopped ? platform::Json(*stopped) : platform::Json()}});
      break;
    }
    // Checked after the queue is emptied, so chunks that were waiting at the deadline are still
    // printed.
    if (std::chrono::steady_clock::now() >= until) break;
  }
  // Both callbacks take this mutex, so holding it while stopping could block one that the stop has
  // to wait for.
  l.unlock();
  (*stream)->stop(platform::clock().now() + std::chrono::seconds(5));
  // The callbacks refer to local variables of this function, so the stream has to go before they
  // do.
  stream->reset();
  print({{"stopped", true}});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "readiness") {
    auto check = platform::linux_backend::pulse_capture().call_audio_readiness();
    print({{"readiness", static_cast<int>(check.readiness)}, {"missing", check.missing}});
    return 0;
  }
  // Text that is not a number becomes 0 ms, which ends the capture almost at once.
  if (mode == "capture" && argc > 2) return capture(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: call_audio_probe readiness | capture MS\n");
  return 2;
}
