/*
 * Cuts a visit's mono float samples into 16-bit chunks and sends them to the page engine as JSON
 * commands. The sink carries the unfinished chunk from one buffer to the next, so chunk borders do
 * not depend on buffer sizes. Cutting only appends to the caller's list and sending works from
 * that list, which lets the two run under different locking.
 */
#include "system_audio/forward.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/page_bridge.h"
#include "platform/json.h"
#include "platform/text.h"
#include "visit/visit.h"
#include "visit/visit_state.h"

namespace mivo::system_audio {

CallPcmSink make_call_pcm_sink(core::Handle& app, uint64_t visit_id) {
  CallPcmSink sink;
  sink.app = &app;
  sink.visit_id = visit_id;
  return sink;
}

int16_t pcm16_sample(float x) {
  // NaN would pass through the clamp, and converting it to an integer is undefined.
  if (!std::isfinite(x)) return 0;
  // For example 0.5 gives 16383.5 and rounds to 16384; -1 gives -32767, so the scale is symmetric.
  float v = std::round(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
  return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

void forward_call_pcm(CallPcmSink& sink, std::span<const float> samples, uint32_t rate, std::vector<PcmChunk>& out) {
  // At 48000 a chunk holds 4800 samples. A rate below 10 divides to 0 and is raised to 1; with a
  // size of 0 the equality test below would never match and pending would grow without end.
  if (!sink.pending || rate != sink.rate) {
    sink.chunk_size = std::max<size_t>(rate / 10, 1);
    sink.pending.emplace();
    sink.pending->reserve(sink.chunk_size);
    sink.rate = rate;
  }
  for (float x : samples) {
    sink.pending->push_back(pcm16_sample(x));
    // Samples short of a full chunk stay pending: at 48000, five buffers of 1024 samples yield one
    // chunk and leave 320.
    if (sink.pending->size() == sink.chunk_size) {
      std::vector<int16_t> next;
      next.reserve(sink.chunk_size);
      out.push_back({sink.visit_id, sink.rate, std::exchange(*sink.pending, std::move(next))});
    }
  }
}

namespace {

#ifdef MIVO_TEST_BUILD
// Test builds with MIVO_TEST_CALL_AUDIO=1 print each chunk as it goes out:
// "[mivo-test] call audio chunk {id} {rate} {samples} {peak}".
void print_chunk(const PcmChunk& c) {
  static const bool on = [] {
    const char* v = std::getenv("MIVO_TEST_CALL_AUDIO");
    return v && std::string(v) == "1";
  }();
  if (!on) return;
  int peak = 0;
  for (int16_t s : c.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  std::fprintf(stderr, "[mivo-test] call audio chunk %llu %u %zu %d\n", static_cast<unsigned long long>(c.visit_id),
               c.rate, c.samples.size(), peak);
}
#else
void print_chunk(const PcmChunk&) {}
#endif

}  // namespace

void send_call_pcm(core::Handle& app, const std::vector<PcmChunk>& chunks) {
  for (const auto& c : chunks) {
    print_chunk(c);
    std::string bytes;
    bytes.reserve(c.samples.size() * 2);
    for (int16_t s : c.samples) {
      // Going through unsigned makes the shift free of sign bits: -2 becomes 0xfffe and is written
      // as fe, ff.
      auto u = static_cast<uint16_t>(s);
      bytes.push_back(static_cast<char>(u & 0xff));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    (void)app::send_engine_command(app, platform::Json{{"type", "visitSystemAudio"},
                                                       {"id", c.visit_id},
                                                       {"rate", c.rate},
                                                       {"pcm", platform::base64_encode(bytes)}});
  }
}

void end_visit_system_audio(core::Handle& app, uint64_t id) {
  auto run = app.state<visit::VisitState>().run.get();
  const bool live = run.state == visit::VisitPhase::Starting || run.state == visit::VisitPhase::Recording;
  // The id check keeps a late report from an earlier visit's capture from marking the current
  // visit as failed.
  if (!live || run.current_id != id) return;
  visit::sync_bar_run(app, [](dictation::HudState& h) { h.visit.audioNotice = dictation::AudioNotice::Failed; });
  (void)app::send_engine_command(app, platform::Json{{"type", "visitSystemAudioEnd"}, {"id", id}});
}

}  // namespace mivo::system_audio
