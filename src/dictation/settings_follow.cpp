#include "dictation/settings_follow.h"

namespace mivo::dictation {

// First bodies: the key state machine, the bar state and the bar window replace
// them; until then a settings change has nothing here to update.
void set_toggle_mode(app::Handle&, bool) {}
void set_hud_kind(app::Handle&, settings::DictationKind) {}
std::expected<void, std::string> start_ptt_key_events(app::Handle&) { return {}; }
void build_ptt_hud(app::Handle&) {}

}  // namespace mivo::dictation
