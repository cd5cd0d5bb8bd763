#include "core/pending_replies.h"

#include <algorithm>

#include "platform/clock.h"

namespace mivo::core {

void ReplySlot::send(BridgeOutcome outcome) {
  std::lock_guard l(mutex_);
  if (value_ || closed_) return;
  value_ = std::move(outcome);
  cv_.notify_all();
}

void ReplySlot::close() {
  std::lock_guard l(mutex_);
  closed_ = true;
  cv_.notify_all();
}

std::optional<BridgeOutcome> ReplySlot::wait_until(std::chrono::nanoseconds deadline) {
  auto& clock = platform::clock();
  auto* manual = dynamic_cast<platform::ManualClock*>(&clock);
  std::unique_lock l(mutex_);
  auto done = [&] { return value_.has_value() || closed_; };
  if (!manual) {
    // The process clock runs with real time: one wait to the deadline.
    auto left = deadline - clock.now();
    if (left > std::chrono::nanoseconds::zero()) cv_.wait_for(l, left, done);
  } else {
    // A test's clock: it moves only when the test moves it (or, auto-advancing,
    // when someone sleeps), so wait in short real slices and read it each time.
    constexpr auto kSlice = std::chrono::milliseconds(10);
    while (!done()) {
      auto now = clock.now();
      if (now >= deadline) break;
      if (cv_.wait_for(l, kSlice, done)) break;
      if (manual->auto_advance()) {
        auto left = deadline - clock.now();
        l.unlock();
        if (left > std::chrono::nanoseconds::zero()) clock.sleep_for(left);
        l.lock();
      }
    }
  }
  if (!value_) {
    closed_ = true;  // a later send finds nobody waiting
    return std::nullopt;
  }
  return std::move(value_);
}

}  // namespace mivo::core
