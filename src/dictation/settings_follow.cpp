/*
 * Carries settings changes into the dictation state and builds the bar window. The key state and
 * the bar state are each changed under their own lock, and a copy of the bar state is sent once
 * its lock is released.
 */
#include "dictation/settings_follow.h"

#include "app/setup.h"
#include "diag/diag.h"
#include "dictation/hud.h"
#include "dictation/ptt_state.h"

namespace mivo::dictation {

void set_toggle_mode(core::Handle& app, bool toggle) {
  app.state<PttState>().key.with([&](PttKeyState& k) { k.toggle_mode = toggle; });
}

void set_hud_kind(core::Handle& app, settings::DictationKind kind) {
  // Settings can change before the dictation record is registered.
  PttState* ptt = app.try_state<PttState>();
  if (!ptt) return;
  HudState copy = ptt->hud.with([&](HudState& h) {
    h.kind = std::string(settings::dictation_kind_name(kind));
    return clone_hud_state(h);
  });
  emit_hud_state(app, copy);
}

// A failed build is only logged; the caller isn't told.
void build_ptt_hud(core::Handle& app) {
  auto made = app.shell().create_window(hud_window_options());
  if (made)
    diag::diag_log("startup: dictation HUD built (+" + std::to_string(app::ms_since_start()) + " ms)");
  else
    diag::diag_log("could not build the dictation HUD: " + made.error());
}

}  // namespace mivo::dictation
