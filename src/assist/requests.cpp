/*
 * Carries the assist calls to the page engine over app::assist_request. The functions taking a
 * core::Handle send a JSON body with a timeout, pass a transport error on unchanged and replace an
 * unreadable answer with a fixed text. step_request_body and read_step_reply hold the conversion
 * for a model step and need no handle.
 */
#include "assist/requests.h"

#include <glib.h>

#include "app/page_bridge.h"
#include "diag/diag.h"

namespace mivo::assist {

using platform::Json;

namespace {
constexpr const char* kUnexpectedAnswer = "Unexpected answer";
}  // namespace

// GLib allocates the result, so it is copied and then released with g_free. Output grows by a
// third, padded to groups of four: 5 bytes give 8 characters.
std::string base64_text(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Keeps an absent member (none) apart from a member that is JSON null.
std::optional<Json> clone_json_value(const Json* v) {
  if (!v) return std::nullopt;
  return Json(*v);
}

Json step_request_body(const StepRequest& r) {
  Json history = Json::array();
  for (const auto& a : r.history) history.push_back(write_action(a));
  return Json{{"emr", r.emr},
              {"flow", r.flow},
              {"history", std::move(history)},
              {"screenshot",
               {{"png", base64_text(r.capture.png)},
                {"width", r.capture.width},
                {"height", r.capture.height},
                {"scale", platform::finite_or_null(r.capture.scale)}}}};
}

// A reply that is no object, or has no action, is read as null and ends in the same error as a
// malformed action.
std::expected<Action, std::string> read_step_reply(const Json& result) {
  const Json* member = nullptr;
  if (result.is_object())
    if (auto it = result.find("action"); it != result.end()) member = &*it;
  auto action = read_action(clone_json_value(member).value_or(Json(nullptr)));
  if (!action) return std::unexpected(std::string(kUnexpectedAnswer));
  return *action;
}

std::expected<Action, std::string> assist_next_step(core::Handle& app, const StepRequest& request) {
  auto reply = app::assist_request(app, "step", step_request_body(request), kStepTimeout);
  if (!reply) return std::unexpected(reply.error());
  // Used for the log line alone: a missing or malformed modelMs counts as 0 and does not fail the
  // step.
  uint64_t model_ms = 0;
  if (reply->is_object())
    if (auto it = reply->find("modelMs"); it != reply->end())
      model_ms = platform::json_uint64(*it).value_or(0);
  auto action = read_step_reply(*reply);
  if (!action) return action;
  diag::diag_log("assist: step " + std::string(action_word(*action)) + " in " + std::to_string(model_ms) + " ms");
  return action;
}

std::expected<PatientCheck, std::string> check_patient_on_screen(core::Handle& app, const Json& body) {
  auto reply = app::assist_request(app, "patientCheck", body, kPatientCheckTimeout);
  if (!reply) return std::unexpected(reply.error());
  auto check = read_patient_check(*reply);
  if (!check) return std::unexpected(std::string(kUnexpectedAnswer));
  return *check;
}

// The content of the reply is ignored; getting one counts as stored.
std::expected<void, std::string> put_recipe(core::Handle& app, const Recipe& recipe) {
  auto reply = app::assist_request(app, "recipePut", write_recipe(recipe), kRecipeTimeout);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

std::expected<std::optional<Recipe>, std::string> load_recipe(core::Handle& app, const std::string& emr,
                                                              const std::string& flow) {
  auto reply = app::assist_request(app, "recipeGet", Json{{"emr", emr}, {"flow", flow}}, kRecipeTimeout);
  if (!reply) return std::unexpected(reply.error());
  // A null reply is a success without a recipe, which callers must tell apart from the error
  // results.
  if (reply->is_null()) return std::optional<Recipe>();
  if (!reply->is_object() && !reply->is_array()) return std::unexpected(std::string("Unexpected recipe"));
  auto recipe = read_recipe(*reply);
  if (!recipe) return std::unexpected(std::string("Unexpected recipe"));
  return recipe;
}

}  // namespace mivo::assist
