#pragma once
// The dictation guide's native side: the key watch's permission callback. It
// refreshes the pages and the menu, and tells the clinician once per loss that
// the push-to-talk key cannot be heard (a "key-off" notice on the bar and a
// status), or that it works again.
#include <cstdint>

#include "core/handle.h"

namespace mivo::dictation {

inline constexpr const char* kGuideWindow = "dictation-guide";

// facts: Accessibility bit 0, Input Monitoring bit 8, the key tap running bit 16.
// Runs on the key watch's thread.
void update_dictation_guide(core::Handle& app, uint32_t facts);

}  // namespace mivo::dictation
