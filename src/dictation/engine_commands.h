#pragma once
// The dictation commands for the page engine, as send_engine_command carries
// them: {type "start", id, templateId, kind, language}, {type "stop", id,
// selection}, {type "cancel" | "pause" | "resume", id} and {type "setKind",
// kind, templateId}; a missing text goes out as null.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"

namespace mivo::dictation {

platform::Json engine_start(uint64_t id, const std::optional<std::string>& template_id, const std::string& kind,
                            const std::string& language);
platform::Json engine_stop(uint64_t id, const std::optional<std::string>& selection);
platform::Json engine_cancel(uint64_t id);
platform::Json engine_pause(uint64_t id);
platform::Json engine_resume(uint64_t id);
platform::Json engine_set_kind(const std::string& kind, const std::optional<std::string>& template_id);

}  // namespace mivo::dictation
