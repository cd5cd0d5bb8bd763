#pragma once
// The page commands of the two cards: the review card's buttons (emr_action),
// the card reads (get_emr_state, get_assist_state) and the flow values the web
// app hands over (receive_assist_values).
#include <expected>
#include <optional>
#include <string>

#include "core/handle.h"
#include "platform/json.h"

namespace mivo::app {

// From "emr-review" only (the caller checked the window); never fails.
void emr_action(core::Handle& app, const std::string& action, const std::optional<std::string>& value);
// The card's payload, its keys in the card's order.
platform::OrderedJson get_emr_state(core::Handle& app);
platform::OrderedJson get_assist_state(core::Handle& app);
// context: null, or {visitId, patient} as received (already shape-checked).
// null, "unknown flow" or the refusal of too many values. The caller checked the window.
std::expected<platform::Json, std::string> receive_assist_values(core::Handle& app, const std::string& flow,
                                                                 const platform::Json& values,
                                                                 const platform::Json& context);

}  // namespace mivo::app
