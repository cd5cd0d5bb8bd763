#pragma once
// What EMR Assist may do to the EMR: the click guard (a control that would save,
// send, sign or otherwise commit the chart is never clicked, in English or
// French, nor is any control inside one, nor one of a role that is not clicked),
// the typing guard (values go only into editable text), the flow values a step
// may type, and the form of an action in the history sent back to the model.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assist/assist_state.h"
#include "assist/records.h"

namespace mivo::assist {

inline constexpr size_t kMaxActionsPerJob = 60;
inline constexpr size_t kMaxBlockedInARow = 3;
inline constexpr size_t kHistoryTextChars = 200;

// True when one of the label's words (runs of letters and digits, compared
// without case) is a forbidden word.
bool forbidden_control_word(std::string_view label);

// A control as the accessibility tree gives it, with the labels of the controls
// that hold it, nearest first.
struct GuardControl {
  std::string label;
  FieldKind kind = FieldKind::Other;
  std::vector<std::string> ancestor_labels;
};

// Why a click on the control is refused, or none. forbidden tells whether the
// refusal was for a forbidden word (the job then never stores a recipe).
struct ClickRefusal {
  std::string text;
  bool forbidden = false;
};
std::optional<ClickRefusal> click_refusal(const GuardControl& control);
// Why a value may not be typed into the focused element, or none.
std::optional<std::string> typing_refusal(std::optional<FieldKind> focused_kind, bool focused_editable);

// (key, value) of the flow value a step types, or the text that blocks it.
std::expected<std::pair<std::string, std::string>, std::string> fill_placeholder(const Flow& flow,
                                                                                 const FlowValues& values,
                                                                                 std::string_view placeholder);
std::optional<std::string> select_field_label(const Flow& flow, std::string_view key);
Action action_history_entry(const Action& action);

}  // namespace mivo::assist
