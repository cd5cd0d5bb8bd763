#include "core/pending_replies.h"

#include <algorithm>

#include "platform/clock_wait.h"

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
  std::unique_lock l(mutex_);
  platform::wait_until_on_clock(cv_, l, deadline, [&] { return value_.has_value() || closed_; });
  if (!value_) {
    closed_ = true;  // a later send finds nobody waiting
    return std::nullopt;
  }
  return std::move(value_);
}

}  // namespace mivo::core
