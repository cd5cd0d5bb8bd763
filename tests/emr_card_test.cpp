// The review card: its payload, its place beside the EMR, and the card's
// commands (emr_action, get_emr_state) through the dispatcher.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/card_commands.h"
#include "app/dispatch.h"
#include "emr/card.h"
#include "settings/apply.h"
#include "support/emr_app.h"

using namespace mivo;
using platform::Json;
using namespace std::chrono_literals;

namespace {

TEST(EmrCardJson, KeysInOrderAndNullsForWhatIsMissing) {
  emr::EmrCard c;
  c.phase = "review";
  c.title = "2 of 3 sections placed";
  c.rows = {{"plan", "Plan", "copy", std::nullopt, "No matching field"},
            {"hpi", "HPI", "verified", std::string("History"), "Pasted and checked"}};
  c.elapsedMs = 4200;
  EXPECT_EQ(platform::to_text(emr::emr_card_json(c)),
            R"({"phase":"review","title":"2 of 3 sections placed","detail":"","screenPatient":null,)"
            R"("expectedPatient":null,"rows":[{"key":"plan","heading":"Plan","status":"copy","field":null,)"
            R"("detail":"No matching field"},{"key":"hpi","heading":"HPI","status":"verified","field":"History",)"
            R"("detail":"Pasted and checked"}],"undoHint":"","elapsedMs":4200})");

  c = {};
  c.screenPatient = emr::ScreenPatient{std::string("Ada"), std::nullopt, std::string("123"),
                                       std::numeric_limits<double>::quiet_NaN()};
  c.expectedPatient = emr::Patient{"Ada", std::string("1815-12-10"), std::nullopt};
  auto j = emr::emr_card_json(c);
  EXPECT_EQ(platform::to_text(j["screenPatient"]), R"({"name":"Ada","dateOfBirth":null,"healthCard":"123","confidence":null})");
  EXPECT_EQ(platform::to_text(j["expectedPatient"]), R"({"name":"Ada","dateOfBirth":"1815-12-10","healthCard":null})");
}

TEST(ReviewCardPosition, TopRightOfTheMonitorUnderTheWindow) {
  platform::Monitor left{std::string("left"), {0, 0}, {1000, 1080}, {0, 30}, {1000, 1050}, 1.0};
  platform::Monitor right{std::string("right"), {1000, 0}, {2560, 1440}, {1000, 0}, {2560, 1400}, 2.0};
  const std::vector<platform::Monitor> both{left, right};
  struct Case {
    const char* name;
    std::vector<platform::Monitor> monitors;
    std::optional<emr::WindowFrame> frame;
    std::optional<platform::PhysicalPosition> at;
  };
  const Case cases[] = {
      {"on the first", both, emr::WindowFrame{100, 100, 800, 600}, platform::PhysicalPosition{584, 46}},
      // The top centre (1200, 20) in points is (2400, 40) in the second's pixels.
      {"top centre on the second, scale 2", both, emr::WindowFrame{800, 0, 800, 600},
       platform::PhysicalPosition{1000 + 2560 - 800 - 32, 32}},
      {"off every monitor", both, emr::WindowFrame{-5000, -5000, 100, 100}, platform::PhysicalPosition{584, 46}},
      {"no frame", both, std::nullopt, platform::PhysicalPosition{584, 46}},
      {"no monitor", {}, emr::WindowFrame{100, 100, 800, 600}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto at = emr::review_card_position(c.monitors, c.frame);
    ASSERT_EQ(at.has_value(), c.at.has_value()) << c.name;
    if (at) EXPECT_EQ(std::pair(at->x, at->y), std::pair(c.at->x, c.at->y)) << c.name;
  }
}

struct CardCommands : testing::Test {
  test::EmrApp a;
  CardCommands() {
    app::install_command_handler(a.handle);
    a.desktop.set_frontmost(a.desktop.own_pid());  // a watcher finds no window
  }
  // As the card page calls it.
  platform::CommandResult act(const std::string& action, Json value = nullptr, const std::string& from = "emr-review") {
    return a.shell.invoke(from, "emr_action", Json{{"action", action}, {"value", value}});
  }
  std::shared_ptr<core::ReplySlot> question() {
    auto slot = std::make_shared<core::ReplySlot>();
    a.emr().answer.set(slot);
    return slot;
  }
  static std::optional<bool> answer_of(const std::shared_ptr<core::ReplySlot>& slot) {
    auto v = slot->wait_until(platform::clock().now());
    if (!v || !*v) return std::nullopt;
    return (*v)->get<bool>();
  }
  void stash(std::map<std::string, std::string> texts) {
    a.emr().copy_stash.set({std::move(texts), a.clock.now()});
  }
};

TEST_F(CardCommands, AnswersReachTheWaitingQuestionOnce) {
  struct Case {
    const char* action;
    bool yes;
  };
  for (auto c : {Case{"confirm", true}, Case{"cancel", false}, Case{"close", false}, Case{"chooseOther", false}}) {
    auto slot = question();
    ASSERT_TRUE(act(c.action)) << c.action;
    EXPECT_EQ(answer_of(slot), c.yes) << c.action;
    EXPECT_EQ(a.emr().answer.get(), nullptr) << c.action;
    // Again with nobody waiting: nothing happens, still null.
    auto r = act(c.action);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dump(), "null");
    app::emr_action(a.handle, "close", std::nullopt);  // ends a watcher the choose started
  }
}

TEST_F(CardCommands, ChooseOtherAnswersNoBeforeTheCardShowsChoosing) {
  auto slot = question();
  act("chooseOther");
  EXPECT_EQ(answer_of(slot), false);
  EXPECT_EQ(a.card().phase, "choosing");
  EXPECT_EQ(a.card().title, "Click your EMR chart now…");
  EXPECT_TRUE(a.card_visible());
  act("close");
}

TEST_F(CardCommands, CloseClearsTheStashHidesAndIsNotEmitted) {
  stash({{"plan", "rest"}});
  a.emr().card.set({"review", "Done", "", std::nullopt, std::nullopt, {}, "", 10});
  (void)a.shell.show("emr-review");
  a.shell.clear_records();
  act("close");
  EXPECT_EQ(a.card().phase, "closed");
  EXPECT_FALSE(a.card_visible());
  EXPECT_TRUE(a.emr().copy_stash.get().texts.empty());
  EXPECT_TRUE(a.emr().copy_stash.get().stored_at.has_value());
  for (const auto& e : a.shell.emitted()) EXPECT_NE(e.event, "emr-state");
  act("copy", "plan");
  EXPECT_TRUE(a.logged("status: Copy expired; send again"));
}

TEST_F(CardCommands, CopyLivesSixHundredSeconds) {
  stash({{"plan", "Plan: rest and fluids"}});
  a.clock.advance(600s);
  act("copy", "plan");
  EXPECT_EQ(a.desktop.pasteboard_text(), "Plan: rest and fluids");
  EXPECT_TRUE(a.logged("status: Copied · click the EMR field and press ⌘V"));
  a.desktop.external_copy({{{platform::kPasteboardText, "other"}}});
  act("copy", "plan");  // again and again within the time
  EXPECT_EQ(a.desktop.pasteboard_text(), "Plan: rest and fluids");
  a.clock.advance(1s);
  act("copy", "plan");
  EXPECT_TRUE(a.logged("status: Copy expired; send again"));
  EXPECT_TRUE(a.emr().copy_stash.get().texts.empty());
}

TEST(CardCopy, FailuresAllSayExpired) {
  struct Case {
    const char* name;
    Json value;
    bool fail_write;
  };
  for (const auto& c : {Case{"no value", nullptr, false}, Case{"unknown key", "hpi", false},
                        Case{"clipboard refuses", "plan", true}}) {
    test::EmrApp fresh;
    app::install_command_handler(fresh.handle);
    fresh.emr().copy_stash.set({{{"plan", "rest"}}, fresh.clock.now()});
    if (c.fail_write) fresh.desktop.fail_pasteboard_writes(5);
    ASSERT_TRUE(fresh.shell.invoke("emr-review", "emr_action", Json{{"action", "copy"}, {"value", c.value}})) << c.name;
    EXPECT_TRUE(fresh.logged("status: Copy expired; send again")) << c.name;
    EXPECT_FALSE(fresh.logged("status: Copied · click the EMR field and press ⌘V")) << c.name;
  }
}

TEST_F(CardCommands, ResizeTakesFiniteNumbersOnly) {
  struct Case {
    const char* value;
    std::optional<double> height;
  };
  const Case cases[] = {{"50", 80},       {"1000", 700},       {"312.5", 312.5}, {"80", 80},
                        {"abc", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
                        {"1e999", std::nullopt}, {"300px", std::nullopt}, {" 300", std::nullopt}};
  for (const auto& c : cases) {
    ASSERT_TRUE(a.shell.set_size("emr-review", 1, 1));
    ASSERT_TRUE(act("resize", c.value)) << c.value;
    const auto w = a.shell.window("emr-review");
    if (c.height) {
      EXPECT_EQ(w->width, 400) << c.value;
      EXPECT_EQ(w->height, *c.height) << c.value;
    } else {
      EXPECT_EQ(w->height, 1) << c.value;
    }
  }
}

TEST_F(CardCommands, OtherWindowsAndOtherActionsDoNothing) {
  auto slot = question();
  stash({{"plan", "rest"}});
  for (const char* from : {"emr-assist", "main", "settings"}) {
    auto r = act("confirm", nullptr, from);
    ASSERT_TRUE(r || r.error().size()) << from;
  }
  for (const char* action : {"Confirm", "resize ", "nothing"}) ASSERT_TRUE(act(action));
  EXPECT_EQ(a.emr().answer.get(), slot);
  // A missing action or a value that is no text fails with the argument error.
  EXPECT_FALSE(a.shell.invoke("emr-review", "emr_action", Json{{"value", "x"}}));
  EXPECT_FALSE(a.shell.invoke("emr-review", "emr_action", Json{{"action", "copy"}, {"value", 5}}));
}

TEST_F(CardCommands, GetEmrStateAnswersTheCard) {
  a.emr().card.set({"working", "Reading the EMR window…", "3 sections to place", std::nullopt, std::nullopt, {}, "", 0});
  auto r = a.shell.invoke("emr-review", "get_emr_state");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), platform::to_text(emr::emr_card_json(a.card())));
}

TEST_F(CardCommands, ChangeAppForgetsAndShowsTheChooseCard) {
  emr::store_emr_approval(a.handle, emr::EmrIdentity{"com.oscar.emr", "Oscar", std::nullopt, false});
  act("changeApp");
  EXPECT_TRUE(settings::settings_snapshot(a.handle).emr.approved.empty());
  EXPECT_EQ(a.card().phase, "choose");
  EXPECT_TRUE(a.logged("emr: approved app cleared (change)"));
}

}  // namespace
