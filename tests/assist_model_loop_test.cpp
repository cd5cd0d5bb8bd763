// The model's step loop against a stand-in EMR: the gate before every action,
// the guards on every click and typed value, the blocked feedback and the draft.
#include <gtest/gtest.h>

#include <deque>

#include "assist/model_loop.h"
#include "support/fake_emr.h"

using namespace mivo;
using namespace mivo::assist;

namespace {

using test::FakeEmr;

// A click in capture pixels on the centre of a control.
Action click_on(const EmrControl& c) {
  // The window starts at 100,100 and the capture is half size, so this undoes both. The Dose box
  // is centred on 300,220, which gives (300 - 100) / 2 = 100 and (220 - 100) / 2 = 60. The loop
  // maps that back to 300,220.
  return ClickAction{int64_t((c.x + c.width / 2 - 100) / 2), int64_t((c.y + c.height / 2 - 100) / 2), std::nullopt};
}

class ModelLoop : public testing::Test {
 protected:
  // The callbacks capture this and use the members when they are called, so a test can fill the
  // script after construction.
  ModelLoop() {
    // Screen points; the capture is half the window's size (400 x 300 for 800 x 600).
    emr.list = {{"Dose", "Medication", 200, 200, 200, 40, FieldKind::Text, true, {"Medication"}},
                {"Save", std::nullopt, 500, 600, 100, 40, FieldKind::Button, false, {}},
                {"", std::nullopt, 620, 600, 40, 40, FieldKind::Button, false, {"Signer la note"}},
                {"Route", std::nullopt, 200, 300, 200, 40, FieldKind::Select, false, {}},
                {"Banner", std::nullopt, 200, 400, 200, 40, FieldKind::Other, false, {}},
                {"Add", std::nullopt, 200, 500, 100, 40, FieldKind::Button, false, {}}};
    // The run holds a plain pointer. The emr member is declared before run, so it is destroyed
    // after it.
    run.emr_window = &emr;
    run.emr = "oscar";
    // Here dose is typed and route is a dropdown. The blocked cases depend on this split when they
    // use the wrong action for each.
    run.flow = {"rx", "Prescription", {}, {"dose"}, {{"route", "Route"}}};
    run.values = {{"dose", "5 mg"}, {"route", "oral"}};
    run.model = [this](const StepRequest& r) -> std::expected<Action, std::string> {
      // The request is stored before the answer is chosen, so the closing request that gets "done"
      // is counted too.
      requests.push_back(r);
      // An empty script answers "done", so scripts need no ending of their own and a script of
      // three actions leads to four requests.
      if (script.empty()) return DoneAction{};
      Action a = script.front();
      script.pop_front();
      return a;
    };
    run.put_recipe = [this](const Recipe& r) -> std::expected<void, std::string> {
      stored.push_back(r);
      return {};
    };
    run.log = [this](const std::string& l) { lines.push_back(l); };
  }
  // The whole line must match, so these checks also fix the exact wording of the log.
  bool logged(const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); }

  FakeEmr emr;
  AssistRun run;
  std::deque<Action> script;
  std::vector<StepRequest> requests;
  std::vector<Recipe> stored;
  std::vector<std::string> lines;
};

TEST_F(ModelLoop, LearnsClickAndTypeAndSavesADraft) {
  script = {click_on(emr.list[0]), TypeAction{"{Dose}", "the dose"}, SelectAction{"route", std::nullopt}};
  EXPECT_TRUE(std::holds_alternative<std::monostate>(assist_model_loop(run)));
  // One select gives two inputs: a click on the centre of the Route box at 300,320 and then the
  // typed value.
  EXPECT_EQ(emr.inputs, (std::vector<std::string>{"click 300,220", "type 5 mg", "click 300,320", "type oral"}));
  // The select counts once despite its two inputs, and "done" is not counted.
  EXPECT_EQ(run.actions, 3u);  // every performed action counts
  ASSERT_EQ(requests.size(), 4u);
  // The history that goes back to the model holds the cleaned key "dose", not the value "5 mg".
  EXPECT_EQ(std::get<TypeAction>(requests[3].history[1]).placeholder, "dose");
  auto saved = save_recipe(run, false);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(*saved);
  ASSERT_EQ(stored.size(), 1u);
  // The recipe keeps placeholders instead of the patient's values. The click was at the centre,
  // hence 0.5 and 0.5. The type step carries the Dose box's label and container although the model
  // named neither, because that box had the focus after the click. Route has no container, so that
  // member is left out.
  EXPECT_EQ(platform::to_text(write_recipe(stored[0])),
            R"({"emr":"oscar","flow":"rx","recordedFrom":"desktop-learn","steps":[)"
            R"({"action":"click","container":"Medication","kind":"text","label":"Dose","rel":[0.5,0.5]},)"
            R"({"action":"type","container":"Medication","kind":"text","label":"Dose","placeholder":"dose"},)"
            R"({"action":"select","kind":"select","label":"Route","placeholder":"route"}]})");
}

// The action is a function because the click positions come from the fixture's control list, which
// exists once the test is running.
struct BlockCase {
  const char* name;
  std::function<Action(const std::vector<EmrControl>&)> action;
  const char* text;
  bool forbidden;
};
class Blocked : public ModelLoop, public testing::WithParamInterface<BlockCase> {};
TEST_P(Blocked, FedBackAndNothingReachesTheEmr) {
  // The focus matters for the typing cases: with a button focused, a valid placeholder is still
  // refused.
  emr.focus = 5;  // a Tab landed on the "Add" button
  script = {GetParam().action(emr.list)};
  EXPECT_TRUE(std::holds_alternative<std::monostate>(assist_model_loop(run)));
  EXPECT_EQ(emr.inputs, std::vector<std::string>{});
  // Two requests show that a block does not end the loop: the model is asked again, this time with
  // the refusal in its history.
  ASSERT_EQ(requests.size(), 2u);
  platform::Json entry = write_action(requests[1].history.at(0));
  // A key action has no "why" member to hold the feedback, so this check is skipped for Enter. The
  // log line below still proves the block.
  if (entry.contains("why")) {
    EXPECT_EQ(entry["why"], std::string("BLOCKED: ") + GetParam().text);
  }
  EXPECT_TRUE(logged(std::string("assist: action blocked (") + GetParam().text + ")"));
  EXPECT_EQ(run.forbidden_requests, GetParam().forbidden ? 1u : 0u);
  // A single request for a forbidden control makes saving the recipe fail, even though the click
  // was never carried out. Other blocks leave saving possible.
  EXPECT_EQ(save_recipe(run, false).has_value(), !GetParam().forbidden);
}
// The raw positions map through the same scale. 300,10 becomes 700,120, inside the window but on
// no control. An x of -50 becomes 0, left of the window's edge at 100.
INSTANTIATE_TEST_SUITE_P(
    Actions, Blocked,
    testing::Values(
        BlockCase{"ClickOnSave", [](auto& l) { return click_on(l[1]); }, "'Save' is never clicked", true},
        BlockCase{"ClickInsideSigner", [](auto& l) { return click_on(l[2]); }, "'Signer la note' is never clicked",
                  true},
        BlockCase{"ClickOnOther", [](auto& l) { return click_on(l[4]); }, "not a text box, dropdown or button",
                  false},
        BlockCase{"ClickOnNothing", [](auto&) { return Action{ClickAction{300, 10, std::nullopt}}; }, "nothing there", false},
        BlockCase{"ClickOutside", [](auto&) { return Action{ClickAction{-50, 10, std::nullopt}}; }, "outside the EMR window",
                  false},
        BlockCase{"TypeIntoButton", [](auto&) { return Action{TypeAction{"dose", std::nullopt}}; }, "no text box has the focus",
                  false},
        BlockCase{"TypeADropdown", [](auto&) { return Action{TypeAction{"route", std::nullopt}}; },
                  "{route} is a dropdown: use select", false},
        BlockCase{"SelectNotADropdown", [](auto&) { return Action{SelectAction{"dose", std::nullopt}}; },
                  "{dose} is not a dropdown", false},
        BlockCase{"Enter", [](auto&) { return Action{KeyAction{KeyName::Enter}}; }, "Enter is only for picking from an open list",
                  false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(ModelLoop, TheFourthBlockInARowEndsTheLoop) {
  for (int i = 0; i < 4; ++i) script.push_back(KeyAction{KeyName::Enter});
  auto end = assist_model_loop(run);
  EXPECT_EQ(std::get<std::string>(end), "Stopped: Enter is only for picking from an open list");
  // Three blocks are fed back and recorded. The fourth ends the loop without an entry.
  EXPECT_EQ(run.history.size(), 3u);
  // Blocked actions use up the action limit as well, so a model that keeps asking for refused
  // things cannot run on for free.
  EXPECT_EQ(run.actions, 3u);
  // One action carried out in between starts the count again.
  run = AssistRun{.emr_window = &emr, .flow = run.flow, .values = run.values, .model = run.model, .log = run.log};
  // The Tab splits six blocks into two groups of three, so neither reaches four and the empty
  // script then ends the loop normally.
  script = {KeyAction{KeyName::Enter}, KeyAction{KeyName::Enter}, KeyAction{KeyName::Enter}, KeyAction{KeyName::Tab},
            KeyAction{KeyName::Enter}, KeyAction{KeyName::Enter}, KeyAction{KeyName::Enter}};
  EXPECT_TRUE(std::holds_alternative<std::monostate>(assist_model_loop(run)));
}

TEST_F(ModelLoop, GateBeforeEveryAction) {
  // The action limit counts performed actions too.
  run.actions = 59;
  // With 59 actions done, one more may start. At 60 the gate refuses.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(assist_gate(run)));
  run.actions = 60;
  EXPECT_EQ(std::get<std::string>(assist_gate(run)), "Stopped after 60 actions");
  run.actions = 0;

  // Another chart in the same window: the title or the document name changed.
  for (auto change : {+[](WindowLook& w) { w.title = "Chart - Bob"; }, +[](WindowLook& w) { w.document = "bob.chart"; }}) {
    // A new run is needed for each change, because a run remembers the window it first saw and
    // that a change was found.
    AssistRun fresh{.emr_window = &emr};
    // The first gate call passes and fixes the look that later calls are compared with.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(assist_gate(fresh)));
    WindowLook before = emr.window;
    // The unary plus in the list turns both lambdas into the same plain function pointer type,
    // which the loop needs to go through them.
    change(emr.window);
    EXPECT_EQ(std::get<std::string>(assist_gate(fresh)), "The EMR window changed (another chart?); nothing more was typed");
    emr.window = before;
    // Putting the old title back does not clear the refusal. Something else may have been opened
    // in between, so the run stays ended.
    EXPECT_TRUE(std::holds_alternative<std::string>(assist_gate(fresh)));  // stays changed
  }

  emr.gone = true;
  EXPECT_EQ(std::get<std::string>(assist_gate(run)), "The EMR window was closed");
  emr.gone = false;

  emr.front = false;
  emr.comes_front = false;
  EXPECT_EQ(std::get<std::string>(assist_gate(run)), "Another window stayed in front of the EMR; nothing was typed");
  // The gate waits seven times for the EMR to come forward before it gives up.
  EXPECT_EQ(emr.sleeps, 7);
  EXPECT_TRUE(logged("assist: EMR not in front, waiting (7 of 7)"));
  // The stop flag is set during a wait, and the gate then reports a stop instead of the window
  // that stayed in front.
  emr.on_sleep = [&] { run.stop->store(true); };
  EXPECT_TRUE(std::holds_alternative<Stopped>(assist_gate(run)));
}

TEST_F(ModelLoop, AHeldEscStopsBeforeTheNextAction) {
  script = {click_on(emr.list[0]), TypeAction{"dose", std::nullopt}};
  emr.on_sleep = nullptr;
  run.model = [&](const StepRequest&) -> std::expected<Action, std::string> {
    Action a = script.front();
    script.pop_front();
    // One action is left after the first call, so Esc stays up. After the second call the script
    // is empty and Esc is down.
    emr.esc = !script.size();  // Esc goes down while the model thinks about the second step
    return a;
  };
  EXPECT_TRUE(std::holds_alternative<Stopped>(assist_model_loop(run)));
  // The type action was already chosen when Esc went down, but the check just before acting keeps
  // it from the EMR.
  EXPECT_EQ(emr.inputs, std::vector<std::string>{"click 300,220"});
  // The held key also sets the run's stop flag, so other code that watches the flag sees the stop.
  EXPECT_TRUE(run.stop->load());
}

TEST_F(ModelLoop, ModelFailuresEndTheLoop) {
  // A run without a model is how the loop learns that Learn mode is off.
  run.model.reset();
  EXPECT_EQ(std::get<std::string>(assist_model_loop(run)), "Learn mode is off for this account");
  run.model = [](const StepRequest&) -> std::expected<Action, std::string> { return std::unexpected("MIVO did not answer"); };
  // The first half is the loop's own prefix and the second is the error text from the callback,
  // which happens to use the same words.
  EXPECT_EQ(std::get<std::string>(assist_model_loop(run)), "MIVO did not answer: MIVO did not answer");
  run.model = [](const StepRequest&) -> std::expected<Action, std::string> { return FailAction{"no Dose box"}; };
  EXPECT_EQ(std::get<std::string>(assist_model_loop(run)), "MIVO stopped: no Dose box");
  // The log names the kind of answer but leaves out the model's reason, which goes into the
  // returned text.
  EXPECT_TRUE(logged("assist: model says fail"));
}

}  // namespace
