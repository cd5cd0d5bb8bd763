#pragma once
// The EMR Assist card ("emr-assist"): its "assist-state" payload, the one order
// in which the card changes (lock, change, copy, unlock, emit, show) and its
// place in the bottom-right corner of the EMR window's screen.
#include <functional>
#include <optional>

#include "assist/assist_state.h"
#include "core/handle.h"
#include "platform/json.h"

namespace mivo::assist {

inline constexpr const char* kAssistCardLabel = "emr-assist";
inline constexpr const char* kAssistStateEvent = "assist-state";

// An EMR window's frame in points.
struct CardRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The payload: phase, mode, flow, title, detail, step, total, flows, screenPatient,
// expectedPatient, in that order.
platform::OrderedJson serialize_assist_state(const AssistStatus& status);
AssistStatus assist_status_payload(AssistState& state);
// To "emr-assist" only; a failed emit is ignored.
void emit_assist_state(core::Handle& app, const AssistStatus& status);
void position_assist_card(core::Handle& app, std::optional<CardRect> emr_window);
// Changes the status under its lock, then emits the copy and shows the card.
void update_card(core::Handle& app, const std::function<void(AssistStatus&)>& change);

}  // namespace mivo::assist
