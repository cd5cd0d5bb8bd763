#include "update/busy.h"

#include "core/handle.h"

namespace mivo::update {

// Stand-ins until the dictation and visit records carry their active flag and
// visit status: nothing is under way.
bool dictation_busy(core::Handle&) { return false; }
bool visit_busy(core::Handle&) { return false; }

}  // namespace mivo::update
