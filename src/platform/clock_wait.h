#pragma once
// Waiting on a condition variable until a deadline of the process clock. With
// the system clock that is one wait; a test's manual clock moves only when the
// test moves it (or, auto-advancing, when someone sleeps), so the wait goes in
// short real slices and reads the clock each time.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace mivo::platform {

// True when done() holds (checked under the lock), false when the deadline came first.
template <class Pred>
bool wait_until_on_clock(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, MonoTime deadline,
                         Pred done) {
  auto& clock = platform::clock();
  auto* manual = dynamic_cast<ManualClock*>(&clock);
  if (!manual) {
    auto left = deadline - clock.now();
    if (left > std::chrono::nanoseconds::zero()) cv.wait_for(lock, left, done);
    return done();
  }
  constexpr auto kSlice = std::chrono::milliseconds(10);
  // Auto-advancing, the clock jumps to the deadline only once the other side had
  // this long in real time to answer: a loaded machine can stall a thread far
  // beyond one slice, and a jump then would be a time-out nobody asked for.
  constexpr auto kGrace = std::chrono::milliseconds(1000);
  auto jump_at = std::chrono::steady_clock::now() + kGrace;
  while (!done()) {
    if (clock.now() >= deadline) return false;
    if (cv.wait_for(lock, kSlice, done)) break;
    if (manual->auto_advance() && std::chrono::steady_clock::now() >= jump_at) {
      auto left = deadline - clock.now();
      lock.unlock();
      if (left > std::chrono::nanoseconds::zero()) clock.sleep_for(left);
      lock.lock();
      jump_at = std::chrono::steady_clock::now() + kGrace;
    }
  }
  return true;
}

}  // namespace mivo::platform
