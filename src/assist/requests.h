#pragma once
// EMR Assist's requests to the page engine, each through the assist bridge with
// its fixed time-out: the model's next step, the patient check, and the recipe
// read and store. An answer that does not read gives "Unexpected answer" (or
// "Unexpected recipe"); the bridge's own failure texts pass unchanged.
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "assist/model_loop.h"
#include "assist/records.h"
#include "core/handle.h"
#include "platform/json.h"

namespace mivo::assist {

inline constexpr std::chrono::seconds kStepTimeout{90}, kPatientCheckTimeout{60}, kRecipeTimeout{30};

// Standard Base64 with "=" fill and no line breaks.
std::string base64_text(const std::string& bytes);
// A deep copy of a member that may be absent (none stays none).
std::optional<platform::Json> clone_json_value(const platform::Json* v);

platform::Json step_request_body(const StepRequest& request);
// The "step" reply's action; "Unexpected answer" when it does not read.
std::expected<Action, std::string> read_step_reply(const platform::Json& result);

std::expected<Action, std::string> assist_next_step(core::Handle& app, const StepRequest& request);
std::expected<PatientCheck, std::string> check_patient_on_screen(core::Handle& app, const platform::Json& body);
std::expected<void, std::string> put_recipe(core::Handle& app, const Recipe& recipe);
std::expected<std::optional<Recipe>, std::string> load_recipe(core::Handle& app, const std::string& emr,
                                                              const std::string& flow);

}  // namespace mivo::assist
