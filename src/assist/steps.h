#pragma once
// The step engine of one job: the patient check (and the clinician's
// confirmation on the card), then the replay of the flow's recipe with the model
// stepping in where a step fails, or the model alone when learning; the result
// as an outcome for the run's last card.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assist/model_loop.h"
#include "assist/run.h"
#include "core/handle.h"
#include "platform/json.h"

namespace mivo::assist {

inline constexpr std::chrono::seconds kConfirmWait{120};

using PatientCheckHook = std::function<std::expected<PatientCheck, std::string>(const platform::Json& body)>;
// A recipe, none when the service has none, or the failure text.
using RecipeGetHook = std::function<std::expected<std::optional<Recipe>, std::string>()>;

struct StepsJob {
  AssistEmr* emr_window = nullptr;
  std::shared_ptr<std::atomic<bool>> stop;
  std::optional<Patient> expected;
  PatientCheckHook patient_check;
  std::optional<ModelHook> model;
  RecipeGetHook load_recipe;
  RecipePutHook put_recipe;
  ProgressHook progress;
  LogHook log;
  std::string emr;
  Flow flow;
  FlowValues values;
  bool run = true;
  std::chrono::milliseconds confirm_wait = kConfirmWait;
};

// The patientCheck body: members in ascending byte order. The size stated is
// the image's own; the capture keeps it within the service's limits.
platform::Json patient_check_body(const AssistCapture& capture, const std::optional<Patient>& expected,
                                  const std::string& emr);
OutcomeStop patient_stop_outcome(const std::vector<std::string>& stops);
// Asks on the card; true only for a yes within the wait.
bool confirm_patient(core::Handle& app, std::chrono::milliseconds wait);
// The control an anchor names, or none.
std::optional<EmrControl> resolve_anchor(const std::vector<EmrControl>& controls, const StepAnchor& anchor);
// A point at least one point inside the control's frame.
std::pair<double, double> click_point(const EmrControl& c, double rx, double ry);
std::vector<Action> replay_history(const std::vector<RecipeStep>& steps);

AssistOutcome assist_steps(core::Handle& app, StepsJob job);

// The progress hook: total, detail and step on the card.
void assist_progress(core::Handle& app, const AssistProgress& progress);
// Stores the patient confirmed for a visit ("visit:{}") where Send to EMR and
// later runs find it; nothing without both.
void remember_confirmed_patient(core::Handle& app, const std::optional<std::string>& visit_key,
                                const std::optional<Patient>& patient);

}  // namespace mivo::assist
