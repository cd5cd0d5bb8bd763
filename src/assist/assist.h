#pragma once
// EMR Assist as the rest of the application starts and stops it: the platform
// gate, the start (card in "pick" and the flow loader, or the gate's card), the
// card's commands, the web app's hand-over of a flow's values, the tray's stop
// and the patient confirmation the card answers.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assist/assist_state.h"
#include "core/handle.h"
#include "platform/json.h"

namespace mivo::assist {

enum class AssistMode : uint8_t { Learn = 0, Run = 1 };

inline constexpr size_t kMaxAssistValues = 40;
inline constexpr size_t kMaxAssistValueChars = 2000;
inline constexpr size_t kMaxLooseKeyBytes = 60;

// The platform gate: the reason EMR Assist stops at its card here, or none.
std::optional<std::string> assist_unavailable_reason();
// Test builds and the sim open (or close again) the gate.
void set_assist_gate_open(bool open);

void assist_start(core::Handle& app, AssistMode mode);
// Sets the running assist's stop flag and answers a waiting patient
// confirmation with no; nothing when none runs.
void request_assist_stop(AssistState& state);
// The page command assist_action {action, value}: acts only for "emr-assist".
std::expected<platform::Json, std::string> assist_action(core::Handle& app, const std::string& window_label,
                                                         const std::string& action,
                                                         const std::optional<std::string>& value);
platform::OrderedJson get_assist_state(core::Handle& app);
// The page command receive_assist_values; the caller checked the window and the
// arguments' shape. null, "unknown flow" or the too-many-values refusal.
std::expected<platform::Json, std::string> receive_assist_values(core::Handle& app, const std::string& flow,
                                                                 const platform::Json& values,
                                                                 const platform::Json& context);

std::optional<Flow> find_flow(AssistState& state, std::string_view id);
void answer_patient_confirm(AssistState& state, bool yes);

// Trimmed, braces taken off both ends, trimmed again, ASCII lower case.
std::string placeholder_key(std::string_view key);
// The pairs to store: keys normalised and allowed (none: any key of at most 60
// bytes), values not blank and at most 2,000 characters; a later equal key
// replaces an earlier one. More than `limit` such pairs fail with their count.
std::expected<FlowValues, size_t> normalize_assist_values(const std::vector<std::pair<std::string, std::string>>& pairs,
                                                          const std::optional<std::vector<std::string>>& allowed,
                                                          size_t limit);
// {visitId, patient} (or the two as an array), null or missing.
AssistContext read_assist_context(const platform::Json& v);

}  // namespace mivo::assist
