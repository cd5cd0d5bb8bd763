#pragma once
// The flows the service offers for the clinician's EMR kind: the strict reader of
// the "flows" reply, the identifier and placeholder rules, and the loader that
// fills the flow cache and the card (assist_load_flows, on its own thread).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assist/assist_state.h"
#include "core/handle.h"
#include "platform/json.h"

namespace mivo::assist {

inline constexpr std::chrono::seconds kFlowsTimeout{20};

// 1 to 60 bytes of ASCII letters, digits, "_", "." and "-".
bool valid_assist_id(std::string_view text);
// The flow's placeholders, then its selects' placeholders; repeats kept.
std::vector<std::string> flow_placeholders(const Flow& flow);
std::vector<Flow> clone_flows(const std::vector<Flow>& flows);
std::vector<SelectField> clone_select_fields(const std::vector<SelectField>& selects);
FlowChoice flow_choice(const Flow& flow);

// Strict readers: none when the value is not a readable flow (or list of flows).
std::optional<Flow> read_flow(const platform::Json& v);
std::optional<std::vector<Flow>> read_flows(const platform::Json& v);
// The flows that pass the id, name and placeholder rules, first of an id winning.
std::vector<Flow> keep_valid_flows(std::vector<Flow> flows);

// The settings' EMR kind, "other" when empty.
std::string assist_emr_id(core::Handle& app);
void assist_load_flows(core::Handle& app);

}  // namespace mivo::assist
