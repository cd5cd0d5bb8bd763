#pragma once
// Text delivery into the front application: pasteboard, Command-V, a check through
// Accessibility that the text arrived, and a record of where it went so a later
// action can replace it. Anything that does not paste leaves the text on the
// clipboard with a reason. deliver_note is the visit note's worker built on it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/handle.h"
#include "paste/delivery_lock.h"
#include "platform/desktop.h"

namespace mivo::paste {

enum class CopyReason : uint8_t {
  FocusChanged = 0,
  NoPermission = 1,
  CannotReplace = 2,
  KeysHeld = 3,
  PasteFailed = 4,
  NotPasted = 5,
};

struct Pasted {
  bool replaceable = false;
};
struct Replaced {};
struct Copied {
  CopyReason reason{};
};
using PasteOutcome = std::variant<Pasted, Replaced, Copied>;

struct PasteInsertion {
  std::string text;
  platform::AxElement element;
  int64_t start = 0;   // UTF-16 units
  int64_t length = 0;  // UTF-16 units of text
  platform::Pid pid = 0;
};

struct PasteResult {
  PasteOutcome outcome;
  std::optional<PasteInsertion> insertion;
};

const char* copy_reason_name(CopyReason r);
// "Pasted { replaceable: true }", "Replaced", "Copied(KeysHeld)".
std::string format_paste_outcome(const PasteOutcome& o);

// Polls the held modifiers every 15 ms; false after 2.5 s.
bool wait_keys_released(platform::Desktop& d);
// 255 pasted, 3 keys held, 4 paste failed.
uint8_t paste_via_pasteboard(core::Handle& app, const std::string& text, uint64_t restore_delay_ms);
PasteOutcome copy_only(platform::Desktop& d, const std::string& text, CopyReason reason);
PasteResult paste_into_app(core::Handle& app, platform::Pid target, const std::string& text,
                           const std::optional<PasteInsertion>& last, uint64_t restore_delay_ms);

// The visit note's delivery, run on a worker of its own: brings the target back
// when this application is in front, pastes, logs the outcome and tells it on
// the dictation bar ("Pasted into {}" or "Note copied"). The ticket is drawn
// where the request arrived; bringing back and pasting wait for its turn.
void deliver_note(core::Handle& app, const std::string& text, std::optional<platform::Pid> target,
                  DeliveryTicket ticket);

}  // namespace mivo::paste
