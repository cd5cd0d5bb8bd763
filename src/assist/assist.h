#pragma once
// EMR Assist as the rest of the application starts and stops it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/handle.h"
#include "assist/assist_state.h"
#include "platform/json.h"

namespace mivo::assist {

enum class AssistMode : uint8_t { Learn = 0, Run = 1 };

void assist_start(core::Handle& app, AssistMode mode);
// Sets the running assist's stop flag; nothing when none runs.
void request_assist_stop(AssistState& state);
// The page command assist_action {action, value}: acts only for "emr-assist".
std::expected<platform::Json, std::string> assist_action(core::Handle& app, const std::string& window_label,
                                                         const std::string& action,
                                                         const std::optional<std::string>& value);

}  // namespace mivo::assist
