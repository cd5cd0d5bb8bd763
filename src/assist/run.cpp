#include "assist/run.h"

#include <algorithm>

#include "assist/assist.h"
#include "assist/card.h"
#include "assist/flows.h"
#include "assist/guard.h"
#include "diag/diag.h"

namespace mivo::assist {

namespace {

// Clears the running flag on every way out of a run.
class RunningGuard {
 public:
  explicit RunningGuard(AssistState& state) : state_(state) {}
  RunningGuard(const RunningGuard&) = delete;
  ~RunningGuard() { state_.running.store(false); }

 private:
  AssistState& state_;
};

bool begins(const std::string& text, std::string_view head) { return text.starts_with(head); }

}  // namespace

std::string failure_detail(const std::string& reason) {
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
  if (begins(reason, "No ") && reason.ends_with("Use Learn first.")) return reason;
  return "Stopped: " + reason;
}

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

AssistOutcome run_flow(core::Handle& app, const AssistJob& job) {
  if (auto reason = assist_unavailable_reason()) return OutcomePrecondition{*reason};
  // The EMR window is chosen and checked by the window choice that Send to EMR
  // shares; until it answers here there is no usable window.
  (void)app;
  return OutcomePrecondition{"Click your EMR chart first, then start again"};
}

}  // namespace

void assist_run(AssistJob job) {
  core::Handle& app = *job.app;
  auto& state = app.state<AssistState>();
  RunningGuard guard{state};
  const AssistOutcome outcome = run_flow(app, job);
  const LastCard card = last_card(outcome, job.flow.name);
  diag::diag_log(std::string("assist: ") + (job.run ? "run" : "learn") + " " + job.flow.id + " -> " + card.phase + ": " +
                 (card.phase == "error" ? card.detail : ""));
  state.values.with([&](auto& m) { m.erase(job.flow.id); });
  state.contexts.with([&](auto& m) { m.erase(job.flow.id); });
  update_card(app, [&](AssistStatus& s) {
    s.phase = card.phase;
    s.title = card.title;
    s.detail = card.detail;
    if (card.phase != "stop") {
      s.screen_patient.reset();
      s.expected_patient.reset();
    }
  });
}

}  // namespace mivo::assist
