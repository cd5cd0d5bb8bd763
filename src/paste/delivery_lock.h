#pragma once
// One delivery at a time, process-wide: every worker that saves, writes, pastes
// and restores the clipboard (the note paste, report and macro delivery, the
// voice edit's replace, word for word and macro undo, the visit note) holds a
// turn for that whole span, so two deliveries never paste each other's text or restore over
// each other. Turns come in ticket order: a ticket is drawn where the request
// arrives (without waiting, so the main thread may draw one) and its worker
// waits for its turn. Only workers wait; the main thread never does.
#include <cstdint>

namespace mivo::paste {

// A place in the queue. Dropped without a turn, it gives its place up.
class DeliveryTicket {
 public:
  DeliveryTicket();
  DeliveryTicket(DeliveryTicket&& other) noexcept;
  DeliveryTicket& operator=(DeliveryTicket&&) = delete;
  DeliveryTicket(const DeliveryTicket&) = delete;
  ~DeliveryTicket();
  uint64_t number() const { return number_; }

 private:
  friend class DeliveryTurn;
  uint64_t number_;
  bool live_ = true;
};

// Waits until every earlier ticket is done, then holds the turn until it ends.
class DeliveryTurn {
 public:
  explicit DeliveryTurn(DeliveryTicket ticket);
  DeliveryTurn(const DeliveryTurn&) = delete;
  ~DeliveryTurn();

 private:
  uint64_t number_;
};

}  // namespace mivo::paste
