/*
 * Builds the JSON commands for the page engine and sends nothing itself; optional texts pass
 * through or_null, so their keys are present even without a value.
 */
#include "dictation/engine_commands.h"

namespace mivo::dictation {

using platform::Json;

namespace {
// Shared by the commands that need no more than the dictation's id.
Json for_id(const char* type, uint64_t id) { return Json{{"type", type}, {"id", id}}; }
}  // namespace

Json engine_start(uint64_t id, const std::optional<std::string>& template_id, const std::string& kind,
                  const std::string& language) {
  return Json{{"type", "start"}, {"id", id}, {"templateId", platform::or_null(template_id)}, {"kind", kind},
              {"language", language}};
}
Json engine_stop(uint64_t id, const std::optional<std::string>& selection) {
  return Json{{"type", "stop"}, {"id", id}, {"selection", platform::or_null(selection)}};
}
Json engine_cancel(uint64_t id) { return for_id("cancel", id); }
Json engine_pause(uint64_t id) { return for_id("pause", id); }
Json engine_resume(uint64_t id) { return for_id("resume", id); }
// Has no id, so the engine cannot tie it to one particular dictation.
Json engine_set_kind(const std::string& kind, const std::optional<std::string>& template_id) {
  return Json{{"type", "setKind"}, {"kind", kind}, {"templateId", platform::or_null(template_id)}};
}

}  // namespace mivo::dictation
