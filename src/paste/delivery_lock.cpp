#include "paste/delivery_lock.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace mivo::paste {

namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable cv;
  uint64_t next = 0;     // the number the next ticket gets
  uint64_t serving = 0;  // the ticket whose turn it is
  std::set<uint64_t> given_up;  // later tickets done before their turn came
};

Queue& queue() {
  static Queue q;
  return q;
}

// Under the queue's lock: the turn passes to the next ticket still waiting.
void pass_locked(Queue& q, uint64_t number) {
  if (number != q.serving) {
    q.given_up.insert(number);
    return;
  }
  ++q.serving;
  while (q.given_up.erase(q.serving)) ++q.serving;
  q.cv.notify_all();
}

}  // namespace

DeliveryTicket::DeliveryTicket() {
  Queue& q = queue();
  std::lock_guard l(q.mutex);
  number_ = q.next++;
}

DeliveryTicket::DeliveryTicket(DeliveryTicket&& other) noexcept : number_(other.number_), live_(other.live_) {
  other.live_ = false;
}

DeliveryTicket::~DeliveryTicket() {
  if (!live_) return;
  Queue& q = queue();
  std::lock_guard l(q.mutex);
  pass_locked(q, number_);
}

DeliveryTurn::DeliveryTurn(DeliveryTicket ticket) : number_(ticket.number_) {
  ticket.live_ = false;
  Queue& q = queue();
  std::unique_lock l(q.mutex);
  q.cv.wait(l, [&] { return q.serving == number_; });
}

DeliveryTurn::~DeliveryTurn() {
  Queue& q = queue();
  std::lock_guard l(q.mutex);
  pass_locked(q, number_);
}

}  // namespace mivo::paste
