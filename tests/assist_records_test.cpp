// The EMR Assist wire records and the flow list: strict readers, writers and the
// loader's keep rules, as tables of the texts the page engine may send.
#include <gtest/gtest.h>

#include "assist/flows.h"
#include "assist/records.h"
#include "assist/requests.h"

using namespace mivo;
using namespace mivo::assist;
using platform::Json;

namespace {

// One text from the model and the action it should give. An empty want means that the text must be
// refused as a whole, not partly read.
struct ActionCase {
  const char* name;
  const char* text;
  std::optional<Action> want;  // none: the read fails
};
class ActionRead : public testing::TestWithParam<ActionCase> {};
// Comparing the optionals covers both outcomes at once: a refusal where an action was expected
// fails, and so does an action with a wrong member.
TEST_P(ActionRead, ReadsOrFails) { EXPECT_EQ(read_action_text(GetParam().text), GetParam().want) << GetParam().text; }
// Coordinates must be written as whole numbers, so 6e2 is refused although it equals 600. A null
// "why" counts as absent, but "fail" needs a real one. Unknown extra members are ignored, while a
// repeated member fails the read, since it would be unclear which one counts. Key names must match
// in letter case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionRead,
    testing::Values(
        ActionCase{"ClickWithoutWhy", R"({"action":"click","x":640,"y":-2})", ClickAction{640, -2, std::nullopt}},
        ActionCase{"ClickWithFraction", R"({"action":"click","x":640.5,"y":2})", std::nullopt},
        ActionCase{"ClickWithExponent", R"({"action":"click","x":6e2,"y":2})", std::nullopt},
        ActionCase{"ClickWithoutX", R"({"action":"click","y":2})", std::nullopt},
        ActionCase{"WhyNullIsNone", R"({"why":null,"action":"type","placeholder":"dose"})", TypeAction{"dose", std::nullopt}},
        ActionCase{"Select", R"({"action":"select","placeholder":"route","why":"pick"})", SelectAction{"route", "pick"}},
        ActionCase{"DoneWithoutWhy", R"({"action":"done"})", DoneAction{}},
        ActionCase{"FailWithoutWhy", R"({"action":"fail"})", std::nullopt},
        ActionCase{"Fail", R"({"action":"fail","why":"no box"})", FailAction{"no box"}},
        ActionCase{"KeyExactCase", R"({"action":"key","name":"Tab"})", KeyAction{KeyName::Tab}},
        ActionCase{"KeyLowerCase", R"({"action":"key","name":"enter"})", std::nullopt},
        ActionCase{"UnknownWord", R"({"action":"drag"})", std::nullopt},
        ActionCase{"ScrollExtraMember", R"({"action":"scroll","dy":-300,"speed":2})", ScrollAction{-300}},
        ActionCase{"ScrollWithoutAction", R"({"dy":-300})", std::nullopt},
        ActionCase{"ActionTwice", R"({"action":"scroll","dy":-300,"action":"scroll"})", std::nullopt},
        ActionCase{"ActionNotText", R"({"action":1})", std::nullopt},
        ActionCase{"NotAnObject", R"(["click",1,2])", std::nullopt}),
    [](const auto& i) { return std::string(i.param.name); });

// The text of one recipe step and whether it may be read. The values that come out are checked in
// the whole recipe test and the round trips below.
struct StepCase {
  const char* name;
  const char* text;
  bool reads;
};
class StepRead : public testing::TestWithParam<StepCase> {};
TEST_P(StepRead, ReadsOrFails) {
  auto v = platform::parse_strict(GetParam().text);
  // The text must be valid JSON first. Otherwise a typing error in the table would look like a
  // refusal by the step reader.
  ASSERT_TRUE(v);
  EXPECT_EQ(read_recipe_step(*v).has_value(), GetParam().reads) << GetParam().text;
}
// The index is a 32-bit unsigned number: 4294967295 is the largest that fits, and one more must
// fail and not wrap round to 0. A null kind counts as absent, but an unknown kind fails. "done" is
// a word for the model's answers and has no place in a recipe.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepRead,
    testing::Values(StepCase{"Click", R"({"action":"click","label":"Dose","rel":[0.5,0.5]})", true},
                    StepCase{"ClickWithoutRel", R"({"action":"click","label":"Dose"})", false},
                    StepCase{"RelOneNumber", R"({"action":"click","label":"Dose","rel":[0.5]})", false},
                    StepCase{"RelThreeNumbers", R"({"action":"click","label":"Dose","rel":[0,0,0]})", false},
                    StepCase{"RelText", R"({"action":"click","label":"Dose","rel":["a",0]})", false},
                    StepCase{"TypeIndexNegative", R"({"action":"type","label":"D","placeholder":"d","index":-1})", false},
                    StepCase{"TypeIndexTooLarge", R"({"action":"type","label":"D","placeholder":"d","index":4294967296})", false},
                    StepCase{"TypeIndexLargest", R"({"action":"type","label":"D","placeholder":"d","index":4294967295})", true},
                    StepCase{"KindUnknown", R"({"action":"select","label":"D","placeholder":"d","kind":"slider"})", false},
                    StepCase{"KindNull", R"({"action":"select","label":"D","placeholder":"d","kind":null})", true},
                    StepCase{"KeyBackspace", R"({"action":"key","name":"Backspace"})", true},
                    StepCase{"ScrollFraction", R"({"action":"scroll","dy":1.5})", false},
                    StepCase{"DoneIsNoStep", R"({"action":"done"})", false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(RecipeRead, WholeRecipeAndItsDefaults) {
  auto r = read_recipe_text(R"({"steps":[{"action":"click","label":"Add","rel":[1,0],"kind":"button","index":2}]})");
  ASSERT_TRUE(r);
  // Missing emr and flow members become empty strings and do not fail the read.
  EXPECT_EQ(r->emr, "");
  EXPECT_EQ(r->flow, "");
  auto& click = std::get<ClickStep>(r->steps.at(0));
  // The text holds the whole numbers 1 and 0, which are read as floating point, unlike click
  // coordinates, where a fraction is refused.
  EXPECT_EQ(click.rel[0], 1.0);
  EXPECT_EQ(click.rel[1], 0.0);
  EXPECT_EQ(click.anchor.kind, FieldKind::Button);
  EXPECT_EQ(click.anchor.index, 2u);

  // The steps have no default, so a recipe without them is refused.
  EXPECT_FALSE(read_recipe_text(R"({"emr":"oscar","flow":"rx"})"));
  EXPECT_FALSE(read_recipe_text(R"({"emr":null,"steps":[]})"));  // a default member may not be null
  // One bad step fails the whole recipe.
  EXPECT_FALSE(read_recipe_text(R"({"steps":[{"action":"key","name":"Tab"},{"action":"type","label":"x",)"
                                R"("placeholder":"d","kind":"slider"}]})"));
}

TEST(RecordsWrite, MembersInByteOrderAndOptionalsLeftOut) {
  // The whole number 1 comes out as 1.0 because the position is stored as floating point. The
  // kind, container and index are not set here and are left out, not written as null.
  EXPECT_EQ(platform::to_text(write_recipe_step(ClickStep{{"Dose"}, {0.25, 1}})),
            R"({"action":"click","label":"Dose","rel":[0.25,1.0]})");
  // JSON has no way to write NaN, so it becomes null and the text stays valid. The members are
  // sorted by name, whatever their order in the struct.
  EXPECT_EQ(platform::to_text(write_recipe_step(ClickStep{{"Dose", FieldKind::Text, "Rx", 3}, {NAN, 0}})),
            R"({"action":"click","container":"Rx","index":3,"kind":"text","label":"Dose","rel":[null,0.0]})");
  // The second member is not set and leaves no trace in the text. The three steps cover the kinds
  // that have no position.
  Recipe r{"oscar", std::nullopt, "rx", {KeyStep{KeyName::Tab}, ScrollStep{-3}, TypeStep{{"Dose"}, "dose"}}, "desktop-learn"};
  EXPECT_EQ(platform::to_text(write_recipe(r)),
            R"({"emr":"oscar","flow":"rx","recordedFrom":"desktop-learn","steps":[{"action":"key","name":"Tab"},)"
            R"({"action":"scroll","dy":-3},{"action":"type","label":"Dose","placeholder":"dose"}]})");
  // What is written reads back the same.
  EXPECT_EQ(read_recipe(write_recipe(r)), r);
  // One value of each action kind goes through the writer and the reader, some with a "why" and
  // some without. A kind that is added later needs an entry here as well.
  for (const Action& a : std::vector<Action>{ClickAction{1, 2, "why"}, TypeAction{"dose", std::nullopt},
                                             SelectAction{"route", "r"}, KeyAction{KeyName::Escape}, ScrollAction{4},
                                             DoneAction{}, FailAction{"no"}})
    EXPECT_EQ(read_action(write_action(a)), a) << platform::to_text(write_action(a));
  // A missing "why" is left out when written, although the reader would accept a null.
  EXPECT_EQ(platform::to_text(write_action(DoneAction{})), R"({"action":"done"})");
}

TEST(PatientCheckRead, DefaultsAndFailures) {
  // The decision is the one member that has to be there. The stops and the patient fall back to
  // empty values.
  auto c = read_patient_check(Json{{"decision", "proceed"}});
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->stops.empty());
  EXPECT_EQ(c->patient, ScreenPatient{});
  c = read_patient_check(Json::parse(R"({"decision":"stop","stops":["PATIENT_MISMATCH","OTHER"],)"
                                     R"("patient":{"name":"Ann","confidence":0.9}})"));
  ASSERT_TRUE(c);
  // The stop codes are kept as plain text in the order they came, so a code the reader has no
  // special handling for still gets through.
  EXPECT_EQ(c->stops, (std::vector<std::string>{"PATIENT_MISMATCH", "OTHER"}));
  EXPECT_EQ(c->patient.name, "Ann");
  // A null patient is refused, while a missing one gets the default. This differs from an action's
  // "why", where null and missing mean the same.
  EXPECT_FALSE(read_patient_check(Json::parse(R"({"decision":"stop","patient":null})")));
  EXPECT_FALSE(read_patient_check(Json::parse(R"({"stops":[]})")));
  // One entry of the wrong type fails the whole check, so a stop code cannot be dropped unnoticed.
  EXPECT_FALSE(read_patient_check(Json::parse(R"({"decision":"stop","stops":[1]})")));
}

TEST(StepRequest, BodyAndReply) {
  // The length is given because the picture is raw bytes, not text. The scale is NaN on purpose,
  // to show that it is written as null.
  StepRequest r{"oscar", "rx", {std::string("\x89PNG", 4), 400, 300, NAN}, {TypeAction{"dose", std::nullopt}}};
  // The four picture bytes become eight base64 characters: three bytes fill the first group of
  // four, and the last byte fills two places and needs two padding signs.
  EXPECT_EQ(platform::to_text(step_request_body(r)),
            R"({"emr":"oscar","flow":"rx","history":[{"action":"type","placeholder":"dose"}],)"
            R"("screenshot":{"height":300,"png":"iVBORw==","scale":null,"width":400}})");
  // The outer object may hold other members such as modelMs. The action sits one level down and is
  // read by the same strict rules as above.
  EXPECT_EQ(read_step_reply(Json::parse(R"({"action":{"action":"done"},"modelMs":12})")).value(), Action{DoneAction{}});
  // A missing action, a reply that is not an object and an unknown key name all give the same
  // general error, so the caller has one case to handle.
  for (const char* bad : {R"({"modelMs":12})", R"([])", R"({"action":{"action":"key","name":"F5"}})"})
    EXPECT_EQ(read_step_reply(Json::parse(bad)).error(), "Unexpected answer") << bad;
}

TEST(AssistId, Rule) {
  EXPECT_TRUE(valid_assist_id("rx.order_2-b"));
  // Sixty characters is the longest id allowed. The list below tries 61.
  EXPECT_TRUE(valid_assist_id(std::string(60, 'a')));
  // The empty id, blanks, slashes, braces and accented letters are refused. Braces also mark
  // placeholders, so an id that held them could be mistaken for one.
  for (std::string bad : {std::string(), std::string(61, 'a'), std::string("a b"), std::string("a/b"),
                          std::string("{dose}"), std::string("é")})
    EXPECT_FALSE(valid_assist_id(bad)) << bad;
}

// Builds a flow with one field, so that each entry in the table below shows just the parts that
// matter for its rule.
Flow flow(std::string id, std::string name, std::vector<std::string> placeholders, std::vector<SelectField> selects = {}) {
  return {std::move(id), std::move(name), {"Field"}, std::move(placeholders), std::move(selects)};
}

TEST(FlowKeep, DropsWhatBreaksTheRules) {
  // Ten flows go in, and eight of them break one rule each: a repeated id, an id that is too long,
  // a blank or a slash in the id, a blank name, a placeholder listed twice, a placeholder that is
  // also a dropdown, and braces in a placeholder.
  auto kept = keep_valid_flows({
      flow("rx", "Prescription", {"drug"}),
      flow("rx", "Second with the same id", {"drug"}),
      flow(std::string(61, 'a'), "Too long", {}),
      flow("a b", "Space", {}),
      flow("a/b", "Slash", {}),
      flow("blank", "   ", {}),
      flow("twice", "Twice", {"dose", "dose"}),
      flow("select-twice", "Select twice", {"route"}, {{"route", "Route"}}),
      flow("braces", "Braces", {"{dose}"}),
      flow("labs", "Labs", {"test"}, {{"site", "Site"}}),
  });
  ASSERT_EQ(kept.size(), 2u);
  // Of two flows with the same id the first is kept, so the order of the list decides.
  EXPECT_EQ(kept[0].name, "Prescription");
  EXPECT_EQ(kept[1].id, "labs");
  // The typed placeholders come first and the dropdown ones after them.
  EXPECT_EQ(flow_placeholders(kept[1]), (std::vector<std::string>{"test", "site"}));
}

TEST(FlowRead, StrictShape) {
  // The selects may be missing and the unknown member x is ignored.
  auto flows = read_flows(Json::parse(R"([{"id":"rx","name":"Rx","fields":["Drug"],"placeholders":["drug"],"x":1}])"));
  ASSERT_TRUE(flows);
  EXPECT_TRUE(flows->at(0).selects.empty());
  EXPECT_FALSE(read_flows(Json::parse(R"([{"id":"rx","name":"Rx","placeholders":[]}])")));  // no fields
  // An empty field list is fine here. The number among the placeholders is what fails the read.
  EXPECT_FALSE(read_flows(Json::parse(R"([{"id":"rx","name":"Rx","fields":[],"placeholders":[1]}])")));
  // A dropdown needs its label as well as its placeholder, because the label is how it is found on
  // screen.
  EXPECT_FALSE(read_flows(Json::parse(R"([{"id":"rx","name":"Rx","fields":[],"placeholders":[],)"
                                      R"("selects":[{"placeholder":"r"}]}])")));
  // The list itself must be the outermost value. An object wrapped around it is refused.
  EXPECT_FALSE(read_flows(Json::parse(R"({"flows":[]})")));
}

}  // namespace
