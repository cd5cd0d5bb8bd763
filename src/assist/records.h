#pragma once
// The records EMR Assist exchanges with the page engine: recipes and their steps,
// the model's actions and the patient check. Readers are strict (unknown members
// skipped, a wrong type or a missing required member fails, integers only as JSON
// integers); a member named twice fails at the text, through parse_strict, which
// the *_text readers use. Writers leave out optional members without a value;
// members come out in ascending byte order.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assist/assist_state.h"
#include "platform/json.h"

namespace mivo::assist {

enum class FieldKind : uint8_t { Text = 0, Select = 1, Button = 2, Other = 3 };
enum class KeyName : uint8_t { Enter = 0, Tab = 1, Escape = 2, Backspace = 3 };

std::string_view field_kind_word(FieldKind k);
std::optional<FieldKind> field_kind_from_word(std::string_view w);
std::string_view key_name_word(KeyName k);
std::optional<KeyName> key_name_from_word(std::string_view w);

// The control a step acts on, named by its label and, when known, kind, group
// label and position among like controls.
struct StepAnchor {
  std::string label;
  std::optional<FieldKind> kind;
  std::optional<std::string> container;
  std::optional<uint32_t> index;
  bool operator==(const StepAnchor&) const = default;
};

struct ClickStep {
  StepAnchor anchor;
  std::array<double, 2> rel{0.5, 0.5};
  bool operator==(const ClickStep&) const = default;
};
struct TypeStep {
  StepAnchor anchor;
  std::string placeholder;
  bool operator==(const TypeStep&) const = default;
};
struct SelectStep {
  StepAnchor anchor;
  std::string placeholder;
  bool operator==(const SelectStep&) const = default;
};
struct KeyStep {
  KeyName name = KeyName::Enter;
  bool operator==(const KeyStep&) const = default;
};
struct ScrollStep {
  int64_t dy = 0;
  bool operator==(const ScrollStep&) const = default;
};
using RecipeStep = std::variant<ClickStep, TypeStep, SelectStep, KeyStep, ScrollStep>;

struct Recipe {
  std::string emr;
  std::optional<std::string> emr_version;
  std::string flow;
  std::vector<RecipeStep> steps;
  std::optional<std::string> recorded_from;
  bool operator==(const Recipe&) const = default;
};

struct ClickAction {
  int64_t x = 0, y = 0;
  std::optional<std::string> why;
  bool operator==(const ClickAction&) const = default;
};
struct TypeAction {
  std::string placeholder;
  std::optional<std::string> why;
  bool operator==(const TypeAction&) const = default;
};
struct SelectAction {
  std::string placeholder;
  std::optional<std::string> why;
  bool operator==(const SelectAction&) const = default;
};
struct KeyAction {
  KeyName name = KeyName::Enter;
  bool operator==(const KeyAction&) const = default;
};
struct ScrollAction {
  int64_t dy = 0;
  bool operator==(const ScrollAction&) const = default;
};
struct DoneAction {
  std::optional<std::string> why;
  bool operator==(const DoneAction&) const = default;
};
struct FailAction {
  std::string why;
  bool operator==(const FailAction&) const = default;
};
using Action = std::variant<ClickAction, TypeAction, SelectAction, KeyAction, ScrollAction, DoneAction, FailAction>;

// "click", "type", "select", "key", "scroll", "done" or "fail".
std::string_view action_word(const Action& a);
std::string_view step_word(const RecipeStep& s);

struct PatientCheck {
  std::string decision;  // "proceed", "confirm", "stop" are acted on
  std::vector<std::string> stops;
  ScreenPatient patient;
};

// Readers: none on any failure; the reason is never shown.
std::optional<RecipeStep> read_recipe_step(const platform::Json& v);
std::optional<Recipe> read_recipe(const platform::Json& v);
std::optional<Action> read_action(const platform::Json& v);
std::optional<PatientCheck> read_patient_check(const platform::Json& v);
std::optional<Action> read_action_text(std::string_view text);
std::optional<Recipe> read_recipe_text(std::string_view text);

platform::Json write_recipe_step(const RecipeStep& s);
platform::Json write_recipe(const Recipe& r);
platform::Json write_action(const Action& a);

}  // namespace mivo::assist
