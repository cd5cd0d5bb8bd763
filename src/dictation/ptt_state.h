#pragma once
// dictation::PttState: the push-to-talk record (key state, engine session, bar
// state, target application, pending results). The dictation module fills it in;
// setup_app registers it second, after AppState.
#include "settings/settings.h"

namespace mivo::dictation {

struct PttState {
  PttState() = default;
  // A few starting values come from the loaded dictation settings.
  explicit PttState(const settings::DictationSettings&) {}
};

}  // namespace mivo::dictation
