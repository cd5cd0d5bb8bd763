#include "dictation/settings_follow.h"

#include "dictation/ptt_state.h"

namespace mivo::dictation {

void set_toggle_mode(core::Handle& app, bool toggle) {
  app.state<PttState>().key.with([&](PttKeyState& k) { k.toggle_mode = toggle; });
}

// First bodies: the bar state and the bar window replace them; until then a
// settings change has nothing here to update.
void set_hud_kind(core::Handle&, settings::DictationKind) {}
void build_ptt_hud(core::Handle&) {}

}  // namespace mivo::dictation
