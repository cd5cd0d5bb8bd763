#pragma once
// The push-to-talk key watch as settings changes reach it.
#include "core/handle.h"

namespace mivo::shortcuts {

// Registers the push-to-talk key and the dictation box key again.
void register_ptt_key(core::Handle& app);

}  // namespace mivo::shortcuts
