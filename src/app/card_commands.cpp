#include "app/card_commands.h"

namespace mivo::app {

// First bodies: the cards' machinery comes with Send to EMR and EMR Assist.
void emr_action(core::Handle&, const std::string&, const std::optional<std::string>&) {}
platform::Json get_emr_state(core::Handle&) { return platform::Json::object(); }
platform::Json get_assist_state(core::Handle&) { return platform::Json::object(); }
std::expected<platform::Json, std::string> receive_assist_values(core::Handle&, const std::string&, const platform::Json&,
                                                                 const platform::Json&) {
  return platform::Json(nullptr);
}

}  // namespace mivo::app
