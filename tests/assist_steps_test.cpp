// The step engine of one job: the patient check and its confirmation on the
// card, the recipe replay with its fall-back to the model, and the stop paths.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "assist/assist.h"
#include "assist/steps.h"
#include "support/fake_emr.h"
#include "support/shell_app.h"

using namespace mivo;
using namespace mivo::assist;
using namespace std::chrono_literals;
using platform::Json;

namespace {

// A job that succeeds unless a test changes it: the patient check says proceed, and the recipe has
// no steps. Each test alters the members it needs, calls run_steps and looks at the outcome, the
// inputs and the stored recipes.
class Steps : public testing::Test {
 protected:
  Steps() {
    // The two "Add" buttons share a label on purpose, so a recipe step needs an index to tell them
    // apart.
    emr.list = {{"Dose", std::nullopt, 200, 200, 200, 40, FieldKind::Text, true, {}},
                {"Add", std::nullopt, 200, 300, 100, 40, FieldKind::Button, false, {}},
                {"Add", std::nullopt, 400, 300, 100, 40, FieldKind::Button, false, {}}};
    job.emr_window = &emr;
    job.stop = std::make_shared<std::atomic<bool>>(false);
    job.expected = Patient{"Ann Lee", "1970-01-02", std::nullopt};
    // The callback returns the check member as it is at the time of the call, so a test can change
    // the decision after construction.
    job.patient_check = [this](const Json& body) -> std::expected<PatientCheck, std::string> {
      bodies.push_back(body);
      return check;
    };
    // Success with an empty optional means that there is no recipe, which is not the same as a
    // failed load.
    job.load_recipe = [this]() -> std::expected<std::optional<Recipe>, std::string> { return recipe; };
    job.put_recipe = [this](const Recipe& r) -> std::expected<void, std::string> {
      stored.push_back(r);
      return {};
    };
    job.log = [this](const std::string& l) { lines.push_back(l); };
    job.emr = "oscar";
    job.flow = {"rx", "Orders", {}, {"dose"}, {}};
    job.values = {{"dose", "5 mg"}};
    check = {"proceed", {}, {"Ann Lee", "1970-01-02", std::nullopt, 0.9}};
  }
  AssistOutcome run_steps() { return assist_steps(app.handle, job); }
  bool logged(const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); }

  test::ShellApp app;
  test::FakeEmr emr;
  StepsJob job;
  PatientCheck check;
  // An empty step list lets the replay finish at once, so tests about the patient check reach a
  // done outcome without any input.
  std::optional<Recipe> recipe = Recipe{"oscar", std::nullopt, "rx", {}, std::nullopt};
  std::vector<Json> bodies;
  std::vector<Recipe> stored;
  std::vector<std::string> lines;
};

TEST_F(Steps, AStopAskedBeforeTheStartDoesNothing) {
  job.stop->store(true);
  EXPECT_TRUE(std::holds_alternative<OutcomeStopped>(run_steps()));
  // No request reached the patient check, so the stop is seen before the screenshot is sent.
  EXPECT_TRUE(bodies.empty());
}

TEST_F(Steps, ThePatientCheckBody) {
  ASSERT_TRUE(std::holds_alternative<OutcomeDone>(run_steps()));
  // An unset health card is written as null here, whereas recipes and actions leave unset members
  // out.
  EXPECT_EQ(platform::to_text(bodies.at(0)),
            R"({"emr":"oscar","expectedPatient":{"dateOfBirth":"1970-01-02","healthCard":null,"name":"Ann Lee"},)"
            R"("height":300,"image":"cG5n","mediaType":"image/png","width":400})");
  EXPECT_TRUE(logged("assist: patient check proceed [] (expected: true)"));
  job.emr = "epic";
  run_steps();
  // This EMR id is sent as "other", while "oscar" above is sent under its own name. The second run
  // adds its body after the first, hence index 1.
  EXPECT_EQ(bodies.at(1)["emr"], "other");
}

// One answer of the patient check and the card title it should lead to. The expected flag says
// whether the job knows beforehand which patient should be on screen.
struct DecisionCase {
  const char* name;
  const char* decision;
  std::vector<std::string> stops;
  bool expected;
  const char* screen_name;
  const char* title;  // "" : goes on
};
class Decisions : public Steps, public testing::WithParamInterface<DecisionCase> {};
TEST_P(Decisions, StopOrGoOn) {
  const auto& c = GetParam();
  check.decision = c.decision;
  check.stops = c.stops;
  check.patient.name = c.screen_name;
  if (!c.expected) job.expected.reset();
  std::thread answer;
  // Only the case that really waits for an answer gets a helper thread. With a blank name no
  // question is asked, so the helper would wait for ever and the join below would hang.
  if (std::string(c.decision) == "confirm" && !c.expected && std::string(c.title).empty())
    answer = std::thread([&] {
      // The answer has to come after the question is posted, so the helper polls until a
      // confirmation is pending.
      while (!app.handle.state<AssistState>().pending_confirm.with([](auto& s) { return s.has_value(); }))
        std::this_thread::sleep_for(1ms);
      answer_patient_confirm(app.handle.state<AssistState>(), true);
    });
  auto outcome = run_steps();
  // The join comes before the assertions: a failed ASSERT leaves the function, and destroying a
  // thread that is still joinable ends the program.
  if (answer.joinable()) answer.join();
  if (std::string(c.title).empty()) {
    ASSERT_TRUE(std::holds_alternative<OutcomeDone>(outcome));
  } else {
    ASSERT_TRUE(std::holds_alternative<OutcomeStop>(outcome));
    EXPECT_EQ(std::get<OutcomeStop>(outcome).title, c.title);
  }
}
// Proceeding needs an expected patient, no stop codes and the exact word "proceed". Confirming
// needs the opposite, no expected patient, and a name on screen that the user can judge. A
// mismatch sets the title even when another code comes first. The screen says "Ann" where "Ann
// Lee" is expected and the job still goes on, so the engine relies on the check's decision and
// does not compare names itself.
INSTANTIATE_TEST_SUITE_P(
    Checks, Decisions,
    testing::Values(DecisionCase{"ProceedExpected", "proceed", {}, true, "Ann", ""},
                    DecisionCase{"ProceedWithoutExpected", "proceed", {}, false, "Ann", "Can't confirm the patient"},
                    DecisionCase{"ProceedWithStops", "proceed", {"PATIENT_UNREADABLE"}, true, "Ann", "Can't confirm the patient"},
                    DecisionCase{"ConfirmAnswered", "confirm", {}, false, "Ann", ""},
                    DecisionCase{"ConfirmWithExpected", "confirm", {}, true, "Ann", "Can't confirm the patient"},
                    DecisionCase{"ConfirmBlankName", "confirm", {}, false, "  ", "Can't confirm the patient"},
                    DecisionCase{"StopMismatchWins", "stop", {"PATIENT_UNREADABLE", "PATIENT_MISMATCH"}, true, "Ann",
                                 "Different patient"},
                    DecisionCase{"CapitalProceed", "Proceed", {}, true, "Ann", "Can't confirm the patient"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Steps, AnUnansweredConfirmationIsNotConfirmed) {
  job.expected.reset();
  check.decision = "confirm";
  // The short wait keeps the test quick, as nobody answers here.
  job.confirm_wait = 20ms;
  EXPECT_TRUE(std::holds_alternative<OutcomeNotConfirmed>(run_steps()));
  // The pending question is removed when the wait ends, so a late answer cannot confirm a job that
  // is already over.
  EXPECT_FALSE(app.handle.state<AssistState>().pending_confirm.with([](auto& s) { return s.has_value(); }));
  EXPECT_TRUE(logged("assist: patient not confirmed"));
}

TEST_F(Steps, AnotherChartAfterTheCheckTypesNothing) {
  job.patient_check = [this](const Json&) -> std::expected<PatientCheck, std::string> {
    // The title changes while the check is being answered, so the patient that was checked may no
    // longer be the one on screen.
    emr.window.title = "Chart - Bob";
    return check;
  };
  auto outcome = run_steps();
  EXPECT_EQ(std::get<OutcomeFailed>(outcome).reason, "The chart changed during the patient check; nothing was typed");
  // The job ends even though the check itself said proceed.
  EXPECT_TRUE(emr.inputs.empty());
}

TEST_F(Steps, ReplayAndItsFallBack) {
  // Index 1 of two "Add" buttons; the point stays inside the frame.
  recipe->steps = {ClickStep{{"Add", std::nullopt, std::nullopt, 1}, {1.5, -1}}, KeyStep{KeyName::Tab}};
  auto outcome = run_steps();
  ASSERT_TRUE(std::holds_alternative<OutcomeDone>(outcome));
  // A replay uses a recipe that already exists, so it saves no new draft.
  EXPECT_FALSE(std::get<OutcomeDone>(outcome).draft_saved);
  EXPECT_EQ(std::get<OutcomeDone>(outcome).actions, 2u);
  // The second button covers 400 to 500 across and 300 to 340 down. The recorded point works out
  // at 400 + 1.5 * 100 = 550 and 300 - 40 = 260, both outside, and is pulled back to one point
  // inside the edges: 499 and 301.
  EXPECT_EQ(emr.inputs, (std::vector<std::string>{"click 499,301", "key Tab"}));
  EXPECT_TRUE(stored.empty());
  // Steps are counted from 1 in the log.
  EXPECT_TRUE(logged("assist: replay 2 of 2: key"));

  // A label not on screen: without the model it ends the job, with it the model takes over.
  recipe->steps = {ClickStep{{"Renew"}, {0.5, 0.5}}};
  EXPECT_EQ(std::get<OutcomeFailed>(run_steps()).reason, "anchor missing: Renew");
  std::vector<StepRequest> asked;
  job.model = [&](const StepRequest& r) -> std::expected<Action, std::string> {
    asked.push_back(r);
    return DoneAction{};
  };
  ASSERT_TRUE(std::holds_alternative<OutcomeDone>(run_steps()));
  ASSERT_EQ(asked.size(), 1u);
  // The model's first request already tells it which label the replay could not find, so it can
  // carry on from there.
  EXPECT_EQ(platform::to_text(write_action(asked[0].history.at(0))),
            R"({"action":"fail","why":"recipe step failed: Renew"})");
  EXPECT_TRUE(logged("assist: recipe step 1 failed (Renew); asking MIVO"));
}

TEST_F(Steps, ReplayRefusals) {
  // The click after Enter would work if it were reached. The empty input list at the end shows
  // that the refusal ends the replay and does not skip to the next step.
  recipe->steps = {KeyStep{KeyName::Enter}, ClickStep{{"Add", std::nullopt, std::nullopt, 1}, {0.5, 0.5}}};
  EXPECT_EQ(std::get<OutcomeFailed>(run_steps()).reason,
            "A recipe step would press Enter outside a list; nothing more was typed");
  recipe->steps = {ClickStep{{"Add"}, {0.5, 0.5}}};  // two match and no index
  // With two matches and no index the step fails, because taking the first could press the wrong
  // button.
  EXPECT_EQ(std::get<OutcomeFailed>(run_steps()).reason, "anchor missing: Add");
  recipe.reset();
  // The message uses the flow's name, "Orders", not its id.
  EXPECT_EQ(std::get<OutcomeFailed>(run_steps()).reason, "No Orders recipe for this EMR yet. Use Learn first.");
  EXPECT_TRUE(emr.inputs.empty());
}

TEST_F(Steps, LearnSavesTheDraft) {
  // Learning goes to the model and does not replay the recipe that the fixture supplies.
  job.run = false;
  // The capture point 140,60 maps to 380,220, which is inside the Dose box, so the typing that
  // follows has a text box in focus.
  std::deque<Action> script{ClickAction{140, 60, std::nullopt}, TypeAction{"dose", std::nullopt}};
  job.model = [&](const StepRequest&) -> std::expected<Action, std::string> {
    if (script.empty()) return DoneAction{};
    Action a = script.front();
    script.pop_front();
    return a;
  };
  auto outcome = run_steps();
  ASSERT_TRUE(std::holds_alternative<OutcomeDone>(outcome));
  EXPECT_TRUE(std::get<OutcomeDone>(outcome).draft_saved);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].recorded_from, "desktop-learn");
  // The click and the typed value are recorded as steps. The closing "done" is not.
  EXPECT_EQ(stored[0].steps.size(), 2u);
}

}  // namespace
