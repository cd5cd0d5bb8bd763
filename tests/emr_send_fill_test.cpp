// The run from the screenshot to the summary, on the sim desktop with a scripted
// page engine answering "locate" and "verify".
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/page_bridge.h"
#include "core/app_state.h"
#include "emr/emr_state.h"
#include "emr/send_fill.h"
#include "support/chart_window.h"
#include "support/shell_app.h"

using namespace mivo;
using namespace std::chrono_literals;
using emr::SendCard;
using emr::SendRun;
using platform::AxPoint;
using platform::AxSize;
using platform::Json;
using PasteMode = platform::sim::SimDesktop::PasteMode;

namespace {

// The process and window number are used both for the sim's window and for the run's captured
// window, so the two refer to the same chart.
constexpr platform::Pid kEmr = 700;
constexpr uint64_t kWindow = 51;

// The test thread calls locate_and_fill while a second thread plays the page: serve finds each
// command in the main window's scripts, asks engine for a result and posts it back. The card's
// callbacks write their names into card_steps, so a test can compare the order of the whole run.
struct Run : testing::Test {
  test::ShellApp sim;
  platform::sim::SimDesktop& d = sim.desktop;
  // Set this before each run. It is called on the engine thread, and calling an empty
  // std::function throws.
  std::function<Json(const std::string& type, const Json& body)> engine;
  // Filled on the engine thread before the matching answer is posted, so tests read it once the
  // run has returned.
  std::vector<std::pair<std::string, Json>> requests;
  std::atomic<bool> stop{false};
  std::thread engine_thread;
  // What the card was asked to do.
  std::vector<std::string> card_steps;
  std::vector<emr::EmrRow> rows;
  bool patient_answer = true;
  platform::AxElement cc, plan;

  // The main window comes first because commands reach the page as scripts of that window. The
  // engine thread starts last, when the desktop is complete.
  Run() {
    EXPECT_TRUE(sim.shell.create_window({.label = "main", .url = "https://app.mivo.test/"}));
    d.add_app({kEmr, "Chart", "org.example.chart", "chart"});
    d.set_frontmost(kEmr);
    d.set_click_focuses(true);
    set_title("Chart - Ada Moss");
    // Every byte is 90, so the picture is not black. At 800 by 600 it is under the scaling cap,
    // and one picture pixel equals one window point.
    platform::Image img{800, 600, std::vector<uint8_t>(800 * 600 * 4, 90)};
    d.set_window_image(kWindow, img);
    // Both boxes have the same rectangles as the targets in locate(). Moving one without the other
    // makes the clicks miss.
    cc = box(20, 60, 400, 30);
    plan = box(20, 200, 400, 200);
    // The clipboard content that must be back after a run, whether or not anything was pasted.
    d.external_copy({{{platform::kPasteboardText, "clinician's own"}}});
    engine_thread = std::thread([this] { serve(); });
  }
  // The thread is joined before any member is destroyed, because serve uses them. Destroying a
  // thread that is still joinable would also end the program.
  ~Run() override {
    stop = true;
    engine_thread.join();
  }
  // Process and window number stay the same and only the title differs, as when the clinician
  // opens another chart in the same window.
  void set_title(const std::string& title) {
    auto w = test::chart_window(kEmr, kWindow);
    w.title = title;
    d.set_windows({w});
  }
  // Takes window coordinates and adds the window's origin, 100,50, the same one run() gives. The
  // cc box at 20,60 therefore sits at 120,110 on screen, and its hit region covers exactly that
  // rectangle.
  platform::AxElement box(double x, double y, double w, double h, PasteMode mode = PasteMode::Insert) {
    auto e = d.add_text_field(kEmr, "", {0, 0}, mode);
    d.set_attribute(e, "AXPosition", AxPoint{x + 100, y + 50});
    d.set_attribute(e, "AXSize", AxSize{w, h});
    d.add_hit_region(x + 100, y + 50, w, h, e);
    return e;
  }
  void serve() {
    // Counts the scripts already looked at, so each command is answered once however often the
    // list is polled.
    size_t seen = 0;
    while (!stop) {
      auto w = sim.shell.window("main");
      std::vector<std::string> scripts = w ? w->scripts : std::vector<std::string>{};
      for (; seen < scripts.size(); ++seen) {
        const std::string& s = scripts[seen];
        std::string head = "window.__mivoEmr?window.__mivoEmr.command(";
        if (s.rfind(head, 0) != 0) continue;
        // What follows the call's opening is the JSON argument and three closing characters, which
        // are cut off before parsing.
        Json req = Json::parse(s.substr(head.size(), s.size() - head.size() - 3));
        requests.emplace_back(req["type"], req["body"]);
        Json result = engine(req["type"], req["body"]);
        // The answer carries the request's own id, which ties it to the call that is waiting.
        app::emr_event(sim.handle, "main", Json{{"id", req["id"]}, {"ok", true}, {"result", result}});
      }
      std::this_thread::sleep_for(2ms);
    }
  }
  // The click point lies inside the box: for cc, 40,70 within 20,60 to 420,90. The box is in
  // picture pixels, as the service would report it.
  static Json target(const std::string& key, double y, double h, const char* kind = "multi_line") {
    return Json{{"key", key},        {"action", "paste"},     {"kind", kind},
                {"box", {20, y, 400, h}}, {"click", {40, y + 10}}, {"hasExistingText", false},
                {"confidence", 0.9},   {"fieldLabel", key == "plan" ? "Plan" : "Chief complaint"}};
  }
  // A complete answer that fills both boxes by default. Tests change only the decision or the stop
  // codes, so a different outcome comes from those alone.
  static Json locate(std::string decision = "proceed", Json stops = Json::array()) {
    return Json{{"decision", decision},
                {"stops", stops},
                {"patient", {{"name", "Ada Moss"}, {"dateOfBirth", "1980-03-12"}, {"confidence", 0.9}}},
                {"layout", "separate_fields"},
                {"targets", {target("cc", 60, 30, "single_line"), target("plan", 200, 200)}}};
  }
  // Each section holds its key, heading, body and full text. With headings stripped the body is
  // pasted, so the cc box ends up with "Cough" alone. No visit id is set.
  SendRun run() {
    SendRun r;
    r.sections = {{"cc", "Chief complaint", "Cough", "Chief complaint\nCough"},
                  {"plan", "Plan", "Rest and fluids.", "Plan\nRest and fluids."}};
    r.settings.stripSectionHeadings = true;
    r.window = {100, 50, 800, 600, kWindow, kEmr};
    // The birth date is written differently from the one in locate() but is the same day, so the
    // patients match.
    r.expected_patient = emr::Patient{"Ada Moss", "12 Mar 1980", std::nullopt};
    r.patient_key = "note:1";
    return r;
  }
  // The callbacks capture the fixture and the card must not outlive it. The answer to the patient
  // question comes from patient_answer.
  SendCard card() {
    SendCard c;
    c.stop = [this](const std::string& title, const std::string&, const emr::ScreenPatient&,
                    const std::optional<emr::Patient>&) { card_steps.push_back("stop " + title); };
    c.ask_patient = [this](const auto&, const auto&) {
      card_steps.push_back("ask");
      return patient_answer;
    };
    c.remember_patient = [this](const std::string& key, const emr::Patient& p) {
      card_steps.push_back("remember " + key + " " + p.name);
    };
    c.fill_progress = [this](size_t n) { card_steps.push_back("progress " + std::to_string(n)); };
    c.hide = [this] { card_steps.push_back("hide"); };
    c.checking = [this] { card_steps.push_back("checking"); };
    c.summary = [this](const std::vector<emr::EmrRow>& r, size_t verified, const emr::ScreenPatient&) {
      rows = r;
      card_steps.push_back("summary " + std::to_string(verified));
    };
    return c;
  }
  // Only for boxes whose value is text: std::get throws on another type, such as the number one
  // test below puts into the plan box.
  std::string value(const platform::AxElement& e) { return std::get<std::string>(*d.attribute(e, "AXValue")); }
};

TEST_F(Run, EveryFieldFilledReadBackAndTheClipboardBack) {
  engine = [](const std::string&, const Json&) { return locate(); };
  ASSERT_TRUE(emr::locate_and_fill(sim.handle, run(), card()));
  EXPECT_EQ(value(cc), "Cough");
  EXPECT_EQ(value(plan), "Rest and fluids.");
  EXPECT_EQ(d.pasteboard_text(), "clinician's own");
  // The card hides before the summary, and no checking step appears because both values were read
  // back.
  EXPECT_EQ(card_steps, (std::vector<std::string>{"progress 2", "hide", "summary 2"}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].detail, "Pasted and checked");
  ASSERT_EQ(requests.size(), 1u);  // every box read back: no screenshot check
  const Json& body = requests[0].second;
  EXPECT_EQ(body["width"], 800);
  EXPECT_EQ(body["height"], 600);
  EXPECT_EQ(body["mediaType"], "image/jpeg");
  EXPECT_FALSE(body.contains("visitId"));
  // The run was given "12 Mar 1980"; the request carries it in ISO form.
  EXPECT_EQ(body["expectedPatient"]["dateOfBirth"], "1980-03-12");
  // The plan's body is a single line and multiLine is false, although the full text with its
  // heading has a line break.
  EXPECT_EQ(body["sections"][1].dump(), R"({"key":"plan","label":"Plan","multiLine":false})");
}

// In these cases the run itself succeeds: a stop or a declined question is a normal end, not an
// error.
TEST_F(Run, StopsAndQuestionsComeBeforeAnyPaste) {
  struct Case {
    const char* name;
    Json answer;
    bool expected_patient, yes;
    std::vector<std::string> steps;
  };
  // A stop code wins over a "proceed" decision. The decision is matched by exact case, so
  // "Proceed" counts as unknown and stops. Without an expected patient even a plain "proceed"
  // leads to the question, and a no ends the run there.
  const Case cases[] = {
      {"stop_codes_with_proceed", locate("proceed", {"NO_NOTE_FIELD"}), true, true, {"stop No note field"}},
      {"unknown_decision", locate("Proceed"), true, true, {"stop No field found"}},
      {"no_patient_yet_declined", locate(), false, false, {"ask"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    card_steps.clear();
    patient_answer = c.yes;
    engine = [&](const std::string&, const Json&) { return c.answer; };
    SendRun r = run();
    if (!c.expected_patient) r.expected_patient.reset();
    ASSERT_TRUE(emr::locate_and_fill(sim.handle, r, card()));
    EXPECT_EQ(card_steps, c.steps);
    EXPECT_EQ(value(cc), "");
    EXPECT_EQ(d.pasteboard_text(), "clinician's own");
  }
}

// The "confirm" decision asks although the expected patient matches. A yes is remembered under the
// run's patient key before the fill continues.
TEST_F(Run, AConfirmedPatientIsRememberedAndTheFillGoesOn) {
  engine = [](const std::string&, const Json&) { return locate("confirm"); };
  ASSERT_TRUE(emr::locate_and_fill(sim.handle, run(), card()));
  EXPECT_EQ(card_steps.at(0), "ask");
  EXPECT_EQ(card_steps.at(1), "remember note:1 Ada Moss");
  EXPECT_EQ(value(cc), "Cough");
}

TEST_F(Run, AnotherChartSinceTheScreenshotPastesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> title_at_fill;  // none: unchanged
    std::optional<std::string> document_at_shot, document_at_fill;
    const char* stop_log;  // null: the fill goes on
  };
  // The table below stores these same pointers, so the checks further down can tell by pointer
  // which of the two lines a case expects.
  const char* title_log = "emr: the window's title changed since the screenshot; nothing pasted";
  const char* document_log = "emr: the chart's document changed since the screenshot; nothing pasted";
  // A document that was readable at the screenshot must be readable and equal at the fill. One
  // that was unreadable then gives nothing to compare, so only the title decides: the same new
  // document passes with the old title and stops with a new one.
  const Case cases[] = {
      {"title_changed", "Chart - Bob Stone", std::nullopt, std::nullopt, title_log},
      {"document_changed", std::nullopt, "file:///charts/ada.chart", "file:///charts/bob.chart", document_log},
      {"document_no_longer_readable", std::nullopt, "file:///charts/ada.chart", std::nullopt, document_log},
      {"document_unchanged", std::nullopt, "file:///charts/ada.chart", "file:///charts/ada.chart", nullptr},
      {"document_unreadable_at_the_shot", std::nullopt, std::nullopt, "file:///charts/bob.chart", nullptr},
      {"title_changed_document_unreadable_at_the_shot", "Chart - Bob Stone", std::nullopt,
       "file:///charts/bob.chart", title_log},
  };
  // The document is an attribute of the application's focused window, so the sim needs that
  // element as well as the window list.
  auto window = d.add_element(kEmr, {{"AXRole", std::string("AXWindow")}});
  d.set_attribute(d.ax_application(kEmr), "AXFocusedWindow", window);
  auto show = [&](const std::optional<std::string>& doc) {
    if (doc)
      d.set_attribute(window, "AXDocument", *doc);
    else
      d.remove_attribute(window, "AXDocument");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    card_steps.clear();
    // A case that went through leaves its text behind. Without this reset the empty-box checks of
    // a later case would fail.
    d.set_attribute(cc, "AXValue", std::string());
    d.set_attribute(plan, "AXValue", std::string());
    set_title("Chart - Ada Moss");
    show(c.document_at_shot);
    // The engine is called after the screenshot was taken and before anything is pasted, which
    // makes it the place to swap the chart.
    engine = [&](const std::string&, const Json&) {
      // The clinician switched charts while the service looked.
      if (c.title_at_fill) set_title(*c.title_at_fill);
      show(c.document_at_fill);
      return locate();
    };
    // The log keeps growing over the cases, so only lines added from here on are counted.
    const size_t logged_before = sim.log_lines().size();
    ASSERT_TRUE(emr::locate_and_fill(sim.handle, run(), card()));
    const auto lines = sim.log_lines();
    auto count = [&](const char* line) { return std::count(lines.begin() + logged_before, lines.end(), line); };
    // Checking both lines in every case also proves that a stop logs only its own reason.
    EXPECT_EQ(count(title_log), c.stop_log == title_log ? 1 : 0);
    EXPECT_EQ(count(document_log), c.stop_log == document_log ? 1 : 0);
    if (c.stop_log) {
      EXPECT_EQ(card_steps.back(), std::string("stop ") + emr::kChartChangedTitle);
      EXPECT_EQ(value(cc), "");
      EXPECT_EQ(value(plan), "");
    } else {
      EXPECT_EQ(card_steps.back(), "summary 2");
      EXPECT_EQ(value(cc), "Cough");
    }
  }
}

// The cc box reads back and needs no second look, so the verify request lists the plan box alone.
// Its "landed" answer counts as verified, which brings the summary to 2.
TEST_F(Run, AnUnreadableBoxIsCheckedOnASecondScreenshot) {
  d.set_attribute(plan, "AXValue", 5.0);  // not text: the box cannot be read back
  engine = [](const std::string& type, const Json& body) {
    if (type == "locate") return locate();
    EXPECT_EQ(body["checks"].size(), 1u);
    EXPECT_EQ(body["checks"][0]["key"], "plan");
    return Json{{"results", {{{"key", "plan"}, {"landed", true}}}}};
  };
  ASSERT_TRUE(emr::locate_and_fill(sim.handle, run(), card()));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].first, "verify");
  // The second screenshot's step comes after the card has been hidden and before the summary.
  EXPECT_EQ(card_steps, (std::vector<std::string>{"progress 2", "hide", "checking", "summary 2"}));
}

// First an answer that is a bare string instead of an object, then a good answer on a locked
// screen. Both come back as the error of the call, with no text in the box.
TEST_F(Run, ErrorsThatEndTheRun) {
  engine = [](const std::string&, const Json&) { return Json("proceed"); };
  EXPECT_EQ(emr::locate_and_fill(sim.handle, run(), card()).error(), "Unexpected answer");
  engine = [](const std::string&, const Json&) { return locate(); };
  d.set_screen_locked(true);
  EXPECT_EQ(emr::locate_and_fill(sim.handle, run(), card()).error(),
            "The screen is locked. Unlock it and send again; nothing was pasted.");
  EXPECT_EQ(value(cc), "");
}

}  // namespace
