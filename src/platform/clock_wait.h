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
  while (!done()) {
    if (clock.now() >= deadline) return false;
    if (cv.wait_for(lock, kSlice, done)) break;
    if (manual->auto_advance()) {
      auto left = deadline - clock.now();
      lock.unlock();
      if (left > std::chrono::nanoseconds::zero()) clock.sleep_for(left);
      lock.lock();
    }
  }
  return true;
}

}  // namespace mivo::platform
