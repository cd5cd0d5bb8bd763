#pragma once
// PendingReplies: the requests of one page bridge waiting for the page engine's
// reply, by id, each with a one-shot reply slot, and the counter the ids come
// from. Kept in emr::EmrState and assist::AssistState; used by app/page_bridge.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/locked.h"

namespace mivo::core {

// What a reply carries: the result, or the engine's error text.
using BridgeOutcome = std::expected<platform::Json, std::string>;

// One-shot channel between a waiting request and the reply router. The first
// send wins; a slot closed without a value means the sender went away.
class ReplySlot {
 public:
  void send(BridgeOutcome outcome);
  void close();
  // Waits until a value arrives, the slot is closed, or the process clock reaches
  // the deadline; none unless a value arrived.
  std::optional<BridgeOutcome> wait_until(std::chrono::nanoseconds deadline);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<BridgeOutcome> value_;
  bool closed_ = false;
};

struct PendingReplies {
  std::atomic<uint64_t> next_id{0};
  platform::Locked<std::map<uint64_t, std::shared_ptr<ReplySlot>>> waiting;
};

}  // namespace mivo::core
