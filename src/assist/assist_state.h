#pragma once
// assist::AssistState: the EMR Assist record (stop and running flags, the card
// status, values and visit context per flow, the waiting patient confirmation,
// the loaded flows, the assist bridge's pending replies), and the records the
// card shows. setup_app registers it last.
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/pending_replies.h"
#include "emr/records.h"
#include "platform/locked.h"

namespace mivo::assist {

// Send to EMR's records: who a visit is for, and who the service read on the
// screen; both features keep the patients confirmed per visit in one map.
using emr::Patient;
using emr::ScreenPatient;

// A dropdown a flow chooses a value in.
struct SelectField {
  std::string placeholder;
  std::string label;
  bool operator==(const SelectField&) const = default;
};

// One thing EMR Assist can do in one EMR.
struct Flow {
  std::string id;
  std::string name;
  std::vector<std::string> fields;
  std::vector<std::string> placeholders;
  std::vector<SelectField> selects;
  bool operator==(const Flow&) const = default;
};

// One flow as the card offers it.
struct FlowChoice {
  std::string id;
  std::string name;
  std::vector<std::string> fields;
  std::vector<std::string> placeholders;  // the flow's, then its selects'
  bool operator==(const FlowChoice&) const = default;
};

// The card's whole state; the "assist-state" payload is a copy of it.
struct AssistStatus {
  std::string phase;  // "pick", "error", "working", "confirm", "stop", "done", "stopped", "closed"
  std::string mode;   // "run" or "learn"
  std::string flow;
  std::string title;
  std::string detail;
  uint64_t step = 0;
  std::optional<uint64_t> total;
  std::vector<FlowChoice> flows;
  std::optional<ScreenPatient> screen_patient;
  std::optional<Patient> expected_patient;
};

// What the web app sends with a flow's values.
struct AssistContext {
  std::optional<std::string> visit_id;
  std::optional<Patient> patient;
};

using FlowValues = std::map<std::string, std::string>;  // placeholder -> value

struct AssistState {
  // Reference-counted so that a worker keeps its own reference.
  std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
  platform::Locked<AssistStatus> status;
  platform::Locked<std::map<std::string, FlowValues>> values;
  platform::Locked<std::map<std::string, AssistContext>> contexts;
  // The step engine waits on the other end while the card asks about the patient.
  platform::Locked<std::optional<std::promise<bool>>> pending_confirm;
  platform::Locked<std::optional<std::pair<std::string, std::vector<Flow>>>> flow_cache;
  core::PendingReplies bridge;  // requests waiting for the page engine's reply
  std::atomic<bool> running{false};
};

}  // namespace mivo::assist
