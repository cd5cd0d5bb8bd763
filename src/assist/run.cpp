/*
 * Takes one assist job from its first check to the last card. assist_run guards the running flag,
 * lets run_flow produce an outcome, turns that into card texts through last_card, then erases the
 * flow's values and context and updates the card. run_flow returns early with a precondition
 * outcome when a requirement is not met; after that it wires hooks around the app handle and hands
 * them to assist_steps, which runs synchronously. Values, contexts and the stop flag live in the
 * shared AssistState, confirmed patients in EmrState.
 */
#include "assist/run.h"

#include <algorithm>
#include <chrono>

#include "app/page_bridge.h"
#include "assist/assist.h"
#include "assist/card.h"
#include "assist/desktop_emr.h"
#include "assist/flows.h"
#include "assist/guard.h"
#include "assist/requests.h"
#include "assist/steps.h"
#include "diag/diag.h"
#include "emr/emr_state.h"
#include "emr/window_choice.h"
#include "paste/front_window.h"

namespace mivo::assist {

namespace {

// Clears the running flag on every way out of a run.
class RunningGuard {
 public:
  // Construction leaves the flag as it finds it; only the clearing is done here.
  explicit RunningGuard(AssistState& state) : state_(state) {}
  RunningGuard(const RunningGuard&) = delete;
  ~RunningGuard() { state_.running.store(false); }

 private:
  AssistState& state_;
};

bool begins(const std::string& text, std::string_view head) { return text.starts_with(head); }

}  // namespace

// Matches on the opening words of a reason, and some reasons are written in steps.cpp. Rewording
// one there without changing it here drops it to the generic "Stopped: " sentence.
std::string failure_detail(const std::string& reason) {
  // 16 is the length of the prefix with its trailing space: "anchor missing: Notes" leaves
  // "Notes".
  if (begins(reason, "anchor missing: "))
    return "Couldn't find the " + reason.substr(16) + " box in this chart. Nothing was typed.";
  if (begins(reason, "Another window stayed in front of the EMR"))
    return "Another window came in front of the EMR. Nothing was typed.";
  if (begins(reason, "A forbidden control was asked for")) return "That step would have pressed Save or Send, so it stopped.";
  if (begins(reason, "The EMR window changed"))
    return "The EMR window changed, maybe to another chart. Nothing more was typed.";
  if (begins(reason, "The chart changed during the patient check"))
    return "The chart changed while MIVO was checking the patient. Nothing was typed. Start again.";
  if (begins(reason, "A recipe step would press Enter"))
    return "A saved step would press Enter in the chart, so it stopped. Nothing more was typed.";
  if (begins(reason, "Stopped after ")) return "Stopped after " + std::to_string(kMaxActionsPerJob) + " steps.";
  // Needs both the opening and the ending, so "No Intake recipe for this EMR yet. Use Learn
  // first." passes unchanged.
  if (begins(reason, "No ") && reason.ends_with("Use Learn first.")) return reason;
  return "Stopped: " + reason;
}

// The phase strings also steer assist_run, which tests for "error" when logging and for "stop"
// when deciding whether the patients stay on the card. The final else stands for
// OutcomeNotConfirmed, so a new alternative in the variant would compile and show as cancelled
// unless it gets its own branch.
LastCard last_card(const AssistOutcome& outcome, const std::string& name) {
  return std::visit(
      [&](const auto& o) -> LastCard {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, OutcomePrecondition>) {
          return {"error", name + " stopped", o.text};
        } else if constexpr (std::is_same_v<T, OutcomeDone>) {
          return {"done", name + " done · " + std::to_string(o.actions) + " steps",
                  o.draft_saved ? "The recipe was saved as a draft for this EMR. Review the chart before you save it."
                                : "Review the chart before you save it in the EMR."};
        } else if constexpr (std::is_same_v<T, OutcomeStopped>) {
          return {"stopped", name + " stopped", "Nothing more was typed. Check the chart."};
        } else if constexpr (std::is_same_v<T, OutcomeFailed>) {
          return {"error", name + " stopped", failure_detail(o.reason)};
        } else if constexpr (std::is_same_v<T, OutcomeStop>) {
          return {"stop", o.title, o.detail};
        } else {
          return {"stopped", name + " cancelled", "Not the right patient. Nothing was typed."};
        }
      },
      outcome);
}

// A flow without an entry gives an empty map, and so does an entry with none of the flow's
// placeholders; run_flow refuses to start on either.
FlowValues run_values(AssistState& state, const Flow& flow) {
  const auto names = flow_placeholders(flow);
  return state.values.with([&](const auto& all) {
    FlowValues out;
    auto it = all.find(flow.id);
    if (it == all.end()) return out;
    for (const auto& [k, v] : it->second)
      if (std::find(names.begin(), names.end(), k) != names.end()) out[k] = v;
    return out;
  });
}

namespace {

constexpr auto kStatusTimeout = std::chrono::seconds(20);

// A confirmation outlives a stop or failure that came after it. The other outcomes carry no
// patient.
std::optional<Patient> outcome_patient(const AssistOutcome& outcome) {
  if (auto* o = std::get_if<OutcomeDone>(&outcome)) return o->confirmed;
  if (auto* o = std::get_if<OutcomeStopped>(&outcome)) return o->confirmed;
  if (auto* o = std::get_if<OutcomeFailed>(&outcome)) return o->confirmed;
  return std::nullopt;
}

AssistOutcome run_flow(core::Handle& app, const AssistJob& job) {
  if (auto reason = assist_unavailable_reason()) return OutcomePrecondition{*reason};
  auto& state = app.state<AssistState>();
  auto& d = app.desktop();
  const std::string emr_id = assist_emr_id(app);

  const auto front = paste::capture_front_window(d);
  const emr::ChosenWindow chosen = emr::choose_target_window(d, front.has_value(), front.value_or(0), d.own_pid());
  diag::diag_log("assist: window " + chosen.log_text);
  if (!chosen.found) return OutcomePrecondition{"Click your EMR chart first, then start again"};
  const auto approval = emr::load_emr_approval(app);
  if (!approval) return OutcomePrecondition{"Choose your EMR window first (tray → Choose EMR window…)"};
  // The gate compares the approved EMR with the process that owns the chosen window, so
  // chosen.found has to be tested first.
  const emr::EmrIdentity identity = emr::emr_identity(d, chosen.frame.owner_pid);
  if (emr::emr_gate(approval, identity) != emr::EmrGate::Allowed)
    return OutcomePrecondition{"Open your " + emr::emr_identity_label(*approval) +
                               " chart first; EMR Assist drives only that app"};

  FlowValues values = run_values(state, job.flow);
  if (values.empty())
    return OutcomePrecondition{"No values from MIVO yet: open the visit in MIVO and choose Send to EMR Assist"};
  const AssistContext context = state.contexts.with([&](const auto& all) {
    auto it = all.find(job.flow.id);
    return it == all.end() ? AssistContext{} : it->second;
  });
  // Visit id "42" becomes "visit:42", the key under which this run looks up a confirmed patient
  // and later stores one. Without a visit id neither happens.
  const std::optional<std::string> visit_key =
      context.visit_id ? std::optional<std::string>("visit:" + *context.visit_id) : std::nullopt;
  // The patient sent with the visit wins; an earlier confirmation only fills the gap. With
  // neither, expected stays empty and the step engine may ask on the card.
  std::optional<Patient> expected = context.patient;
  if (!expected && visit_key)
    expected = app.state<emr::EmrState>().confirmed_patients.with([&](const auto& map) -> std::optional<Patient> {
      auto it = map.find(*visit_key);
      if (it == map.end()) return std::nullopt;
      return it->second;
    });

  const char* mode = job.run ? "run" : "learn";
  diag::diag_log(std::string("assist: start ") + mode + " " + job.flow.id + " with " + std::to_string(values.size()) +
                 " value(s)");
  const emr::WindowFrame& w = chosen.frame;
  position_assist_card(app, CardRect{w.x, w.y, w.width, w.height});
  // Clears the step, the total and both patients, so nothing from an earlier run shows while the
  // status request is awaited.
  update_card(app, [&](AssistStatus& s) {
    s.phase = "working";
    s.mode = mode;
    s.flow = job.flow.name;
    s.title = job.flow.name + " · " + (job.run ? "running" : "learning");
    s.detail = "Starting…";
    s.step = 0;
    s.total.reset();
    s.screen_patient.reset();
    s.expected_patient.reset();
  });

  auto status = app::assist_request(app, "status", platform::Json(nullptr), kStatusTimeout);
  if (!status) return OutcomePrecondition{status.error()};
  // Only an object whose "learn" member is true turns learning on; a missing member or another
  // value counts as off.
  const bool learn_on = status->is_object() && status->contains("learn") && (*status)["learn"] == true;
  if (!job.run && !learn_on) return OutcomePrecondition{"Learn mode is not on for this account"};

  // Lives in this stack frame while steps keeps a raw pointer to it, which holds because
  // assist_steps returns before the frame ends.
  DesktopEmr window{app, w};
  StepsJob steps;
  steps.emr_window = &window;
  steps.stop = state.stop_requested;
  steps.expected = expected;
  steps.patient_check = [&app](const platform::Json& body) { return check_patient_on_screen(app, body); };
  // Without this hook a run still replays its recipe, but a failing step ends it instead of going
  // to the model.
  if (learn_on) steps.model = ModelHook([&app](const StepRequest& r) { return assist_next_step(app, r); });
  steps.load_recipe = [&app, emr_id, flow = job.flow.id] { return load_recipe(app, emr_id, flow); };
  steps.put_recipe = [&app](const Recipe& r) { return put_recipe(app, r); };
  steps.progress = [&app](const AssistProgress& p) { assist_progress(app, p); };
  steps.log = [](const std::string& line) { diag::diag_log(line); };
  steps.emr = emr_id;
  steps.flow = job.flow;
  steps.values = std::move(values);
  steps.run = job.run;
  AssistOutcome outcome = assist_steps(app, std::move(steps));
  remember_confirmed_patient(app, visit_key, outcome_patient(outcome));
  return outcome;
}

}  // namespace

void assist_run(AssistJob job) {
  core::Handle& app = *job.app;
  auto& state = app.state<AssistState>();
  // Declared before the outcome and the card, so it is destroyed after the last card update: the
  // flag stays up until the clean-up is finished.
  RunningGuard guard{state};
  const AssistOutcome outcome = run_flow(app, job);
  const LastCard card = last_card(outcome, job.flow.name);
  // Only error cards put their detail in the log; for other phases nothing follows the last colon.
  diag::diag_log(std::string("assist: ") + (job.run ? "run" : "learn") + " " + job.flow.id + " -> " + card.phase + ": " +
                 (card.phase == "error" ? card.detail : ""));
  // Erased after every outcome, preconditions included, so values serve one attempt and the next
  // run needs them sent again.
  state.values.with([&](auto& m) { m.erase(job.flow.id); });
  state.contexts.with([&](auto& m) { m.erase(job.flow.id); });
  update_card(app, [&](AssistStatus& s) {
    s.phase = card.phase;
    s.title = card.title;
    s.detail = card.detail;
    // A "stop" card keeps the screen and expected patients that assist_steps put there.
    if (card.phase != "stop") {
      s.screen_patient.reset();
      s.expected_patient.reset();
    }
  });
}

}  // namespace mivo::assist
