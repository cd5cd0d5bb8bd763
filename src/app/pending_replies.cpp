#include "app/pending_replies.h"

#include <algorithm>

#include "platform/clock.h"

namespace mivo::app {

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
  // The deadline is on the process clock, which tests replace with a manual one;
  // waiting in short real slices lets a moved clock end the wait promptly.
  constexpr auto kSlice = std::chrono::milliseconds(25);
  std::unique_lock l(mutex_);
  while (!value_ && !closed_) {
    auto now = platform::clock().now();
    if (now >= deadline) break;
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    cv_.wait_for(l, std::min<std::chrono::nanoseconds>(left, kSlice));
  }
  if (!value_) {
    closed_ = true;  // a later send finds nobody waiting
    return std::nullopt;
  }
  return std::move(value_);
}

}  // namespace mivo::app
