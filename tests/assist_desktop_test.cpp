// EMR Assist on the desktop: a run started from the card picks the approved EMR
// window through Send to EMR's window choice, checks the patient on the window's
// own pixels (scaled to the service's limits), replays the flow's recipe into
// the chart's text fields through accessibility and synthetic input, and stops
// when the chart changes or Esc is held.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include <glib.h>

#include "assist/assist.h"
#include "assist/card.h"
#include "support/emr_app.h"

using namespace mivo;
using namespace std::chrono_literals;
using platform::AxElement;
using platform::AxPoint;
using platform::AxSize;
using platform::Json;

namespace {

// A PNG's own width and height, from its header.
std::pair<uint32_t, uint32_t> png_size(const std::string& base64) {
  gsize n = 0;
  // GLib hands over a buffer the caller must free, so the bytes are copied into a string first.
  guchar* bytes = g_base64_decode(base64.c_str(), &n);
  std::string png(reinterpret_cast<char*>(bytes), n);
  g_free(bytes);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // PNG stores numbers with the high byte first. The casts to uint8_t matter because char may be
  // signed: 900 is 00 00 03 84, and a sign-extended 84 would spoil the sum 3 x 256 + 132.
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  // The signature takes 8 bytes, and the length and type of the first chunk another 8, so the
  // width is at 16 and the height at 20.
  return {be32(16), be32(20)};
}

// Builds a small chart on a simulated desktop, hands over two values and plays the page engine
// through answer(). A test changes the settings, the desktop or the engine's replies first, then
// calls run() and looks at the last card, the requests and the text fields. The members are public
// so that the set-up functions of Preconditions can reach them.
class AssistDesktop : public testing::Test {
 public:
  AssistDesktop() {
    auto& d = app.desktop;
    EXPECT_TRUE(app.shell.create_window({.label = "emr-assist", .url = "mivo://localhost/assist.html", .visible = false}));
    assist::set_assist_gate_open(true);
    // The approved id has to be that of the application in front, or the run ends before the
    // patient check.
    approve("com.oscar.emr", "Oscar");
    set_image(900, 700);

    // The chart: a "Medication" group with two text fields, and a Save button.
    window = d.add_element(test::kEmrPid, {{"AXRole", std::string("AXWindow")}, {"AXTitle", std::string("Chart")},
                                           {"AXDocument", std::string("ann-lee.chart")}});
    d.set_attribute(d.ax_application(test::kEmrPid), "AXFocusedWindow", window);
    // The recipe finds its fields by label and by the name of the group around them, so
    // "Medication" here must match the recipe's container.
    AxElement group = d.add_element(test::kEmrPid, {{"AXRole", std::string("AXGroup")},
                                                    {"AXDescription", std::string("Medication")},
                                                    {"AXParent", window}});
    dose = field(group, "Dose", 200);
    drug = field(group, "Drug", 260);
    AxElement save = d.add_element(test::kEmrPid, {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("Save")},
                                                   {"AXPosition", AxPoint{200, 320}}, {"AXSize", AxSize{80, 30}},
                                                   {"AXParent", window}});
    d.add_hit_region(200, 320, 80, 30, save);
    d.set_attribute(group, "AXChildren", std::vector<AxElement>{dose, drug});
    d.set_attribute(window, "AXChildren", std::vector<AxElement>{group, save});
    // A click has to move the focus, as typed text goes to the focused field.
    d.set_click_focuses(true);

    // With the flows already cached under "other", a run does not need a "flows" request, which
    // answer() does not handle.
    state().flow_cache.set(std::make_pair(std::string("other"),
                                          std::vector<assist::Flow>{{"rx", "Prescription", {"Dose", "Drug"},
                                                                     {"dose", "drug"}, {}}}));
    hand_over(Json{{"visitId", "v1"}, {"patient", {{"name", "Ann Lee"}, {"dateOfBirth", "1970-01-02"}}}});
    app.set_assist_engine([this](const std::string& type, const Json& body) { return answer(type, body); });
  }
  ~AssistDesktop() override { assist::set_assist_gate_open(false); }

  assist::AssistState& state() { return app.handle.state<assist::AssistState>(); }
  void approve(const std::string& id, const std::string& name) {
    // Replaces the whole list, so one EMR is approved at a time and a second call withdraws the
    // first.
    app.state().settings.with([&](settings::Settings& s) { s.emr.approved = {{"acct-1", id, name, std::nullopt, false}}; });
  }
  void set_image(uint32_t w, uint32_t h) {
    // Four bytes per pixel, all with the same value. The content does not matter here, as the
    // engine's patient answer is fixed.
    platform::Image image{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 180)};
    app.desktop.set_window_image(test::kEmrWindow, std::move(image));
  }
  // Position and size are what accessibility reports, while the hit region decides what a click at
  // a point reaches. Both must describe the same rectangle, or a click on the reported centre
  // would miss the field.
  AxElement field(const AxElement& group, const std::string& label, double y) {
    auto& d = app.desktop;
    AxElement f = d.add_text_field(test::kEmrPid, "", {0, 0});
    d.set_attribute(f, "AXDescription", label);
    d.set_attribute(f, "AXPosition", AxPoint{200, y});
    d.set_attribute(f, "AXSize", AxSize{300, 30});
    d.set_attribute(f, "AXParent", group);
    d.add_hit_region(200, y, 300, 30, f);
    return f;
  }
  // Runs in the constructor and again in tests that need another context. A later call replaces
  // both the values and the context of the one before.
  void hand_over(const Json& context) {
    ASSERT_TRUE(assist::receive_assist_values(app.handle, "rx", Json{{"dose", "5 mg"}, {"drug", "Ramipril"}}, context));
  }
  std::string value_of(const AxElement& e) { return std::get<std::string>(*app.desktop.attribute(e, "AXValue")); }
  // Changes only the title in the window list. The accessibility title and the document stay as
  // they were, so a test can change one sign of the chart at a time.
  void retitle(const std::string& title) {
    auto windows = app.desktop.onscreen_windows();
    windows.at(0).title = title;
    app.desktop.set_windows(windows);
  }

  // The page engine: learn mode as set, the patient check's answer, the recipe,
  // and the model's steps in order (each may first change the desktop).
  struct ModelStep {
    Json action;
    // Runs after the screenshot was received and before the action is returned, so the desktop
    // changes between what the model saw and what is done next.
    std::function<void()> before;
  };
  std::optional<Json> answer(const std::string& type, const Json& body) {
    // Held for the whole answer, including the hooks during_check and before. They must not lock
    // it again, as a std::mutex cannot be taken twice by one thread.
    std::lock_guard l(mutex);
    auto ok = [](Json result) { return Json{{"ok", true}, {"result", std::move(result)}}; };
    if (type == "status") return status_fails ? Json{{"ok", false}, {"error", "MIVO did not answer"}} : ok({{"learn", learn}});
    if (type == "patientCheck") {
      if (during_check) during_check();
      return ok(patient_check);
    }
    if (type == "recipeGet") return ok(recipe);
    if (type == "recipePut") return ok(nullptr);
    if (type == "step") {
      screenshots.push_back(body["screenshot"]);
      // An empty queue answers "done", so a test lists only the steps it cares about and the run
      // still comes to an end.
      if (model.empty()) return ok({{"action", {{"action", "done"}}}});
      ModelStep next = model.front();
      model.pop_front();
      if (next.before) next.before();
      return ok({{"action", next.action}, {"modelMs", 5}});
    }
    return std::nullopt;
  }
  std::vector<Json> bodies(const std::string& type) {
    // Keeps the order in which the requests came, so at(0) is the first of its type.
    std::vector<Json> out;
    for (const auto& [t, b] : app.assist_requests())
      if (t == type) out.push_back(b);
    return out;
  }

  // Picks the flow on the card and waits for the run's end; the last card.
  Json run(const std::string& mode = "run") {
    // The command returns null without waiting for the run. The running flag must already be set
    // by then, or the wait below would end before the run had begun.
    EXPECT_EQ(assist::assist_action(app.handle, "emr-assist", mode, std::string("rx")).value(), nullptr);
    EXPECT_TRUE(app.await([&] { return !state().running.load(); }));
    auto w = app.shell.window("emr-assist");
    return w->events.back().second;
  }
  // A model click at a control's centre, in pixels of a 900 x 700 capture.
  static Json click_on(double x, double y) {
    // The window's top left corner is at (100, 80) on the screen, and a model's click counts from
    // there. The centre of Dose is (200 + 300 / 2, 200 + 30 / 2) = (350, 215), which becomes (250,
    // 135).
    return {{"action", "click"}, {"x", int64_t(x - 100)}, {"y", int64_t(y - 80)}};
  }

  AxElement window, dose, drug;
  std::mutex mutex;
  // Tests set these, and the replies below, before run(), as the engine reads them while the run
  // goes on.
  bool learn = false, status_fails = false;
  std::function<void()> during_check;
  Json patient_check = Json::parse(R"({"decision":"proceed","stops":[],)"
                                   R"("patient":{"name":"Ann Lee","dateOfBirth":"1970-01-02","confidence":0.9}})");
  // Two clicks and two typed values. A rel of 0.5, 0.5 is the middle of the control. One
  // placeholder is plain and the other is in braces, and both must lead to the value handed over
  // under the plain name.
  Json recipe = Json::parse(R"({"emr":"other","flow":"rx","steps":[)"
                            R"({"action":"click","label":"Dose","rel":[0.5,0.5],"kind":"text","container":"Medication"},)"
                            R"({"action":"type","label":"Dose","placeholder":"dose"},)"
                            R"({"action":"click","label":"Drug","rel":[0.5,0.5],"kind":"text","container":"Medication"},)"
                            R"({"action":"type","label":"Drug","placeholder":"{{drug}}"}]})");
  std::deque<ModelStep> model;
  std::vector<Json> screenshots;
  // Last, so that its page engine stops before what the engine reads goes.
  test::EmrApp app;
};

TEST_F(AssistDesktop, ARunChecksThePatientAndReplaysTheRecipeIntoTheChart) {
  Json card = run();
  EXPECT_EQ(card["phase"], "done");
  // The count is that of the recipe's steps: two clicks and two typed values.
  EXPECT_EQ(card["title"], "Prescription done · 4 steps");
  EXPECT_EQ(value_of(dose), "5 mg");
  EXPECT_EQ(value_of(drug), "Ramipril");
  EXPECT_TRUE(app.logged("assist: window chosen: Oscar; windows: Oscar [ok] <- chosen"));
  EXPECT_TRUE(app.logged("assist: start run rx with 2 value(s)"));
  // The empty brackets are the check's list of stops, and "expected: true" says that a patient was
  // known to compare with. The name itself is not in this line.
  EXPECT_TRUE(app.logged("assist: patient check proceed [] (expected: true)"));
  EXPECT_TRUE(app.logged("assist: run rx -> done: "));

  // The window's own pixels, stated at their own size, for the visit's patient.
  auto check = bodies("patientCheck");
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0]["width"], 900);
  EXPECT_EQ(check[0]["height"], 700);
  // The size is read from the picture itself, so a stated size that does not fit the pixels would
  // be noticed.
  EXPECT_EQ(png_size(check[0]["image"]), std::make_pair(900u, 700u));
  EXPECT_EQ(check[0]["expectedPatient"]["name"], "Ann Lee");
  EXPECT_EQ(bodies("recipeGet").at(0), (Json{{"emr", "other"}, {"flow", "rx"}}));
  EXPECT_EQ(bodies("status").at(0), nullptr);
  // The patient the visit named stays for the visit; the values are used up.
  EXPECT_TRUE(state().values.with([](auto& m) { return m.empty(); }));
}

TEST_F(AssistDesktop, PicturesLargerThanTheLimitAreSentAtTheLimit) {
  // The longer side is brought to 2048 and the other follows: 1000 x 2048 / 3000 = 682.67, rounded
  // to 683.
  set_image(3000, 1000);
  learn = true;
  // One click is enough to get a screenshot for the click and another for the "done" that follows.
  model = {{click_on(350, 215), nullptr}};
  Json card = run("learn");
  EXPECT_EQ(card["phase"], "done");
  auto check = bodies("patientCheck").at(0);
  EXPECT_EQ(check["width"], 2048);
  EXPECT_EQ(check["height"], 683);
  EXPECT_EQ(png_size(check["image"]), std::make_pair(2048u, 683u));
  ASSERT_FALSE(screenshots.empty());
  for (const Json& shot : screenshots) {
    EXPECT_EQ(png_size(shot["png"]), std::make_pair(2048u, 683u));
    EXPECT_EQ(shot["width"], 2048);
    EXPECT_EQ(shot["height"], 683);
  }
}

TEST_F(AssistDesktop, APictureThatWouldFallBelowTheLimitIsNotSent) {
  // Bringing the height of 5000 down to 2048 would leave a width of 30 x 2048 / 5000, about 12
  // pixels. The run ends with an error, and no picture leaves the machine.
  set_image(30, 5000);
  Json card = run();
  EXPECT_EQ(card["phase"], "error");
  EXPECT_EQ(card["detail"],
            "Stopped: Could not check the patient: The EMR window is too small to read; make it larger and try again");
  EXPECT_TRUE(bodies("patientCheck").empty());
}

// The two flags give four cases: when the chart changes, and which sign of it changes.
struct ChartChange {
  const char* name;
  bool during_check;  // else between the model's first and second action
  bool title;         // else the document
  const char* detail;
};
class ChartChanges : public AssistDesktop, public testing::WithParamInterface<ChartChange> {};
TEST_P(ChartChanges, StopBeforeTheNextValue) {
  const auto& c = GetParam();
  // Takes its own copy of the case, since the hook is called later, while the run is under way.
  auto change = [this, c] {
    if (c.title) retitle("Chart - Bob Hill");
    else app.desktop.set_attribute(window, "AXDocument", std::string("bob-hill.chart"));
  };
  learn = true;
  if (c.during_check) during_check = change;
  // The click puts the focus into Dose first, so the value would really land there if the run went
  // on. In the cases that change the chart during the check, these steps must not be reached.
  model = {{click_on(350, 215), nullptr},
           {Json{{"action", "type"}, {"placeholder", "dose"}}, c.during_check ? std::function<void()>() : change}};
  Json card = run("learn");
  EXPECT_EQ(card["phase"], "error");
  EXPECT_EQ(card["detail"], c.detail);
  // The action to type was returned in the same answer that followed the change, so an empty field
  // shows that the chart is looked at again right before typing.
  EXPECT_EQ(value_of(dose), "");
}
// The text depends on when the change is noticed. During the check nothing has been done yet, so
// the card can say that nothing was typed; later it can only promise that nothing more was.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChartChanges,
    testing::Values(ChartChange{"TitleBetweenActions", false, true,
                                "The EMR window changed, maybe to another chart. Nothing more was typed."},
                    ChartChange{"DocumentBetweenActions", false, false,
                                "The EMR window changed, maybe to another chart. Nothing more was typed."},
                    ChartChange{"TitleDuringThePatientCheck", true, true,
                                "The chart changed while MIVO was checking the patient. Nothing was typed. Start again."},
                    ChartChange{"DocumentDuringThePatientCheck", true, false,
                                "The chart changed while MIVO was checking the patient. Nothing was typed. Start again."}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(AssistDesktop, EscHeldBetweenTwoActionsStopsTheRun) {
  learn = true;
  // Esc goes down after the click and stays down. The value to type arrives right after that and
  // must be dropped.
  model = {{click_on(350, 215), nullptr},
           {Json{{"action", "type"}, {"placeholder", "dose"}},
            [this] { app.desktop.hold_key(platform::keycode::kEscape, true); }}};
  Json card = run("learn");
  // A stop by the user has its own phase, apart from "error", and tells the clinician to look at
  // the chart.
  EXPECT_EQ(card["phase"], "stopped");
  EXPECT_EQ(card["detail"], "Nothing more was typed. Check the chart.");
  EXPECT_TRUE(app.logged("assist: Esc held, stopping"));
  EXPECT_EQ(value_of(dose), "");
  // A learn run that was broken off must not save a recipe, as it would hold only part of the
  // flow.
  EXPECT_TRUE(bodies("recipePut").empty());
}

TEST_F(AssistDesktop, APatientConfirmedForTheVisitIsTheExpectedOneAndIsKept) {
  // Replaces the context from the constructor with one that names no patient. The expected one can
  // then come only from the patients confirmed earlier, kept under "visit:" and the visit's id.
  hand_over(Json{{"visitId", "v1"}});
  app.emr().confirmed_patients.with([](auto& m) { m["visit:v1"] = emr::Patient{"Ann Lee", "1970-01-02", "9876"}; });
  EXPECT_EQ(run()["phase"], "done");
  EXPECT_EQ(bodies("patientCheck").at(0)["expectedPatient"],
            (Json{{"name", "Ann Lee"}, {"dateOfBirth", "1970-01-02"}, {"healthCard", "9876"}}));

  // Without a patient for the visit, the clinician confirms the one on screen,
  // and Send to EMR finds that one for the visit afterwards.
  app.emr().confirmed_patients.with([](auto& m) { m.clear(); });
  // The first run used up the values, so the second one needs them again, this time for a visit no
  // patient is known for.
  hand_over(Json{{"visitId", "v2"}});
  patient_check["decision"] = "confirm";
  // run() blocks the test thread, so the answer has to come from another one. It waits until the
  // slot is filled, because an answer given earlier would find no question and the run would go on
  // waiting.
  std::thread clinician([&] {
    app.await([&] { return state().pending_confirm.with([](auto& p) { return p.has_value(); }); });
    assist::answer_patient_confirm(state(), true);
  });
  EXPECT_EQ(run()["phase"], "done");
  clinician.join();
  auto kept = app.emr().confirmed_patients.with([](auto& m) { return m; });
  // The context named no patient, so the one kept is the one the check read from the screen and
  // the clinician agreed to.
  ASSERT_TRUE(kept.contains("visit:v2"));
  EXPECT_EQ(kept.at("visit:v2").name, "Ann Lee");
}

struct Precondition {
  const char* name;
  // Gets the finished fixture and breaks one thing in it just before the run.
  std::function<void(AssistDesktop&)> set_up;
  const char* mode;
  const char* detail;
};
class Preconditions : public AssistDesktop, public testing::WithParamInterface<Precondition> {};
TEST_P(Preconditions, EndTheRunBeforeAnythingActs) {
  GetParam().set_up(*this);
  Json card = run(GetParam().mode);
  EXPECT_EQ(card["phase"], "error");
  EXPECT_EQ(card["title"], "Prescription stopped");
  EXPECT_EQ(card["detail"], GetParam().detail);
  // No patient check was asked for, so no picture of the chart was sent either.
  EXPECT_TRUE(bodies("patientCheck").empty());
  EXPECT_EQ(value_of(dose), "");
  // The values are dropped even when the run ends this early, so the clinician has to send them
  // from MIVO again.
  EXPECT_TRUE(state().values.with([](auto& m) { return m.empty(); }));
}
// Every case but the last takes one requirement away from a fixture that would otherwise run. The
// last needs no set-up, since learn is false by default and asking for "learn" is enough. In the
// third, the approved application is not the one in front. When the status request fails, the
// engine's own text becomes the detail.
INSTANTIATE_TEST_SUITE_P(
    Checks, Preconditions,
    testing::Values(
        Precondition{"NoWindowInFront", [](AssistDesktop& t) { t.app.desktop.set_frontmost(std::nullopt); }, "run",
                     "Click your EMR chart first, then start again"},
        Precondition{"NoApprovedEmr",
                     [](AssistDesktop& t) { t.app.state().settings.with([](auto& s) { s.emr.approved.clear(); }); },
                     "run", "Choose your EMR window first (tray → Choose EMR window…)"},
        Precondition{"AnotherApplication", [](AssistDesktop& t) { t.approve("com.epic.hyperspace", "Epic"); }, "run",
                     "Open your Epic chart first; EMR Assist drives only that app"},
        Precondition{"NoValues", [](AssistDesktop& t) { t.state().values.with([](auto& m) { m.clear(); }); }, "run",
                     "No values from MIVO yet: open the visit in MIVO and choose Send to EMR Assist"},
        Precondition{"StatusFails", [](AssistDesktop& t) { t.status_fails = true; }, "run", "MIVO did not answer"},
        Precondition{"LearnWithoutLearnMode", [](AssistDesktop&) {}, "learn", "Learn mode is not on for this account"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
