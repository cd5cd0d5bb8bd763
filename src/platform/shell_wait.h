#pragma once
// Implementation of run_on_main_wait (included by shell.h).
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace mivo::platform {

// A one-shot reply slot shared by a waiting worker and a main-thread closure.
template <class T>
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> value;
  bool closed = false;  // the sender went away without a value
  bool abandoned = false;  // the waiter timed out

  void send(T v) {
    std::lock_guard l(mutex);
    if (abandoned) return;
    value = std::move(v);
    cv.notify_all();
  }
  void close() {
    std::lock_guard l(mutex);
    closed = true;
    cv.notify_all();
  }
  // Waits up to the time-out; none on time-out or closed channel.
  std::optional<T> wait(std::chrono::nanoseconds timeout) {
    std::unique_lock l(mutex);
    cv.wait_for(l, timeout, [&] { return value.has_value() || closed; });
    if (!value) {
      abandoned = true;
      return std::nullopt;
    }
    return std::move(value);
  }
};

template <class T>
std::expected<T, std::string> run_on_main_wait(Shell& shell, std::function<T()> f,
                                               std::chrono::milliseconds timeout,
                                               const std::string& timeout_text) {
  auto slot = std::make_shared<ReplySlot<T>>();
  struct Sender {
    std::shared_ptr<ReplySlot<T>> slot;
    std::function<T()> f;
    bool sent = false;
    ~Sender() {
      if (!sent && slot) slot->close();
    }
  };
  auto sender = std::make_shared<Sender>();
  sender->slot = slot;
  sender->f = std::move(f);
  auto handed = shell.run_on_main([sender] {
    sender->slot->send(sender->f());
    sender->sent = true;
  });
  if (!handed) return std::unexpected(handed.error());
  sender.reset();
  auto v = slot->wait(timeout);
  if (!v) return std::unexpected(timeout_text);
  return std::move(*v);
}

}  // namespace mivo::platform
