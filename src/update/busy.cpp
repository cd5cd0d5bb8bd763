#include "update/busy.h"

#include "core/handle.h"
#include "dictation/ptt_state.h"

namespace mivo::update {

// A dictation is under way from its start until its result or error: the key
// state is recording or finishing.
bool dictation_busy(core::Handle& app) {
  return app.state<dictation::PttState>().key.with([](const dictation::PttKeyState& k) {
    return k.state != dictation::kKeyIdle;
  });
}
// Stand-in until the visit record carries its status: nothing is under way.
bool visit_busy(core::Handle&) { return false; }

}  // namespace mivo::update
