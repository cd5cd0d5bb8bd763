/*
 * Checks which patient the EMR window shows, then drives that window by replaying a saved recipe
 * or letting the model choose the actions. assist_steps sends a capture to the check, may block in
 * confirm_patient for an answer on the card, and compares the window's look before and after. It
 * then fills an AssistRun, the state that the gate, replay_step and the model loop share. When a
 * replayed step fails and a model is set, replay_history turns the earlier steps into actions and
 * the model loop takes over. finish maps the way either path ended to an outcome.
 */
#include "assist/steps.h"

#include <algorithm>
#include <future>

#include "assist/card.h"
#include "assist/requests.h"
#include "emr/emr_state.h"
#include "emr/plan.h"
#include "emr_os/compare_text.h"
#include "platform/text.h"

namespace mivo::assist {

using platform::Json;

Json patient_check_body(const AssistCapture& capture, const std::optional<Patient>& expected, const std::string& emr) {
  // The match is exact: "oscar" is sent as it is, while "Oscar" or an unlisted id goes out as
  // "other".
  static const char* kKnown[] = {"oscar", "accuro", "ps-suite", "med-access"};
  const bool known = std::any_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return emr == k; });
  return Json{{"image", base64_text(capture.png)},
              {"mediaType", "image/png"},
              {"width", capture.width},
              {"height", capture.height},
              {"expectedPatient", expected ? mivo::emr::serialize_patient(*expected) : Json(nullptr)},
              {"emr", known ? emr : "other"}};
}

// Reduces the list to one message: a mismatch anywhere in it wins, and anything else, an empty
// list included, counts as unreadable.
OutcomeStop patient_stop_outcome(const std::vector<std::string>& stops) {
  const bool mismatch = std::find(stops.begin(), stops.end(), "PATIENT_MISMATCH") != stops.end();
  auto [title, detail] = emr::locate_stop_message({mismatch ? "PATIENT_MISMATCH" : "PATIENT_UNREADABLE"});
  // Nothing is pasted here; the steps type.
  return {std::move(title), emr_os::replace_text(detail, "Nothing was pasted.", "Nothing was typed.")};
}

// Blocks the calling thread on a promise left in AssistState for another thread to fulfil. A no, a
// time-out and a promise dropped without a value all give false; only a yes puts the card back to
// "working".
bool confirm_patient(core::Handle& app, std::chrono::milliseconds wait) {
  auto& state = app.state<AssistState>();
  std::promise<bool> sender;
  auto answer = sender.get_future();
  // Must be in place before the card asks, or a quick answer would find no promise to fulfil.
  state.pending_confirm.with([&](auto& slot) { slot = std::move(sender); });
  update_card(app, [](AssistStatus& s) {
    s.phase = "confirm";
    s.title = "Is this the right patient?";
    s.detail = "This visit has no patient yet. EMR Assist will fill this chart only.";
  });
  const bool answered = answer.wait_for(wait) == std::future_status::ready;
  // Emptied after a time-out too, so a late answer finds no promise. An answer already given stays
  // in the future's shared state, so get() below still works.
  state.pending_confirm.with([](auto& slot) { slot.reset(); });
  bool yes = false;
  if (answered) {
    try {
      // Destroying an unfulfilled promise makes the future ready with an error that get() throws;
      // yes then stays false.
      yes = answer.get();
    } catch (const std::future_error&) {  // the sender went away unanswered
    }
  }
  if (!yes) return false;
  update_card(app, [](AssistStatus& s) {
    s.phase = "working";
    s.detail = "Starting…";
  });
  return true;
}

// Gives a control only when the anchor is unambiguous. A single match is taken with no index or
// index 0. With two "Notes" boxes, index 1 gives the second in list order, while no index or index
// 2 gives none.
std::optional<EmrControl> resolve_anchor(const std::vector<EmrControl>& controls, const StepAnchor& anchor) {
  std::vector<const EmrControl*> kept;
  for (const auto& c : controls) {
    if (c.label != anchor.label) continue;
    // Kind and container are compared together, and only when the anchor has a kind; without one
    // the label alone decides.
    if (anchor.kind && (c.kind != *anchor.kind || c.container != anchor.container)) continue;
    kept.push_back(&c);
  }
  if (kept.size() == 1 && anchor.index.value_or(0) == 0) return *kept[0];
  if (kept.size() >= 2 && anchor.index && *anchor.index < kept.size()) return *kept[*anchor.index];
  return std::nullopt;
}

// rx and ry are fractions of the control's width and height. For x 100 and width 200, rx 0.5 gives
// 200, rx 0 gives 101 and rx 1 gives 299, because the offset is held between 1 and 199.
std::pair<double, double> click_point(const EmrControl& c, double rx, double ry) {
  auto offset = [](double size, double rel) {
    // std::clamp would pass a NaN through, so it becomes 0 first.
    const double r = std::isnan(rel) ? 0 : std::clamp(rel, 0.0, 1.0);
    // The inner max keeps the upper bound at 1 or more for tiny controls; std::clamp is undefined
    // when the lower bound exceeds the upper.
    return std::clamp(size * r, 1.0, std::max(size - 1, 1.0));
  };
  return {c.x + offset(c.width, rx), c.y + offset(c.height, ry)};
}

std::vector<Action> replay_history(const std::vector<RecipeStep>& steps) {
  std::vector<Action> out;
  for (const auto& s : steps)
    out.push_back(std::visit(
        [](const auto& step) -> Action {
          using T = std::decay_t<decltype(step)>;
          // A recipe click has an anchor and a relative position but no screen point, so the
          // coordinates are 0, 0 and the text says what was clicked.
          if constexpr (std::is_same_v<T, ClickStep>) return ClickAction{0, 0, "replayed click on " + step.anchor.label};
          else if constexpr (std::is_same_v<T, TypeStep>)
            return TypeAction{step.placeholder, "replayed into " + step.anchor.label};
          else if constexpr (std::is_same_v<T, SelectStep>)
            return SelectAction{step.placeholder, "replayed on " + step.anchor.label};
          else if constexpr (std::is_same_v<T, KeyStep>) return KeyAction{step.name};
          else return ScrollAction{step.dy};
        },
        s));
  return out;
}

namespace {

std::string step_card_text(const RecipeStep& s) {
  return std::visit(
      [](const auto& step) -> std::string {
        using T = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<T, ClickStep>) return "Clicking " + step.anchor.label;
        else if constexpr (std::is_same_v<T, TypeStep>) return "Typing into " + step.anchor.label;
        else if constexpr (std::is_same_v<T, SelectStep>) return "Choosing " + step.anchor.label;
        else if constexpr (std::is_same_v<T, KeyStep>) return "Pressing " + std::string(key_name_word(step.name));
        else return "Scrolling";
      },
      s);
}

StepResult replay_step(AssistRun& run, const RecipeStep& s) {
  return std::visit(
      [&](const auto& step) -> StepResult {
        using T = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<T, ClickStep>) {
          // The controls are read again for each click, since earlier steps may have changed the
          // chart.
          auto control = resolve_anchor(run.emr_window->controls(), step.anchor);
          if (!control) return StepAnchorMissing{step.anchor.label};
          auto [x, y] = click_point(*control, step.rel[0], step.rel[1]);
          // Judged on the control found now rather than on the recipe's anchor, and before the
          // click is sent.
          if (auto r = click_refusal({control->label, control->kind, control->ancestor_labels}))
            return refuse_click(run, *r, control->label);
          if (auto done = run.emr_window->click(x, y); !done) return StepFailed{done.error()};
          // Counted and recorded only once the click has succeeded, so a failed one leaves
          // actions, learned and touched_labels as they were.
          ++run.actions;
          run.learned.push_back(step);
          run.touched_labels.push_back(control->label);
          return StepOk{};
        } else if constexpr (std::is_same_v<T, TypeStep>) {
          // Only into the step's own box, and only when it is editable text.
          auto focused = run.emr_window->focused();
          // Nothing here moves the focus, so it must already be in the right box. Otherwise the
          // step fails, which lets the model take over if there is one.
          if (!focused || focused->label != step.anchor.label)
            return StepFailed{"'" + step.anchor.label + "' does not have the focus"};
          return perform_action(run, TypeAction{step.placeholder, std::nullopt});
        } else if constexpr (std::is_same_v<T, SelectStep>) {
          return perform_action(run, SelectAction{step.placeholder, std::nullopt});
        } else if constexpr (std::is_same_v<T, KeyStep>) {
          // Fatal rather than failed, so the run ends here and the model is not asked to carry on.
          if (step.name == KeyName::Enter) {
            if (run.log) run.log("assist: refused a recipe Enter outside an open list");
            return StepFatal{"A recipe step would press Enter outside a list; nothing more was typed"};
          }
          return perform_action(run, KeyAction{step.name});
        } else {
          return perform_action(run, ScrollAction{step.dy});
        }
      },
      s);
}

// An end that is neither Stopped nor a text means the work was completed, and only then is
// save_recipe called; if that fails, the outcome is a failure. Callers pass replay_only as true
// when the model loop had no part in the run.
AssistOutcome finish(AssistRun& run, const LoopEnd& end, bool replay_only, const std::optional<Patient>& confirmed) {
  if (std::holds_alternative<Stopped>(end)) return OutcomeStopped{confirmed};
  if (auto* text = std::get_if<std::string>(&end)) return OutcomeFailed{*text, confirmed};
  auto saved = save_recipe(run, replay_only);
  if (!saved) return OutcomeFailed{saved.error(), confirmed};
  return OutcomeDone{*saved, run.actions, confirmed};
}

std::string stops_list(const std::vector<std::string>& stops) {
  Json a = Json::array();
  for (const auto& s : stops) a.push_back(s);
  return platform::to_text(a);
}

}  // namespace

void assist_progress(core::Handle& app, const AssistProgress& p) {
  update_card(app, [&](AssistStatus& s) {
    s.total = p.total;
    s.detail = p.detail;
    s.step = p.step;
  });
}

void remember_confirmed_patient(core::Handle& app, const std::optional<std::string>& visit_key,
                                const std::optional<Patient>& patient) {
  if (!visit_key || !patient) return;
  // A later confirmation for the same visit replaces the earlier one.
  app.state<emr::EmrState>().confirmed_patients.with([&](auto& map) { map[*visit_key] = *patient; });
}

// job.stop, emr_window and patient_check must be set, and load_recipe too when job.run is true.
// The two wrappers below accept empty log and progress hooks.
AssistOutcome assist_steps(core::Handle& app, StepsJob job) {
  auto log = [&](const std::string& l) {
    if (job.log) job.log(l);
  };
  auto progress = [&](std::optional<uint64_t> total, const std::string& detail, uint64_t step) {
    if (job.progress) job.progress({total, detail, step});
  };
  if (job.stop->load()) return OutcomeStopped{};

  // The patient check.
  progress(std::nullopt, "Checking the patient…", 0);
  auto capture = job.emr_window->capture();
  if (!capture) return OutcomeFailed{"Could not check the patient: " + capture.error()};
  // Taken before the check and the confirmation, both of which can last long enough for someone to
  // open another chart.
  const std::optional<WindowLook> look_before = job.emr_window->look();
  update_card(app, [&](AssistStatus& s) {
    s.detail = "Checking the patient…";
    s.expected_patient = job.expected;
  });
  auto check = job.patient_check(patient_check_body(*capture, job.expected, job.emr));
  if (!check) return OutcomeFailed{"Could not check the patient: " + check.error()};
  update_card(app, [&](AssistStatus& s) { s.screen_patient = check->patient; });
  log("assist: patient check " + check->decision + " " + stops_list(check->stops) +
      " (expected: " + (job.expected ? "true" : "false") + ")");
  std::optional<Patient> confirmed;
  // A name of nothing but white space does not count, so the card never asks the clinician to
  // confirm a blank patient.
  const bool has_name = check->patient.name && !platform::trim_unicode(*check->patient.name).empty();
  // To go on, the decision, the presence of an expected patient and an empty stop list must all
  // agree. A "proceed" without an expected patient, or a "confirm" with a blank name, falls to the
  // last branch and ends as unreadable.
  if (check->decision == "proceed" && job.expected && check->stops.empty()) {
  } else if (check->decision == "confirm" && !job.expected && check->stops.empty() && has_name) {
    if (!confirm_patient(app, job.confirm_wait)) {
      log("assist: patient not confirmed");
      return OutcomeNotConfirmed{};
    }
    log("assist: patient confirmed by the doctor");
    confirmed = Patient{*check->patient.name, check->patient.dateOfBirth, check->patient.healthCard};
  } else if (check->decision == "stop") {
    return patient_stop_outcome(check->stops);
  } else {
    return patient_stop_outcome({"PATIENT_UNREADABLE"});
  }
  // The chart must still be the one that was checked.
  auto look_after = job.emr_window->look();
  // A window that no longer gives a look ends the job as well. The confirmed patient still goes
  // out with the failure, so the run can remember it for the visit.
  if (!look_after || (look_before && (look_after->title != look_before->title ||
                                      look_after->document != look_before->document))) {
    log("assist: the EMR window changed during the patient check");
    return OutcomeFailed{"The chart changed during the patient check; nothing was typed", confirmed};
  }

  AssistRun run;
  run.emr_window = job.emr_window;
  run.emr = job.emr;
  run.flow = job.flow;
  run.values = job.values;
  run.stop = job.stop;
  run.model = job.model;
  run.put_recipe = job.put_recipe;
  run.progress = job.progress;
  run.log = job.log;
  run.first_look = look_after;

  if (!job.run) return finish(run, assist_model_loop(run), false, confirmed);

  auto recipe = job.load_recipe();
  if (!recipe) return OutcomeFailed{"Could not load the recipe: " + recipe.error(), confirmed};
  // Loading worked, but there is no recipe. failure_detail passes this sentence on unchanged
  // because of its first and last words, so keep both ends when rewording it.
  if (!*recipe) return OutcomeFailed{"No " + job.flow.name + " recipe for this EMR yet. Use Learn first.", confirmed};
  const auto& steps = (*recipe)->steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    progress(steps.size(), step_card_text(steps[i]), run.actions + 1);
    log("assist: replay " + std::to_string(i + 1) + " of " + std::to_string(steps.size()) + ": " +
        std::string(step_word(steps[i])));
    // Asked before every replayed step; any result but monostate ends the run without trying the
    // step.
    LoopEnd gate = assist_gate(run);
    if (!std::holds_alternative<std::monostate>(gate)) return finish(run, gate, true, confirmed);
    StepResult result = replay_step(run, steps[i]);
    if (std::holds_alternative<StepOk>(result)) continue;
    // A fatal result without a text means the run was stopped, not that it failed.
    if (auto* fatal = std::get_if<StepFatal>(&result))
      return finish(run, fatal->text ? LoopEnd(*fatal->text) : LoopEnd(Stopped{}), true, confirmed);
    const std::string reason = std::holds_alternative<StepFailed>(result) ? std::get<StepFailed>(result).text
                                                                           : std::get<StepAnchorMissing>(result).label;
    if (!run.model) return OutcomeFailed{"anchor missing: " + reason, confirmed};
    log("assist: recipe step " + std::to_string(i + 1) + " failed (" + reason + "); asking MIVO");
    // Holds the steps already done: a failure at i = 2 gives steps 0 and 1, then a FailAction with
    // the reason. The model finishes the flow from there, and the remaining recipe steps are not
    // replayed.
    run.history = replay_history({steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(i)});
    run.history.push_back(FailAction{"recipe step failed: " + reason});
    return finish(run, assist_model_loop(run), false, confirmed);
  }
  return finish(run, std::monostate{}, true, confirmed);
}

}  // namespace mivo::assist
