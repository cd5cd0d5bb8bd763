#include "shortcuts/key_watch.h"

namespace mivo::shortcuts {

// First body: the key tap and the chord registration replace it.
void register_ptt_key(core::Handle&) {}

}  // namespace mivo::shortcuts
