#include "update/busy.h"

#include "core/handle.h"
#include "visit/visit.h"

namespace mivo::update {

// Stand-in until the dictation record carries its active flag: nothing is under way.
bool dictation_busy(core::Handle&) { return false; }
// A visit waiting for its note is not stopped by a restart: the note appears in MIVO.
bool visit_busy(core::Handle& app) { return visit::visit_under_way(app); }

}  // namespace mivo::update
