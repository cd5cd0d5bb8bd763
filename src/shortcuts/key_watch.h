#pragma once
// The push-to-talk key watch as settings changes reach it.
#include "app/handle.h"

namespace mivo::shortcuts {

// Registers the push-to-talk key and the dictation box key again.
void register_ptt_key(app::Handle& app);

}  // namespace mivo::shortcuts
