#include "app/card_commands.h"

#include "assist/assist.h"

namespace mivo::app {

// First bodies: the review card's machinery comes with Send to EMR.
void emr_action(core::Handle&, const std::string&, const std::optional<std::string>&) {}
platform::Json get_emr_state(core::Handle&) { return platform::Json::object(); }
platform::OrderedJson get_assist_state(core::Handle& app) { return assist::get_assist_state(app); }
std::expected<platform::Json, std::string> receive_assist_values(core::Handle& app, const std::string& flow,
                                                                 const platform::Json& values,
                                                                 const platform::Json& context) {
  return assist::receive_assist_values(app, flow, values, context);
}

}  // namespace mivo::app
