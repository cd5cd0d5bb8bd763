#include "assist/assist.h"

namespace mivo::assist {

// First bodies: the card and the run come with the EMR Assist work.
void assist_start(core::Handle&, AssistMode) {}
void request_assist_stop(AssistState&) {}
std::expected<platform::Json, std::string> assist_action(core::Handle&, const std::string&, const std::string&,
                                                         const std::optional<std::string>&) {
  return platform::Json(nullptr);
}

}  // namespace mivo::assist
