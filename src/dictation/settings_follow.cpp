#include "dictation/settings_follow.h"

namespace mivo::dictation {

// First bodies: the key state machine, the bar state and the bar window replace
// them; until then a settings change has nothing here to update.
void set_toggle_mode(core::Handle&, bool) {}
void set_hud_kind(core::Handle&, settings::DictationKind) {}
std::expected<void, std::string> start_ptt_key_events(core::Handle&) { return {}; }
void build_ptt_hud(core::Handle&) {}

}  // namespace mivo::dictation
