#pragma once
// Send to EMR as the rest of the application starts it: the send itself, the
// approved window per account and the review card's choose step.
#include <optional>

#include "core/handle.h"
#include "platform/desktop.h"
#include "settings/settings.h"

namespace mivo::emr {

// front: the other application captured in front when the action started.
void send_to_emr(core::Handle& app, std::optional<platform::Pid> front);
// Replaces the signed-in account's approval (none: forgets it) through apply_settings.
void store_emr_approval(core::Handle& app, std::optional<settings::EmrApproval> approval);
void show_choose_window_card(core::Handle& app);

}  // namespace mivo::emr
