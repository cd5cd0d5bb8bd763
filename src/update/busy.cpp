#include "update/busy.h"

#include "core/handle.h"
#include "dictation/ptt_state.h"
#include "visit/visit.h"

namespace mivo::update {

// A dictation is under way from its start until its result or error: the key
// state is recording or finishing.
bool dictation_busy(core::Handle& app) {
  auto* ptt = app.try_state<dictation::PttState>();  // none before set-up registers it
  return ptt && ptt->key.with([](const dictation::PttKeyState& k) { return k.state != dictation::kKeyIdle; });
}
// A visit waiting for its note is not stopped by a restart: the note appears in MIVO.
bool visit_busy(core::Handle& app) { return visit::visit_under_way(app); }

}  // namespace mivo::update
