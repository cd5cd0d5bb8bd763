#include "system_audio/call_audio.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "diag/diag.h"
#include "platform/clock_wait.h"
#include "platform/locked.h"
#include "visit/visit_state.h"

namespace mivo::system_audio {

using namespace std::chrono_literals;

namespace {

constexpr auto kSystemAnswer = 5s;   // each wait for the system's set-up or stop
constexpr auto kStartLimit = 8s;     // the start worker's wait for the capture thread
constexpr auto kStopPoll = 50ms;     // how often the capture thread looks for a stop

// ---- the sink slot: the one capture whose buffers reach a visit. Each capture
// fills and empties it under its own token, so an older capture's late teardown
// or stop leaves a newer capture's sink alone.
struct SlotEntry {
  uint64_t token = 0;
  CallPcmSink sink;
  std::optional<std::string> stop_reason;
};

platform::Locked<std::optional<SlotEntry>>& sink_slot() {
  static platform::Locked<std::optional<SlotEntry>> slot(std::nullopt, platform::PoisonPolicy::Report);
  return slot;
}
std::atomic<uint64_t> next_token{1};

void fill_slot(uint64_t token, CallPcmSink sink) {
  sink_slot().try_with([&](std::optional<SlotEntry>& s) { s = SlotEntry{token, std::move(sink), std::nullopt}; });
}

void empty_slot(uint64_t token) {
  sink_slot().try_with([&](std::optional<SlotEntry>& s) {
    if (s && s->token == token) s.reset();
  });
}

// The output's buffer method, on the stream's queue. The chunks are sent after
// the slot's lock is released: an engine command waits for the main thread.
void deliver_buffers(uint64_t token, const platform::AudioBuffers& buffers) {
  auto mono = mix_to_mono(buffers);
  if (!mono) return;
  std::vector<PcmChunk> out;
  core::Handle* app = nullptr;
  sink_slot().try_with([&](std::optional<SlotEntry>& s) {
    if (!s || s->token != token) return;
    forward_call_pcm(s->sink, mono->samples, mono->rate, out);
    app = s->sink.app;
  });
  if (app && !out.empty()) send_call_pcm(*app, out);
}

// The output's stop method: the system ended the stream.
void note_system_stop(uint64_t token, std::optional<int64_t> code) {
  std::string reason = code ? "stopped by the system (" + std::to_string(*code) + ")" : "stopped";
  sink_slot().try_with([&](std::optional<SlotEntry>& s) {
    if (s && s->token == token) s->stop_reason = reason;
  });
}

std::optional<std::string> take_stop_reason(uint64_t token) {
  std::optional<std::string> reason;
  sink_slot().try_with([&](std::optional<SlotEntry>& s) {
    if (s && s->token == token && s->stop_reason) reason = std::exchange(s->stop_reason, std::nullopt);
  });
  return reason;
}

// ---- the start channel: one message from the capture thread.
using StartMessage = std::expected<void, std::string>;
struct StartChannel {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<StartMessage> message;
  bool closed = false;

  void send(StartMessage m) {
    std::lock_guard l(mutex);
    if (!message && !closed) message = std::move(m);
    cv.notify_all();
  }
  void close() {
    std::lock_guard l(mutex);
    closed = true;
    cv.notify_all();
  }
  std::optional<StartMessage> wait_until(platform::MonoTime deadline) {
    std::unique_lock l(mutex);
    platform::wait_until_on_clock(cv, l, deadline, [&] { return message.has_value() || closed; });
    closed = true;  // a late start finds nobody waiting
    return std::move(message);
  }
};

using StopCallback = std::function<void(const std::string&)>;

// The body of "mivo-call-audio".
void start_call_capture(core::Handle& app, std::shared_ptr<StartChannel> start, std::shared_ptr<std::atomic<bool>> stop,
                        CallPcmSink sink, StopCallback on_stopped) {
  const uint64_t token = next_token.fetch_add(1);
  fill_slot(token, std::move(sink));
  platform::CallAudioOutput output;
  output.on_buffers = [token](const platform::AudioBuffers& b) { deliver_buffers(token, b); };
  output.on_stopped = [token](std::optional<int64_t> code) { note_system_stop(token, code); };
  auto& clock = platform::clock();
  auto stream = app.desktop().audio_capture().start_call_audio(std::move(output), clock.now() + kSystemAnswer);
  if (!stream) {
    empty_slot(token);
    start->send(std::unexpected(stream.error()));
    return;
  }
  start->send({});
  start.reset();

  std::optional<std::string> reason;
  // A poll on real time: the stop flag has no one to wake this thread.
  while (!stop->load()) {
    if ((reason = take_stop_reason(token))) break;
    std::this_thread::sleep_for(kStopPoll);
  }
  // The outcome of the stop, and a missing answer, are not reported.
  (*stream)->stop(clock.now() + kSystemAnswer);
  stream->reset();
  empty_slot(token);
  if (reason) on_stopped(*reason);
}

bool visit_is_live(core::Handle& app, uint64_t id) {
  auto run = app.state<visit::VisitState>().run.get();
  return (run.state == visit::VisitPhase::Starting || run.state == visit::VisitPhase::Recording) &&
         run.current_id == id;
}

platform::Locked<std::string>& last_missing() {
  static platform::Locked<std::string> text;
  return text;
}

[[noreturn]] void thread_failed(const std::string& error) {
  std::fprintf(stderr, "[mivo-desktop] failed to spawn thread: %s\n", error.c_str());
  std::abort();
}

}  // namespace

CallAudioHandle::~CallAudioHandle() { stop_call_audio_handle(*this); }

void stop_call_audio_handle(CallAudioHandle& handle) {
  if (handle.stop) handle.stop->store(true);
  if (handle.thread) {
    if (handle.thread->joinable()) handle.thread->join();
    handle.thread.reset();
  }
}

void drop_call_audio_handle(std::unique_ptr<CallAudioHandle> handle) {
  if (!handle) return;
  stop_call_audio_handle(*handle);
  handle.reset();
}

std::string call_capture_error(std::optional<int64_t> code) {
  return code ? "ScreenCaptureKit error " + std::to_string(*code) : "unknown error";
}

CallAudioReadiness call_audio_readiness(core::Handle& app) {
  auto check = app.desktop().audio_capture().call_audio_readiness();
  std::string missing = check.readiness == platform::CallAudioReadiness::Unsupported ? check.missing : "";
  if (last_missing().exchange(missing) != missing && !missing.empty())
    diag::diag_log("visit: call audio unavailable: " + missing);
  return static_cast<CallAudioReadiness>(check.readiness);
}

std::optional<MonoBuffer> mix_to_mono(const platform::AudioBuffers& b) {
  const auto& f = b.format;
  if (!(f.format_flags & platform::kAudioFormatFlagIsFloat) || f.bits_per_channel != 32) return std::nullopt;
  std::vector<std::span<const std::byte>> filled;
  for (const auto& buffer : b.buffers)
    if (buffer.size() >= sizeof(float)) filled.push_back(buffer);
  if (filled.empty()) return std::nullopt;
  auto sample = [](std::span<const std::byte> buffer, size_t i) {
    float v;
    std::memcpy(&v, buffer.data() + i * sizeof(float), sizeof v);
    return v;
  };
  MonoBuffer out;
  if (f.format_flags & platform::kAudioFormatFlagIsNonInterleaved) {
    size_t frames = SIZE_MAX;
    for (const auto& buffer : filled) frames = std::min(frames, buffer.size() / sizeof(float));
    out.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
      float sum = 0;
      for (const auto& buffer : filled) sum += sample(buffer, i);
      out.samples[i] = sum / static_cast<float>(filled.size());
    }
  } else {
    const size_t channels = f.channels_per_frame ? f.channels_per_frame : 1;
    const size_t frames = filled[0].size() / sizeof(float) / channels;
    out.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
      float sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += sample(filled[0], i * channels + c);
      out.samples[i] = sum / static_cast<float>(channels);
    }
  }
  double rate = std::isnan(f.sample_rate) ? 0 : std::round(f.sample_rate);
  out.rate = static_cast<uint32_t>(std::clamp(rate, 0.0, 4294967295.0));
  return out;
}

bool call_audio_sink_active() {
  bool active = false;
  sink_slot().try_with([&](std::optional<SlotEntry>& s) { active = s.has_value(); });
  return active;
}

void call_audio_thread(core::Handle& app, uint64_t id) {
  auto start = std::make_shared<StartChannel>();
  auto handle = std::make_unique<CallAudioHandle>();
  StopCallback on_stopped = [&app, id](const std::string& reason) { on_call_audio_stopped(app, id, reason); };
  auto thread = platform::spawn_thread("mivo-call-audio", [&app, start, stop = handle->stop,
                                                           sink = make_call_pcm_sink(app, id), on_stopped] {
    start_call_capture(app, start, stop, sink, on_stopped);
    start->close();
  });
  if (!thread) thread_failed(thread.error());
  handle->thread = std::move(*thread);

  auto message = start->wait_until(platform::clock().now() + kStartLimit);
  if (!message) {
    // The capture thread is let go; it ends on its own once its set-up returns.
    handle->stop->store(true);
    handle->thread->detach();
    handle->thread.reset();
    message = std::unexpected(std::string("call audio did not start in time"));
  }
  if (!*message) {
    drop_call_audio_handle(std::move(handle));
    diag::diag_log("visit: call audio did not start: " + message->error());
    end_visit_system_audio(app, id);
    return;
  }
  // A start answer for a visit that has ended, or for another visit.
  if (!visit_is_live(app, id)) {
    drop_call_audio_handle(std::move(handle));
    return;
  }
  // Stored first and the run checked again: a stop in between either finds the
  // handle or is seen here, so the capture never outlives its visit. An older
  // capture is kept aside until this one is known to belong to the current visit.
  CallAudioHandle* mine = handle.get();
  auto& slot = app.state<visit::VisitState>().callAudio;
  auto older = slot.with([&](CallAudio& c) {
    CallAudio previous{c.visit_id, std::move(c.handle)};
    c.visit_id = id;
    c.handle = std::move(handle);
    return previous;
  });
  if (visit_is_live(app, id)) {
    diag::diag_log("visit: call audio on");
    drop_call_audio_handle(std::move(older.handle));
    return;
  }
  auto own = slot.with([&](CallAudio& c) {
    std::unique_ptr<CallAudioHandle> taken;
    if (c.handle.get() == mine) {
      taken = std::move(c.handle);
      c.visit_id = older.visit_id;
      c.handle = std::move(older.handle);
    }
    return taken;
  });
  drop_call_audio_handle(std::move(own));
  drop_call_audio_handle(std::move(older.handle));
}

void stop_call_audio(core::Handle& app) {
  auto handle = app.state<visit::VisitState>().callAudio.with(
      [](CallAudio& c) { return std::move(c.handle); });
  if (!handle) return;
  platform::spawn_detached("call-audio-end", [h = std::shared_ptr<CallAudioHandle>(std::move(handle))]() mutable {
    stop_call_audio_handle(*h);
    h.reset();
  });
}

void on_call_audio_stopped(core::Handle& app, uint64_t id, const std::string& reason) {
  diag::diag_log("visit: call audio stopped: " + reason);
  end_visit_system_audio(app, id);
}

}  // namespace mivo::system_audio
