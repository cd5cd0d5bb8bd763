/*
 * Supplies real and hand-driven time behind one interface, and formats wall time as text. The
 * manual clock keeps its time, sleeper count and mode under one mutex, and a single condition
 * variable serves both the sleepers and whoever waits for them to fall asleep. Code reaches the
 * installed clock through one atomic pointer.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace mivo::platform {

MonoTime SystemClock::now() const {
  return std::chrono::duration_cast<MonoTime>(std::chrono::steady_clock::now().time_since_epoch());
}
int64_t SystemClock::unix_millis() const {
  return std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch()).count();
}
void SystemClock::sleep_for(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }

ManualClock::ManualClock(int64_t unix_millis_at_zero) : epoch_ms_(unix_millis_at_zero) {}

MonoTime ManualClock::now() const {
  std::lock_guard l(mutex_);
  return now_;
}
int64_t ManualClock::unix_millis() const {
  std::lock_guard l(mutex_);
  // Wall time follows the manual monotonic time: with a start of 1000 ms and 2.5 s advanced, this
  // gives 3500.
  return epoch_ms_ + std::chrono::duration_cast<Millis>(now_).count();
}
void ManualClock::set_auto_advance(bool on) {
  std::lock_guard l(mutex_);
  auto_advance_ = on;
}
bool ManualClock::auto_advance() const {
  std::lock_guard l(mutex_);
  return auto_advance_;
}
void ManualClock::sleep_for(std::chrono::nanoseconds d) {
  std::unique_lock l(mutex_);
  if (auto_advance_) {
    now_ += d;
    cv_.notify_all();
    return;
  }
  const MonoTime deadline = now_ + d;
  // Counted and announced before blocking, so a test can wait for the sleeper first and advance
  // afterwards; an advance made earlier would not count towards this deadline.
  ++sleepers_;
  cv_.notify_all();
  cv_.wait(l, [&] { return now_ >= deadline; });
  --sleepers_;
  cv_.notify_all();
}
// Returns without waiting for woken threads, so the sleeper count may drop a little later.
void ManualClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard l(mutex_);
  now_ += d;
  cv_.notify_all();
}
int ManualClock::sleepers() const {
  std::lock_guard l(mutex_);
  return sleepers_;
}
bool ManualClock::await_sleepers(int n, std::chrono::milliseconds limit) const {
  std::unique_lock l(mutex_);
  return cv_.wait_for(l, limit, [&] { return sleepers_ >= n; });
}

namespace {
SystemClock system_clock_instance;
// Not owned: an installed clock must outlive its use. Null selects the system clock.
std::atomic<Clock*> current_clock{nullptr};
}  // namespace

Clock& clock() {
  Clock* c = current_clock.load();
  return c ? *c : system_clock_instance;
}
void set_clock(Clock* c) { current_clock.store(c); }

std::string iso8601_utc(int64_t unix_millis) {
  // Rounds down before 1970 too, keeping the milliseconds within 0 to 999: -1 gives second -1 and
  // 999 ms, whereas plain division would give second 0 and -1 ms.
  int64_t secs = unix_millis >= 0 ? unix_millis / 1000 : (unix_millis - 999) / 1000;
  int ms = static_cast<int>(unix_millis - secs * 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

}  // namespace mivo::platform
