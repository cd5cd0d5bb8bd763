#include "platform/linux/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <mutex>

#include "platform/clock_wait.h"
#include "platform/shared_library.h"

namespace mivo::platform::linux_backend {

namespace {

constexpr uint32_t kRate = 48000;
// How long a readiness check waits for the server at most.
constexpr auto kCheckLimit = std::chrono::seconds(2);
// Fragments of 20 ms: buffers come often enough for 100 ms chunks.
constexpr pa_usec_t kFragmentUsec = 20000;

const char* kNoAnswer = "no answer from the sound server";
const char* kNoDefault = "the sound server has no default output";
const char* kNoMonitor = "the default output has no monitor to record from";

#define MIVO_PULSE_CALLS(X) \
  X(pa_channel_map_init_mono) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_errno) \
  X(pa_context_get_server_info) X(pa_context_get_sink_info_by_name) X(pa_context_get_state) \
  X(pa_context_new) X(pa_context_set_state_callback) X(pa_context_unref) X(pa_operation_unref) \
  X(pa_stream_connect_record) X(pa_stream_disconnect) X(pa_stream_drop) X(pa_stream_get_context) \
  X(pa_stream_get_sample_spec) X(pa_stream_get_state) X(pa_stream_new) X(pa_stream_peek) \
  X(pa_stream_readable_size) X(pa_stream_set_read_callback) X(pa_stream_set_state_callback) \
  X(pa_stream_unref) X(pa_strerror) X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_get_api) \
  X(pa_threaded_mainloop_lock) X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_set_name) \
  X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_unlock) \
  X(pa_usec_to_bytes)

// libpulse and its codecs load with the first call audio check or recording.
MIVO_LIBRARY_CALLS(PulseCalls, pulse_calls, MIVO_PULSE_LIBRARY, MIVO_PULSE_CALLS)

// Only reached once pulse_calls() has loaded: a connection opens after it.
const PulseCalls& pa() { return *pulse_calls(); }

std::string no_server(int error) {
  return std::string("no PulseAudio or PipeWire sound server answers (") + pa().pa_strerror(error) + ")";
}

// One connection to the sound server on its own threaded main loop. Every
// libpulse call runs under the loop's lock; callbacks (on the loop's thread)
// only note what happened under `mutex` and wake the waiter, who never holds the
// loop's lock while waiting.
class Connection {
 public:
  ~Connection() {
    if (loop_) {
      pa().pa_threaded_mainloop_lock(loop_);
      if (stream_) {
        pa().pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa().pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa().pa_stream_disconnect(stream_);
        pa().pa_stream_unref(stream_);
      }
      if (ctx_) {
        pa().pa_context_set_state_callback(ctx_, nullptr, nullptr);
        pa().pa_context_disconnect(ctx_);
        pa().pa_context_unref(ctx_);
      }
      pa().pa_threaded_mainloop_unlock(loop_);
      pa().pa_threaded_mainloop_stop(loop_);
      pa().pa_threaded_mainloop_free(loop_);
    }
  }

  // Connects and reads the default sink's monitor source.
  std::expected<std::string, std::string> open_monitor(const char* thread_name, MonoTime deadline) {
    if (const auto& loaded = pulse_calls(); !loaded)
      return std::unexpected("no PulseAudio or PipeWire sound server answers (" + loaded.error() + ")");
    loop_ = pa().pa_threaded_mainloop_new();
    if (!loop_) return std::unexpected(std::string("no sound server main loop"));
    pa().pa_threaded_mainloop_set_name(loop_, thread_name);
    pa().pa_threaded_mainloop_lock(loop_);
    ctx_ = pa().pa_context_new(pa().pa_threaded_mainloop_get_api(loop_), "MIVO Desktop");
    if (!ctx_) {
      pa().pa_threaded_mainloop_unlock(loop_);
      return std::unexpected(std::string("no sound server context"));
    }
    pa().pa_context_set_state_callback(ctx_, &Connection::on_context_state, this);
    if (pa().pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      int e = pa().pa_context_errno(ctx_);
      pa().pa_threaded_mainloop_unlock(loop_);
      return std::unexpected(no_server(e));
    }
    if (pa().pa_threaded_mainloop_start(loop_) < 0) {
      pa().pa_threaded_mainloop_unlock(loop_);
      return std::unexpected(std::string("no sound server main loop"));
    }
    pa().pa_threaded_mainloop_unlock(loop_);

    if (!wait(deadline, [&] {
          return context_state_ == PA_CONTEXT_READY || context_state_ == PA_CONTEXT_FAILED ||
                 context_state_ == PA_CONTEXT_TERMINATED;
        }))
      return std::unexpected(std::string(kNoAnswer));
    if (context_state() != PA_CONTEXT_READY) return std::unexpected(no_server(context_errno()));

    locked([&] {
      if (auto* o = pa().pa_context_get_server_info(ctx_, &Connection::on_server_info, this)) pa().pa_operation_unref(o);
    });
    if (!wait(deadline, [&] { return answered_ || !PA_CONTEXT_IS_GOOD(context_state_); }))
      return std::unexpected(std::string(kNoAnswer));
    std::string sink;
    {
      std::lock_guard l(mutex_);
      if (!answered_) return std::unexpected(no_server(PA_ERR_CONNECTIONTERMINATED));
      sink = answer_;
      answered_ = false;
      answer_.clear();
    }
    if (sink.empty()) return std::unexpected(std::string(kNoDefault));

    locked([&] {
      if (auto* o = pa().pa_context_get_sink_info_by_name(ctx_, sink.c_str(), &Connection::on_sink_info, this))
        pa().pa_operation_unref(o);
    });
    if (!wait(deadline, [&] { return answered_ || !PA_CONTEXT_IS_GOOD(context_state_); }))
      return std::unexpected(std::string(kNoAnswer));
    std::lock_guard l(mutex_);
    if (!answered_ || answer_.empty()) return std::unexpected(std::string(kNoMonitor));
    return answer_;
  }

  // Connects a mono float record stream to source; output gets every buffer.
  std::expected<void, std::string> record(const std::string& source, CallAudioOutput output, MonoTime deadline) {
    output_ = std::move(output);
    std::string error;
    locked([&] {
      pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
      pa_channel_map map;
      pa().pa_channel_map_init_mono(&map);
      stream_ = pa().pa_stream_new(ctx_, "MIVO Desktop call audio", &spec, &map);
      if (!stream_) {
        error = std::string("no record stream (") + pa().pa_strerror(pa().pa_context_errno(ctx_)) + ")";
        return;
      }
      pa().pa_stream_set_state_callback(stream_, &Connection::on_stream_state, this);
      pa().pa_stream_set_read_callback(stream_, &Connection::on_read, this);
      pa_buffer_attr attr;
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
      attr.fragsize = static_cast<uint32_t>(pa().pa_usec_to_bytes(kFragmentUsec, &spec));
      if (pa().pa_stream_connect_record(stream_, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        error = std::string("the record stream did not connect (") + pa().pa_strerror(pa().pa_context_errno(ctx_)) + ")";
    });
    if (!error.empty()) return std::unexpected(error);
    if (!wait(deadline, [&] { return stream_state_ != PA_STREAM_CREATING && stream_state_ != PA_STREAM_UNCONNECTED; }))
      return std::unexpected(std::string(kNoAnswer));
    std::lock_guard l(mutex_);
    if (stream_state_ != PA_STREAM_READY)
      return std::unexpected(std::string("the record stream failed (") + pa().pa_strerror(stream_errno_) + ")");
    running_ = true;
    return {};
  }

  void stop(MonoTime deadline) {
    {
      std::lock_guard l(mutex_);
      running_ = false;
    }
    locked([&] {
      if (stream_) pa().pa_stream_disconnect(stream_);
    });
    wait(deadline, [&] { return stream_state_ == PA_STREAM_TERMINATED || stream_state_ == PA_STREAM_FAILED; });
  }

 private:
  template <class F>
  void locked(F&& f) {
    pa().pa_threaded_mainloop_lock(loop_);
    f();
    pa().pa_threaded_mainloop_unlock(loop_);
  }
  template <class P>
  bool wait(MonoTime deadline, P done) {
    std::unique_lock l(mutex_);
    return wait_until_on_clock(cv_, l, deadline, done);
  }
  pa_context_state_t context_state() {
    std::lock_guard l(mutex_);
    return context_state_;
  }
  int context_errno() {
    std::lock_guard l(mutex_);
    return context_errno_;
  }

  // Ends the stream on the system's side once: the server went away or the
  // stream failed while it ran.
  void lost(int error) {
    bool tell = false;
    {
      std::lock_guard l(mutex_);
      tell = running_;
      running_ = false;
    }
    if (tell && output_.on_stopped) output_.on_stopped(error);
  }

  static void on_context_state(pa_context* c, void* self_ptr) {
    auto* self = static_cast<Connection*>(self_ptr);
    auto state = pa().pa_context_get_state(c);
    int error = pa().pa_context_errno(c);
    {
      std::lock_guard l(self->mutex_);
      self->context_state_ = state;
      self->context_errno_ = error;
      self->cv_.notify_all();
    }
    if (!PA_CONTEXT_IS_GOOD(state)) self->lost(error);
  }
  static void on_server_info(pa_context*, const pa_server_info* info, void* self_ptr) {
    auto* self = static_cast<Connection*>(self_ptr);
    std::lock_guard l(self->mutex_);
    self->answered_ = true;
    self->answer_ = info && info->default_sink_name ? info->default_sink_name : "";
    self->cv_.notify_all();
  }
  static void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* self_ptr) {
    auto* self = static_cast<Connection*>(self_ptr);
    std::lock_guard l(self->mutex_);
    if (info && info->monitor_source_name) self->answer_ = info->monitor_source_name;
    if (eol != 0 || info) self->answered_ = true;
    self->cv_.notify_all();
  }
  static void on_stream_state(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<Connection*>(self_ptr);
    auto state = pa().pa_stream_get_state(s);
    int error = pa().pa_context_errno(pa().pa_stream_get_context(s));
    {
      std::lock_guard l(self->mutex_);
      self->stream_state_ = state;
      self->stream_errno_ = error;
      self->cv_.notify_all();
    }
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->lost(error);
  }
  static void on_read(pa_stream* s, size_t, void* self_ptr) {
    auto* self = static_cast<Connection*>(self_ptr);
    const pa_sample_spec* spec = pa().pa_stream_get_sample_spec(s);
    while (pa().pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa().pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // No data with a length is a hole in the stream: skipped.
      if (data && self->output_.on_buffers && spec) {
        AudioBuffers b;
        b.format = {static_cast<double>(spec->rate), kAudioFormatFlagIsFloat, 32, spec->channels};
        b.buffers.push_back(std::span(static_cast<const std::byte*>(data), bytes));
        self->output_.on_buffers(b);
      }
      pa().pa_stream_drop(s);
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  CallAudioOutput output_;  // set before the stream exists, then only read

  std::mutex mutex_;
  std::condition_variable cv_;
  pa_context_state_t context_state_ = PA_CONTEXT_UNCONNECTED;
  int context_errno_ = 0;
  pa_stream_state_t stream_state_ = PA_STREAM_UNCONNECTED;
  int stream_errno_ = 0;
  bool answered_ = false;
  std::string answer_;
  bool running_ = false;
};

class PulseStream final : public CallAudioStream {
 public:
  explicit PulseStream(std::unique_ptr<Connection> c) : connection_(std::move(c)) {}
  void stop(MonoTime deadline) override { connection_->stop(deadline); }

 private:
  std::unique_ptr<Connection> connection_;
};

class PulseCapture final : public AudioCapture {
 public:
  CallAudioCheck call_audio_readiness() override {
    Connection c;
    auto monitor = c.open_monitor("mivo-audio-chk", clock().now() + kCheckLimit);
    if (!monitor) return {CallAudioReadiness::Unsupported, monitor.error()};
    return {CallAudioReadiness::Ready, {}};
  }

  std::expected<std::unique_ptr<CallAudioStream>, std::string> start_call_audio(CallAudioOutput output,
                                                                               MonoTime deadline) override {
    auto c = std::make_unique<Connection>();
    auto monitor = c->open_monitor("mivo-call-queue", deadline);
    if (!monitor) return std::unexpected(monitor.error());
    if (auto r = c->record(*monitor, std::move(output), deadline); !r) return std::unexpected(r.error());
    return std::make_unique<PulseStream>(std::move(c));
  }
};

}  // namespace

AudioCapture& pulse_capture() {
  static PulseCapture capture;
  return capture;
}

}  // namespace mivo::platform::linux_backend
