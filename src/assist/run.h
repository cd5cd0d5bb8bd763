#pragma once
// The run of one chosen flow on the worker thread "emr-assist": the gate asked
// again, the preconditions, and the last card, log line and clean-up that every
// way out of a run ends with.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "assist/assist_state.h"
#include "core/handle.h"

namespace mivo::assist {

// What a run's worker thread receives and owns.
struct AssistJob {
  core::Handle* app = nullptr;
  Flow flow;
  bool run = true;  // false: learn
};

// The step engine's result.
struct OutcomeDone {
  bool draft_saved = false;
  uint64_t actions = 0;
  std::optional<Patient> confirmed;
};
struct OutcomeStopped {
  std::optional<Patient> confirmed;
};
struct OutcomeFailed {
  std::string reason;
  std::optional<Patient> confirmed;
};
struct OutcomeStop {
  std::string title;
  std::string detail;
};
struct OutcomeNotConfirmed {};
// A precondition that failed before the step engine ran.
struct OutcomePrecondition {
  std::string text;
};
using AssistOutcome =
    std::variant<OutcomeDone, OutcomeStopped, OutcomeFailed, OutcomeStop, OutcomeNotConfirmed, OutcomePrecondition>;

struct LastCard {
  std::string phase, title, detail;
};
// The card's last texts for an outcome of the flow called name.
LastCard last_card(const AssistOutcome& outcome, const std::string& name);
// A failure reason of the step engine as the sentence the card shows.
std::string failure_detail(const std::string& reason);

// The run's values: the flow's entry limited to its placeholders.
FlowValues run_values(AssistState& state, const Flow& flow);

void assist_run(AssistJob job);

}  // namespace mivo::assist
