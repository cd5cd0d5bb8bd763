#pragma once
// Clock: the monotonic uptime clock, the UTC wall clock and sleeping, behind one
// interface so timers can be driven by tests. SystemClock is the real one;
// ManualClock only moves when a test advances it, and wakes sleepers whose
// deadline has passed.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace mivo::platform {

using Millis = std::chrono::milliseconds;
using MonoTime = std::chrono::nanoseconds;  // since an arbitrary origin

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime now() const = 0;
  // Milliseconds since the Unix epoch, UTC.
  virtual int64_t unix_millis() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
};

class SystemClock final : public Clock {
 public:
  MonoTime now() const override;
  int64_t unix_millis() const override;
  void sleep_for(std::chrono::nanoseconds d) override;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t unix_millis_at_zero = 1767225600000);  // 2026-01-01
  MonoTime now() const override;
  int64_t unix_millis() const override;
  void sleep_for(std::chrono::nanoseconds d) override;

  void advance(std::chrono::nanoseconds d);
  // With auto-advance on, sleep_for moves the clock by its duration at once
  // instead of blocking: single-worker flows then run instantly and in order.
  void set_auto_advance(bool on);
  bool auto_advance() const;
  // Threads currently blocked in sleep_for.
  int sleepers() const;
  // Waits (real time, bounded) until at least n threads sleep; false on time-out.
  bool await_sleepers(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  MonoTime now_{0};
  int64_t epoch_ms_;
  int sleepers_ = 0;
  bool auto_advance_ = false;
};

// The process-wide clock: SystemClock unless a test installed another.
Clock& clock();
void set_clock(Clock* c);  // nullptr restores the system clock

// "2026-12-31T08:21:52.123Z"
std::string iso8601_utc(int64_t unix_millis);

}  // namespace mivo::platform
