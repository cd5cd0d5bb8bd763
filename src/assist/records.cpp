/*
 * Converts recipes, steps, actions and patient checks between JSON and their C++ types. A reader
 * picks the variant alternative by the "action" word, pulls the members through a FieldReader and
 * checks ok() at the end, so one bad member discards the whole record. The writers take the same
 * words from tables indexed by enum value or variant index. A new kind of step or action therefore
 * has to be added to the variant, its word table, the reader and the writer together.
 */
#include "assist/records.h"

#include <cmath>

namespace mivo::assist {

using platform::FieldReader;
using platform::Json;

namespace {
// Indexed by the numeric value of FieldKind: Select is 1 and gives "select". Reordering either
// side changes the words written and how stored ones are read.
constexpr std::string_view kKindWords[] = {"text", "select", "button", "other"};
// Same rule for KeyName: Escape is 2 and gives "Escape". Matching is exact, so "enter" in lower
// case is not a key.
constexpr std::string_view kKeyWords[] = {"Enter", "Tab", "Escape", "Backspace"};
}  // namespace

std::string_view field_kind_word(FieldKind k) { return kKindWords[static_cast<size_t>(k)]; }
std::optional<FieldKind> field_kind_from_word(std::string_view w) {
  for (size_t i = 0; i < std::size(kKindWords); ++i)
    if (kKindWords[i] == w) return static_cast<FieldKind>(i);
  return std::nullopt;
}
std::string_view key_name_word(KeyName k) { return kKeyWords[static_cast<size_t>(k)]; }
std::optional<KeyName> key_name_from_word(std::string_view w) {
  for (size_t i = 0; i < std::size(kKeyWords); ++i)
    if (kKeyWords[i] == w) return static_cast<KeyName>(i);
  return std::nullopt;
}

std::string_view action_word(const Action& a) {
  // Follows the order of alternatives in Action: a ScrollAction has index 4 and gives "scroll". An
  // alternative without a word here would read past the end of the table.
  constexpr std::string_view words[] = {"click", "type", "select", "key", "scroll", "done", "fail"};
  return words[a.index()];
}
std::string_view step_word(const RecipeStep& s) {
  // Follows the order of RecipeStep, which has neither done nor fail.
  constexpr std::string_view words[] = {"click", "type", "select", "key", "scroll"};
  return words[s.index()];
}

namespace {

// Fails the reader as well as returning none, so the caller's final ok() test rejects the record
// even if it ignores the result.
std::optional<KeyName> read_key(FieldReader& r) {
  const Json& v = r.value("name");
  auto k = v.is_string() ? key_name_from_word(v.get<std::string>()) : std::nullopt;
  if (!k) r.fail();
  return k;
}

StepAnchor read_anchor(FieldReader& r) {
  StepAnchor a;
  a.label = r.text("label");
  if (auto kind = r.opt_text("kind")) {
    a.kind = field_kind_from_word(*kind);
    // An unknown kind word fails the whole step; it is not treated as an absent kind.
    if (!a.kind) r.fail();
  }
  a.container = r.opt_text("container");
  if (auto index = r.opt_uint64("index")) {
    // A value above 4294967295 is refused here, because the cast would otherwise wrap it to
    // another control's index: 4294967296 would become 0.
    if (*index > UINT32_MAX) r.fail();
    else a.index = static_cast<uint32_t>(*index);
  }
  return a;
}

// The tag, or none (and the reader failed).
std::optional<std::string> tag(FieldReader& r) {
  auto word = r.text("action");
  if (!r.ok()) return std::nullopt;
  return word;
}

}  // namespace

// The reads in the branches are not tested one by one; the ok() test at the end covers them. An
// unknown action word matches no branch, leaves step empty and so yields none.
std::optional<RecipeStep> read_recipe_step(const Json& v) {
  FieldReader r(v);
  auto word = tag(r);
  if (!word) return std::nullopt;
  std::optional<RecipeStep> step;
  if (*word == "click") {
    ClickStep c;
    c.anchor = read_anchor(r);
    const Json& rel = r.value("rel");
    // These shape tests bypass the reader's fail state, so they return at once. They must come
    // before the get calls, which expect two numbers.
    if (!rel.is_array() || rel.size() != 2 || !rel[0].is_number() || !rel[1].is_number()) return std::nullopt;
    c.rel = {rel[0].get<double>(), rel[1].get<double>()};
    step = c;
  } else if (*word == "type" || *word == "select") {
    StepAnchor anchor = read_anchor(r);
    std::string placeholder = r.text("placeholder");
    if (*word == "type") step = TypeStep{anchor, placeholder};
    else step = SelectStep{anchor, placeholder};
  } else if (*word == "key") {
    auto k = read_key(r);
    if (k) step = KeyStep{*k};
  } else if (*word == "scroll") {
    step = ScrollStep{r.int64("dy")};
  }
  if (!r.ok() || !step) return std::nullopt;
  return step;
}

// All or nothing: one unreadable step rejects the recipe, so a replay cannot run with a step
// silently left out. An empty steps array is accepted.
std::optional<Recipe> read_recipe(const Json& v) {
  FieldReader r(v);
  Recipe out;
  // Absent reads as empty; null or another type fails.
  auto text_or_empty = [&](std::string_view key) { return r.has(key) ? r.text(key) : std::string(); };
  out.emr = text_or_empty("emr");
  out.flow = text_or_empty("flow");
  out.emr_version = r.opt_text("emrVersion");
  out.recorded_from = r.opt_text("recordedFrom");
  const Json& steps = r.value("steps");
  // Each step gets its own FieldReader in read_recipe_step, so nothing in the loop can change r,
  // and this one ok() test is enough.
  if (!r.ok() || !steps.is_array()) return std::nullopt;
  for (const auto& s : steps) {
    auto step = read_recipe_step(s);
    if (!step) return std::nullopt;
    out.steps.push_back(std::move(*step));
  }
  return out;
}

// Works like read_recipe_step, with two more words. The reason is optional for click, type, select
// and done, but required for fail, whose text the model loop shows as the cause of the stop.
std::optional<Action> read_action(const Json& v) {
  FieldReader r(v);
  auto word = tag(r);
  if (!word) return std::nullopt;
  std::optional<Action> action;
  if (*word == "click") {
    ClickAction c;
    c.x = r.int64("x");
    c.y = r.int64("y");
    c.why = r.opt_text("why");
    action = c;
  } else if (*word == "type" || *word == "select") {
    std::string placeholder = r.text("placeholder");
    auto why = r.opt_text("why");
    if (*word == "type") action = TypeAction{placeholder, why};
    else action = SelectAction{placeholder, why};
  } else if (*word == "key") {
    if (auto k = read_key(r)) action = KeyAction{*k};
  } else if (*word == "scroll") {
    action = ScrollAction{r.int64("dy")};
  } else if (*word == "done") {
    action = DoneAction{r.opt_text("why")};
  } else if (*word == "fail") {
    action = FailAction{r.text("why")};
  }
  if (!r.ok() || !action) return std::nullopt;
  return action;
}

// decision is required, yet its wording is not checked here. stops and patient may be absent,
// leaving their defaults; once present they must be well formed, so a null stops or one entry that
// is not a string rejects the check.
std::optional<PatientCheck> read_patient_check(const Json& v) {
  FieldReader r(v);
  PatientCheck c;
  c.decision = r.text("decision");
  if (r.has("stops")) {
    const Json& stops = r.value("stops");
    if (!stops.is_array()) return std::nullopt;
    for (const auto& s : stops) {
      if (!s.is_string()) return std::nullopt;
      c.stops.push_back(s.get<std::string>());
    }
  }
  if (r.has("patient")) {
    auto p = emr::read_screen_patient(r.value("patient"));
    if (!p) return std::nullopt;
    c.patient = std::move(*p);
  }
  if (!r.ok()) return std::nullopt;
  return c;
}

std::optional<Action> read_action_text(std::string_view text) {
  auto v = platform::parse_strict(text);
  if (!v) return std::nullopt;
  return read_action(*v);
}
std::optional<Recipe> read_recipe_text(std::string_view text) {
  auto v = platform::parse_strict(text);
  if (!v) return std::nullopt;
  return read_recipe(*v);
}

namespace {

// Writes into the step's own object, not a nested one, because read_anchor looks for these members
// beside "action".
void write_anchor(Json& o, const StepAnchor& a) {
  o["label"] = a.label;
  if (a.kind) o["kind"] = field_kind_word(*a.kind);
  if (a.container) o["container"] = *a.container;
  if (a.index) o["index"] = *a.index;
}

void write_why(Json& o, const std::optional<std::string>& why) {
  if (why) o["why"] = *why;
}

}  // namespace

Json write_recipe_step(const RecipeStep& s) {
  Json o = Json::object();
  o["action"] = step_word(s);
  std::visit(
      [&](const auto& step) {
        using T = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<T, ClickStep>) {
          write_anchor(o, step.anchor);
          // A fraction that is not finite becomes null, which read_recipe_step then refuses, since
          // null is not a number.
          o["rel"] = Json::array({platform::finite_or_null(step.rel[0]), platform::finite_or_null(step.rel[1])});
        } else if constexpr (std::is_same_v<T, TypeStep> || std::is_same_v<T, SelectStep>) {
          write_anchor(o, step.anchor);
          o["placeholder"] = step.placeholder;
        } else if constexpr (std::is_same_v<T, KeyStep>) {
          o["name"] = key_name_word(step.name);
        } else {
          o["dy"] = step.dy;
        }
      },
      s);
  return o;
}

Json write_recipe(const Recipe& r) {
  Json o = Json::object();
  o["emr"] = r.emr;
  o["flow"] = r.flow;
  Json steps = Json::array();
  for (const auto& s : r.steps) steps.push_back(write_recipe_step(s));
  o["steps"] = std::move(steps);
  if (r.emr_version) o["emrVersion"] = *r.emr_version;
  if (r.recorded_from) o["recordedFrom"] = *r.recorded_from;
  return o;
}

Json write_action(const Action& a) {
  Json o = Json::object();
  o["action"] = action_word(a);
  std::visit(
      [&](const auto& act) {
        using T = std::decay_t<decltype(act)>;
        if constexpr (std::is_same_v<T, ClickAction>) {
          o["x"] = act.x;
          o["y"] = act.y;
          write_why(o, act.why);
        } else if constexpr (std::is_same_v<T, TypeAction> || std::is_same_v<T, SelectAction>) {
          o["placeholder"] = act.placeholder;
          write_why(o, act.why);
        } else if constexpr (std::is_same_v<T, KeyAction>) {
          o["name"] = key_name_word(act.name);
        } else if constexpr (std::is_same_v<T, ScrollAction>) {
          o["dy"] = act.dy;
        } else if constexpr (std::is_same_v<T, DoneAction>) {
          write_why(o, act.why);
        } else {
          // Written without a test, unlike the optional reasons, because read_action rejects a
          // fail that has no why.
          o["why"] = act.why;
        }
      },
      a);
  return o;
}

}  // namespace mivo::assist
