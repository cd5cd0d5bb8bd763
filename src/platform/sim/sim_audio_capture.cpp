/*
 * Stands in for the system's call audio capture, so a test decides how starts and stops answer and
 * when sound arrives. start_call_audio wraps the caller's output in a Stream that both the
 * returned handle and the streams_ list keep. deliver and system_stop find it by its index and
 * call the output on the test's own thread. mutex_ guards the script and the counters, while each
 * stream's queue guards its output, and the two are never held together. Destroying the handle,
 * not stop, is what ends a stream.
 */
#include "platform/sim/sim_audio_capture.h"

#include <cstring>

#include "platform/clock_wait.h"

namespace mivo::platform::sim {

namespace {

// The major version of a product version text: the part before the first ".",
// an unsigned 32-bit decimal with an optional leading "+".
std::optional<uint32_t> major_version(const std::optional<std::string>& product) {
  if (!product) return std::nullopt;
  // Read into a zeroed 32-byte buffer and taken up to its terminating zero.
  char buffer[32] = {};
  // At most 31 bytes are copied, so the last byte stays zero and the text has an end even when the
  // version is longer.
  std::memcpy(buffer, product->data(), std::min(product->size(), sizeof buffer - 1));
  std::string text(buffer);
  const char* space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(space) - first + 1);
  std::string head = text.substr(0, text.find('.'));
  // "+13.1" gives the head "+13" and then 13; a second sign would fail the digit test below.
  if (!head.empty() && head[0] == '+') head.erase(0, 1);
  if (head.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : head) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value from wrapping, since it is at most ten times
    // UINT32_MAX plus nine here.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

// Shared by the handle and the owner's list, so a delivery after the handle is gone finds alive
// false and not freed memory.
struct SimAudioCapture::Stream {
  std::mutex queue;  // the serial queue: one output call at a time
  CallAudioOutput output;
  bool alive = true;  // guarded by queue
};

class SimAudioCapture::StreamHandle final : public CallAudioStream {
 public:
  StreamHandle(SimAudioCapture& owner, std::shared_ptr<Stream> stream) : owner_(owner), stream_(std::move(stream)) {}
  ~StreamHandle() override {
    {
      // Waits for a running callback to end; after this block no callback starts. A callback must
      // therefore not destroy its own handle, as it runs with this lock held.
      std::lock_guard q(stream_->queue);
      stream_->alive = false;
      stream_->output = {};
    }
    std::lock_guard l(owner_.mutex_);
    // Wakes await_live_below early, now that this stream no longer counts.
    owner_.cv_.notify_all();
  }
  // Only counts the request and, when stops are held, waits for release_stops or the deadline. The
  // stream stays alive until its handle is destroyed.
  void stop(MonoTime deadline) override {
    std::unique_lock l(owner_.mutex_);
    ++owner_.stops_;
    if (!owner_.hold_stops_) return;
    ++owner_.held_stops_;
    owner_.cv_.notify_all();
    wait_until_on_clock(owner_.cv_, l, deadline, [&] { return owner_.stops_released_; });
    --owner_.held_stops_;
  }

 private:
  SimAudioCapture& owner_;
  std::shared_ptr<Stream> stream_;
};

SimAudioCapture::SimAudioCapture(std::function<bool()> permission) : permission_(std::move(permission)) {}
SimAudioCapture::~SimAudioCapture() = default;

CallAudioCheck SimAudioCapture::call_audio_readiness() {
  std::optional<std::string> version;
  {
    std::lock_guard l(mutex_);
    if (unsupported_) return {CallAudioReadiness::Unsupported, *unsupported_};
    version = version_;
  }
  // An unreadable version counts as too old: "14.4" gives 14 and passes, "12.7" and none do not.
  auto major = major_version(version);
  if (!major || *major < 13) return {CallAudioReadiness::OldMacos, {}};
  // permission_ is called without mutex_, because it is the caller's code and may take locks of
  // its own.
  return {permission_() ? CallAudioReadiness::Ready : CallAudioReadiness::Permission, {}};
}

std::expected<std::unique_ptr<CallAudioStream>, std::string> SimAudioCapture::start_call_audio(CallAudioOutput output,
                                                                                              MonoTime deadline) {
  std::unique_lock l(mutex_);
  // Counted before the mode is looked at, so starts that fail or get no answer count too.
  ++starts_;
  cv_.notify_all();
  switch (mode_) {
    case StartMode::Fail:
      return std::unexpected(error_);
    case StartMode::NoAnswer:
      // The condition is never true, so notifications cannot end this wait and only the deadline
      // does.
      wait_until_on_clock(cv_, l, deadline, [] { return false; });
      return std::unexpected(std::string("no answer from ScreenCaptureKit"));
    case StartMode::Hold:
      ++held_starts_;
      cv_.notify_all();
      cv_.wait(l, [&] { return start_released_; });
      --held_starts_;
      // The release stays in force until the last held start has left: with two waiting, the first
      // leaves it true and the second clears it. A release given while none waits lets the next
      // held start through at once.
      start_released_ = held_starts_ > 0;
      break;
    case StartMode::Started:
      break;
  }
  auto stream = std::make_shared<Stream>();
  stream->output = std::move(output);
  // Entries are not removed, so an index keeps meaning the same stream after others have ended.
  streams_.push_back(stream);
  cv_.notify_all();
  return std::make_unique<StreamHandle>(*this, stream);
}

void SimAudioCapture::set_product_version(std::optional<std::string> version) {
  std::lock_guard l(mutex_);
  version_ = std::move(version);
}
void SimAudioCapture::set_unsupported(std::optional<std::string> missing) {
  std::lock_guard l(mutex_);
  unsupported_ = std::move(missing);
}
void SimAudioCapture::set_start(StartMode mode, std::string error) {
  std::lock_guard l(mutex_);
  mode_ = mode;
  error_ = std::move(error);
}
void SimAudioCapture::release_start() {
  std::lock_guard l(mutex_);
  start_released_ = true;
  cv_.notify_all();
}
void SimAudioCapture::hold_stops(bool hold) {
  std::lock_guard l(mutex_);
  hold_stops_ = hold;
  // Forgets an earlier release, which would otherwise let the next held stop through at once.
  stops_released_ = false;
}
void SimAudioCapture::release_stops() {
  std::lock_guard l(mutex_);
  stops_released_ = true;
  cv_.notify_all();
}

std::shared_ptr<SimAudioCapture::Stream> SimAudioCapture::stream_at(size_t i) const {
  std::lock_guard l(mutex_);
  return i < streams_.size() ? streams_[i] : nullptr;
}

bool SimAudioCapture::deliver(size_t i, const AudioBuffers& buffers) {
  auto s = stream_at(i);
  if (!s) return false;
  // The callback runs under the stream's queue but not under mutex_, so it may read the counters,
  // yet must not deliver to its own stream.
  std::lock_guard q(s->queue);
  if (!s->alive || !s->output.on_buffers) return false;
  s->output.on_buffers(buffers);
  return true;
}

bool SimAudioCapture::deliver_mono(size_t i, const std::vector<float>& samples, double rate) {
  AudioBuffers b;
  b.format = {rate, kAudioFormatFlagIsFloat, 32, 1};
  b.buffers.push_back(std::as_bytes(std::span(samples)));
  return deliver(i, b);
}

bool SimAudioCapture::system_stop(size_t i, std::optional<int64_t> code) {
  auto s = stream_at(i);
  if (!s) return false;
  std::lock_guard q(s->queue);
  if (!s->alive || !s->output.on_stopped) return false;
  s->output.on_stopped(code);
  return true;
}

size_t SimAudioCapture::starts() const {
  std::lock_guard l(mutex_);
  return starts_;
}
size_t SimAudioCapture::streams() const {
  std::lock_guard l(mutex_);
  return streams_.size();
}
size_t SimAudioCapture::live_streams() const {
  // The list is copied first, so that mutex_ is free while waiting for a queue whose callback may
  // need it.
  std::vector<std::shared_ptr<Stream>> all;
  {
    std::lock_guard l(mutex_);
    all = streams_;
  }
  size_t n = 0;
  for (auto& s : all) {
    std::lock_guard q(s->queue);
    n += s->alive;
  }
  return n;
}
size_t SimAudioCapture::stops_asked() const {
  std::lock_guard l(mutex_);
  return stops_;
}

bool SimAudioCapture::await_streams(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock l(mutex_);
  return cv_.wait_for(l, limit, [&] { return streams_.size() >= n; });
}
bool SimAudioCapture::await_live_below(size_t n, std::chrono::milliseconds limit) const {
  auto until = std::chrono::steady_clock::now() + limit;
  while (live_streams() >= n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::unique_lock l(mutex_);
    // alive is not guarded by mutex_, so a wake-up can slip in between the count and this wait;
    // the 5 ms cap makes sure the count is taken again.
    cv_.wait_for(l, std::chrono::milliseconds(5));
  }
  return true;
}
bool SimAudioCapture::await_held_start(std::chrono::milliseconds limit) const {
  std::unique_lock l(mutex_);
  return cv_.wait_for(l, limit, [&] { return held_starts_ > 0; });
}
bool SimAudioCapture::await_held_stop(std::chrono::milliseconds limit) const {
  std::unique_lock l(mutex_);
  return cv_.wait_for(l, limit, [&] { return held_stops_ > 0; });
}

}  // namespace mivo::platform::sim
