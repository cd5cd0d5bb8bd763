// The Send to EMR run on the sim backend, up to its place step: the window, the
// gate and the approval question, the visit's note and every stop before the
// working card, with the card each one leaves.
#include <gtest/gtest.h>

#include "app/card_commands.h"
#include "core/app_state.h"
#include "emr/card.h"
#include "emr/siphash.h"
#include "settings/apply.h"
#include "support/emr_app.h"

using namespace mivo;
using platform::Json;
using namespace std::chrono_literals;

namespace {

// Splits into three sections, with the plan's heading and body on one line.
const std::string kNote = "Subjective:\nfeels well\nObjective:\nBP 120/80\nPlan: rest";
// A count of 0 means nothing is left to check, so this visit goes through to the place step.
const Json kVisit = {{"visitId", "visit_a1"}, {"note", kNote}, {"verifyCount", 0}};

// The fields are account, app id, shown name, site and a flag that is true in the browser approval
// stored below. A desktop app has no site.
settings::EmrApproval oscar_for(std::string account) {
  return {std::move(account), "com.oscar.emr", "Oscar", std::nullopt, false};
}

// Each test gets a fresh app. The run goes on in the background, so tests wait for a log line, a
// phase or the idle state before they read the card.
struct EmrRun : testing::Test {
  test::EmrApp a;
  // Stores the approval for acct-1, the account signed in by default, so a send passes the gate
  // without a question.
  void approve_oscar() {
    auto s = settings::settings_snapshot(a.handle);
    s.emr.approved = {oscar_for("acct-1")};
    ASSERT_TRUE(settings::apply_settings(a.handle, s));
  }
  // A send as the hotkey starts it, with the EMR captured in front.
  emr::SendStart send(std::optional<platform::Pid> front = test::kEmrPid) { return emr::send_to_emr(a.handle, front); }
  // Presses a button of the card by its name, through the same command the card uses.
  void action(const std::string& name) { app::emr_action(a.handle, name, std::nullopt); }
};

// The send is refused before the run is marked busy, so turning the setting on later does not meet
// a stuck run.
TEST_F(EmrRun, TurnedOffItOnlySaysSo) {
  auto s = settings::settings_snapshot(a.handle);
  s.emr.enabled = false;
  ASSERT_TRUE(settings::apply_settings(a.handle, s));
  EXPECT_EQ(send(), emr::SendStart::Off);
  EXPECT_TRUE(a.logged("status: Turn on Send to EMR (beta) in Settings"));
  EXPECT_FALSE(a.emr().busy.load());
}

TEST_F(EmrRun, NothingCapturedAsksForTheWindowInsteadOfTakingTheLastOneInFront) {
  // The EMR was in front once, but nothing usable was captured now.
  ASSERT_TRUE(paste::capture_front_window(a.desktop));
  // With MIVO itself in front and no window passed in, the earlier capture is the only one left.
  // Falling back to it would read a window the user did not choose.
  a.desktop.set_frontmost(a.desktop.own_pid());
  EXPECT_EQ(send(std::nullopt), emr::SendStart::Started);
  ASSERT_TRUE(a.await_log("emr: no safe window (Click the chart first, then send again.)"));
  ASSERT_TRUE(a.await_idle());
  const auto card = a.card();
  EXPECT_EQ(card.phase, "choose");
  EXPECT_EQ(card.title, "Which window is your EMR?");
  EXPECT_EQ(card.detail, "Click your chart, then press ⌃⌥E. Or choose it now.");
  // The windows that could be chosen are logged even though none was taken.
  EXPECT_TRUE(a.logged("emr: window chosen: none; windows: Oscar [ok]"));
  // The engine was not asked for a note, since the window is settled first.
  EXPECT_TRUE(a.requests().empty());
}

// An existing approval changes the card: it names the approved chart to open instead of offering a
// choice of windows.
TEST_F(EmrRun, NoWindowWithAnApprovalShowsTheApprovedChartFirst) {
  approve_oscar();
  send(std::nullopt);
  ASSERT_TRUE(a.await_log("emr: no safe window (Click the chart first, then send again.)"));
  ASSERT_TRUE(a.await_idle());
  const auto card = a.card();
  EXPECT_EQ(card.phase, "refused");
  EXPECT_EQ(card.title, "Open your Oscar chart first");
  EXPECT_EQ(card.detail,
            "Send to EMR reads only your EMR: Oscar. Nothing was read. To use another app, choose Change EMR window in "
            "the tray menu.");
  EXPECT_TRUE(a.card_visible());
}

TEST_F(EmrRun, AnotherAppIsRefused) {
  auto s = settings::settings_snapshot(a.handle);
  // The approval belongs to the right account but names another app, so the gate answers OtherApp
  // rather than NoApproval.
  s.emr.approved = {{"acct-1", "com.other.emr", "Other EMR", std::nullopt, false}};
  ASSERT_TRUE(settings::apply_settings(a.handle, s));
  send();
  ASSERT_TRUE(a.await_log("emr: refused com.oscar.emr (OtherApp, approved com.other.emr)"));
  ASSERT_TRUE(a.await_idle());
  EXPECT_TRUE(a.logged(
      "emr: identity app com.oscar.emr (browser false, site not read); window at 100,80 w 900 h 700; gate OtherApp"));
  EXPECT_EQ(a.card().phase, "refused");
  EXPECT_EQ(a.card().title, "Open your Other EMR chart first");
  EXPECT_TRUE(a.logged("status: Send to EMR: not your EMR window"));
  // The gate comes before the note: a refused window means the visit is never requested.
  EXPECT_TRUE(a.requests().empty());
}

TEST_F(EmrRun, TheFirstSendAsksOnceAndTheApprovalIsStoredForTheAccount) {
  auto s = settings::settings_snapshot(a.handle);
  // An approval under another account must neither open the gate for acct-1 nor be lost when the
  // new one is stored. Its app id is changed so the two entries cannot be confused.
  s.emr.approved = {oscar_for("acct-2")};
  s.emr.approved[0].app = "com.acct2.emr";
  ASSERT_TRUE(settings::apply_settings(a.handle, s));
  a.answer_visit(kVisit);
  send();
  ASSERT_TRUE(a.await_phase("approve"));
  EXPECT_TRUE(a.logged("emr: asking to approve com.oscar.emr (site read: false)"));
  EXPECT_EQ(a.card().title, "Is this your EMR?");
  EXPECT_EQ(a.card().detail, "EMR: Oscar. Send to EMR will read and fill only Oscar windows.");
  // The card's text is set a moment before its window shows.
  EXPECT_TRUE(a.await([&] { return a.card_visible(); }));
  action("confirm");
  ASSERT_TRUE(a.await_idle());
  EXPECT_TRUE(a.logged("emr: approved com.oscar.emr"));
  auto approved = settings::settings_snapshot(a.handle).emr.approved;
  ASSERT_EQ(approved.size(), 2u);
  EXPECT_EQ(approved[0].account, "acct-2") << "another account's entry stays";
  // The new entry is added after the old one and holds the account that was signed in.
  EXPECT_EQ(approved[1], (settings::EmrApproval{"acct-1", "com.oscar.emr", "Oscar", std::nullopt, false}));
  ASSERT_EQ(a.placed().size(), 1u);

  // The next send goes straight on, and nothing is stored twice.
  send();
  ASSERT_TRUE(a.await([&] { return a.placed().size() == 2; }));
  ASSERT_TRUE(a.await_idle());
  EXPECT_EQ(settings::settings_snapshot(a.handle).emr.approved.size(), 2u);
  // Counts over the log of both sends, so 1 means the second send did not ask.
  size_t asked = 0;
  for (const auto& l : a.log_lines()) asked += l.starts_with("emr: asking to approve");
  EXPECT_EQ(asked, 1u);
}

// Every case uses its own app, because the clock and the settings would otherwise carry over.
TEST(EmrQuestion, ADeclinedOrUnansweredQuestionHidesTheCardAndStoresNothing) {
  struct Case {
    const char* name;
    std::function<void(test::EmrApp&)> answer;
  };
  // 121 seconds is just past the limit, and the clock is simulated, so the test does not really
  // wait.
  const Case cases[] = {
      {"cancel", [](test::EmrApp& a) { app::emr_action(a.handle, "cancel", std::nullopt); }},
      {"close", [](test::EmrApp& a) { app::emr_action(a.handle, "close", std::nullopt); }},
      {"no answer in 120 s", [](test::EmrApp& a) { a.clock.advance(121s); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::EmrApp a;
    a.answer_visit(kVisit);
    emr::send_to_emr(a.handle, test::kEmrPid);
    ASSERT_TRUE(a.await_phase("approve"));
    // The card must have been seen before the answer is given. Otherwise the later check that it
    // is hidden could pass on a card that was never shown.
    ASSERT_TRUE(a.await([&] { return a.card_visible(); }));
    c.answer(a);
    ASSERT_TRUE(a.await_idle());
    EXPECT_FALSE(a.card_visible());
    EXPECT_TRUE(settings::settings_snapshot(a.handle).emr.approved.empty());
    EXPECT_TRUE(a.requests().empty());
    EXPECT_TRUE(a.placed().empty());
    // The waiting question is cleared on each of these ways out.
    EXPECT_EQ(a.emr().answer.get(), nullptr);
  }
}

// Nobody presses a button here: without an account the run goes to the error card by itself and
// frees the busy flag.
TEST_F(EmrRun, SignedOutTheApprovalQuestionEndsOnTheErrorCard) {
  a.sign_in(std::nullopt);
  send();
  ASSERT_TRUE(a.await_phase("error"));
  EXPECT_EQ(a.card().title, "Send to EMR stopped");
  EXPECT_EQ(a.card().detail, "Sign in to MIVO first, then send again.");
  EXPECT_TRUE(a.logged("emr: error (Sign in to MIVO first, then send again.)"));
  EXPECT_FALSE(a.emr().busy.load());
}

TEST_F(EmrRun, ABrowserWithoutItsSiteIsAskedEveryTime) {
  // The same process now looks like a browser without a bundle id, so the app is identified by its
  // name in lower case, as the log line below shows.
  a.desktop.add_app({test::kEmrPid, std::string("Google-chrome"), std::nullopt, std::string("chrome")});
  a.answer_visit(kVisit);
  // The second round must ask again, because the first answer was not stored.
  for (int i = 0; i < 2; ++i) {
    send();
    ASSERT_TRUE(a.await_phase("approve"));
    EXPECT_EQ(a.card().detail,
              "EMR: Google-chrome. Send to EMR will read and fill only Google-chrome windows. The site could not be "
              "read, so this answer counts for this send only.");
    action("confirm");
    ASSERT_TRUE(a.await([&] { return a.placed().size() == size_t(i + 1); }));
    ASSERT_TRUE(a.await_idle());
  }
  EXPECT_TRUE(a.logged("emr: approved google-chrome for this send only (site not read)"));
  // Approving the browser without a site would cover every page in it, so nothing goes into the
  // settings.
  EXPECT_TRUE(settings::settings_snapshot(a.handle).emr.approved.empty());
}

TEST_F(EmrRun, ABrowserApprovalRecordsTheSiteItShows) {
  // The site is read through the accessibility tree built below: the application's focused window,
  // its child web area, and that area's URL.
  a.desktop.set_permission(platform::Permission::Accessibility, true);
  a.desktop.add_app({test::kEmrPid, std::string("Firefox"), std::string("org.mozilla.firefox"), std::nullopt});
  auto web = a.desktop.add_element(test::kEmrPid, {{"AXRole", std::string("AXWebArea")},
                                                   {"AXURL", std::string("https://Chart.Clinic.example/pt/1")}});
  auto window = a.desktop.add_element(test::kEmrPid, {{"AXRole", std::string("AXWindow")},
                                                      {"AXChildren", std::vector<platform::AxElement>{web}}});
  a.desktop.set_attribute(a.desktop.ax_application(test::kEmrPid), "AXFocusedWindow", window);
  a.answer_visit(kVisit);
  send();
  ASSERT_TRUE(a.await_phase("approve"));
  EXPECT_EQ(a.card().detail,
            "EMR: Firefox · chart.clinic.example. Send to EMR will read and fill only Firefox windows on "
            "chart.clinic.example.");
  action("confirm");
  ASSERT_TRUE(a.await_idle());
  auto approved = settings::settings_snapshot(a.handle).emr.approved;
  ASSERT_EQ(approved.size(), 1u);
  EXPECT_EQ(approved[0], (settings::EmrApproval{"acct-1", "org.mozilla.firefox", "Firefox",
                                                std::string("chart.clinic.example"), true}));
  // This line comes from the first send, when nothing was approved yet.
  EXPECT_TRUE(a.logged("emr: identity app org.mozilla.firefox (browser true, site chart.clinic.example); window at "
                       "100,80 w 900 h 700; gate NoApproval"));

  // Another site in the same browser is refused.
  a.desktop.set_attribute(web, "AXURL", std::string("https://mail.example/inbox"));
  send();
  // The app id still matches and only the host differs, hence OtherHost.
  ASSERT_TRUE(a.await_log("emr: refused org.mozilla.firefox (OtherHost, approved org.mozilla.firefox)"));
  ASSERT_TRUE(a.await_idle());
  EXPECT_EQ(a.card().detail,
            "Firefox is open on another site. Send to EMR reads only your EMR: Firefox · chart.clinic.example. Nothing "
            "was read.");
}

// ---- the note

struct NoteCase {
  const char* name;
  std::optional<std::string> visit_id;       // kept in the record before the send
  std::optional<Json> reply;                 // the engine's reply (none: no answer at all)
  std::optional<int> stored_note_age_min;    // a note copied in the web app that long ago
  const char* error;                         // the error card's detail
};

class NoteStops : public testing::TestWithParam<NoteCase> {};

// The approval is stored first so that the run reaches the note without a question. Each case then
// ends on the error card with nothing placed, the run free again and exactly one request made.
TEST_P(NoteStops, EndOnTheErrorCard) {
  const auto& c = GetParam();
  test::EmrApp a;
  auto s = settings::settings_snapshot(a.handle);
  s.emr.approved = {oscar_for("acct-1")};
  ASSERT_TRUE(settings::apply_settings(a.handle, s));
  if (c.visit_id) emr::set_emr_visit_id(a.handle, c.visit_id);
  if (c.stored_note_age_min) {
    // Moves the clock forward first, so that a copy time some minutes back still lies after the
    // clock's start.
    a.clock.advance(std::chrono::hours(2));
    a.state().note.set(core::NoteStore{"Plan: copied note", std::nullopt, std::nullopt,
                                       a.clock.now() - std::chrono::minutes(*c.stored_note_age_min), 0, false});
  }
  auto reply = c.reply;
  // An empty reply stands for an engine that never answers.
  a.set_engine([reply](const std::string&, const Json&) { return reply; });
  emr::send_to_emr(a.handle, test::kEmrPid);
  if (!reply) {
    // The request must be out before the clock jumps. Time advanced earlier would not count
    // against its wait, and the run would hang.
    ASSERT_TRUE(a.await([&] { return !a.requests().empty(); }));
    a.clock.advance(9s);
  }
  ASSERT_TRUE(a.await_phase("error"));
  EXPECT_EQ(a.card().title, "Send to EMR stopped");
  EXPECT_EQ(a.card().detail, c.error);
  EXPECT_TRUE(a.placed().empty());
  EXPECT_FALSE(a.emr().busy.load());
  ASSERT_EQ(a.requests().size(), 1u);
  // A known visit is asked for by id; without one the request has a null body.
  const Json asked = c.visit_id ? Json{{"visitId", *c.visit_id}} : Json(nullptr);
  EXPECT_EQ(a.requests()[0].second, asked);
}

// A successful answer with no visit in it, unlike a failed request.
const Json ok_null = {{"ok", true}, {"result", nullptr}};
Json ok(Json result) { return {{"ok", true}, {"result", std::move(result)}}; }

// The error text "  Sign in to MIVO first.. " loses its spaces and both full stops before ".
// Nothing was read." is added. A note copied 31 minutes ago is too old to stand in. With a visit
// id even a note copied 1 minute ago is passed over, since it may belong to another patient, and
// an answer for visit_b2 when visit_a1 was asked is refused.
INSTANTIATE_TEST_SUITE_P(
    Visit, NoteStops,
    testing::Values(
        NoteCase{"NoAnswerInTime", std::nullopt, std::nullopt, std::nullopt, "MIVO did not answer. Nothing was read."},
        NoteCase{"EngineErrorLosesItsFullStops", std::nullopt, Json{{"ok", false}, {"error", "  Sign in to MIVO first.. "}},
                 std::nullopt, "Sign in to MIVO first. Nothing was read."},
        NoteCase{"NoVisitAndNothingCopied", std::nullopt, ok_null, std::nullopt,
                 "No finished visit in MIVO from the last 12 hours. Open the visit in MIVO (or copy its note), then send "
                 "again."},
        NoteCase{"ACopiedNoteOlderThanItsLifetimeIsNotSent", std::nullopt, ok_null, 31,
                 "No finished visit in MIVO from the last 12 hours. Open the visit in MIVO (or copy its note), then send "
                 "again."},
        NoteCase{"WithAVisitIdTheCopiedNoteIsNeverUsed", std::string("visit_a1"), ok_null, 1,
                 "No finished visit in MIVO from the last 12 hours. Open the visit in MIVO (or copy its note), then send "
                 "again."},
        NoteCase{"TheAnswerNamesAnotherVisit", std::string("visit_a1"),
                 ok({{"visitId", "visit_b2"}, {"note", "Plan: other patient"}, {"verifyCount", 0}}), std::nullopt,
                 "MIVO answered with another visit. Nothing was read; send again."},
        NoteCase{"VisitIdNotText", std::nullopt, ok({{"visitId", 7}, {"note", "x"}}), std::nullopt,
                 "Unexpected answer from MIVO. Nothing was read; send again."},
        NoteCase{"NotAnObject", std::nullopt, ok(Json::array()), std::nullopt,
                 "Unexpected answer from MIVO. Nothing was read; send again."},
        NoteCase{"BlankNote", std::nullopt, ok({{"visitId", "visit_a1"}, {"note", " \n "}}), std::nullopt,
                 "This visit has no note yet. Send it when the note is ready."}),
    [](const auto& info) { return std::string(info.param.name); });

// A positive count stops the run although the note itself arrived, and the place step is never
// reached.
TEST_F(EmrRun, ValuesToCheckStopBeforeTheSections) {
  approve_oscar();
  // One value and two values are both tried because the wording changes: "1 value needs" and "fix
  // it" against "2 values need" and "fix them".
  for (auto [count, detail] : {std::pair{1, "1 value needs review before this note can be sent to the EMR. Open the "
                                            "visit in MIVO to confirm or fix it, then send again. Nothing was pasted."},
                               std::pair{2, "2 values need review before this note can be sent to the EMR. Open the "
                                            "visit in MIVO to confirm or fix them, then send again. Nothing was pasted."}}) {
    a.answer_visit({{"visitId", "visit_a1"}, {"note", kNote}, {"verifyCount", count}});
    send();
    ASSERT_TRUE(a.await_log("emr: refused, " + std::to_string(count) + " value(s) to verify"));
    ASSERT_TRUE(a.await_idle());
    EXPECT_EQ(a.card().phase, "stop");
    EXPECT_EQ(a.card().title, "Values to check first");
    EXPECT_EQ(a.card().detail, detail);
  }
  EXPECT_TRUE(a.logged("status: Send to EMR: values to check first"));
  EXPECT_TRUE(a.placed().empty());
}

// Only a positive whole number stops a send. A negative number, a fraction, text and null are all
// treated as no count, and the run goes on.
TEST_F(EmrRun, ACountThatIsNoCountGoesOn) {
  approve_oscar();
  for (Json count : {Json(-1), Json(1.5), Json("2"), Json(nullptr)}) {
    a.answer_visit({{"visitId", "visit_a1"}, {"note", kNote}, {"verifyCount", count}});
    // Placed runs add up over the loop, so each round waits for one more than before.
    const size_t before = a.placed().size();
    send();
    ASSERT_TRUE(a.await([&] { return a.placed().size() == before + 1; })) << count;
    ASSERT_TRUE(a.await_idle());
  }
}

TEST_F(EmrRun, TheWorkingCardAndWhatThePlaceStepReceives) {
  approve_oscar();
  emr::set_emr_visit_id(a.handle, "visit_a1");
  // The key is the one patient_key gives for this visit, so the patient confirmed earlier becomes
  // the expected patient of this run.
  a.emr().confirmed_patients.set({{"visit:visit_a1", {"Ada Lovelace", std::nullopt, std::nullopt}}});
  a.answer_visit(kVisit);
  send();
  ASSERT_TRUE(a.await([&] { return a.placed().size() == 1; }));
  ASSERT_TRUE(a.await_idle());
  const auto run = a.placed()[0];
  EXPECT_EQ(run.visit_id, "visit_a1");
  EXPECT_EQ(run.patient_key, "visit:visit_a1");
  ASSERT_TRUE(run.expected_patient);
  EXPECT_EQ(run.expected_patient->name, "Ada Lovelace");
  // The visit was named by its id, so the user need not be asked whose note it is.
  EXPECT_FALSE(run.ask_patient);
  EXPECT_EQ(run.window.number, test::kEmrWindow);
  EXPECT_EQ(run.identity.app, "com.oscar.emr");
  ASSERT_EQ(run.sections.size(), 3u);
  // The third section shows how "Plan: rest" is split: key, heading, body, and the full text with
  // its heading.
  EXPECT_EQ(run.sections[2], (emr::SendSection{"plan", "Plan", "rest", "Plan: rest"}));
  // The place step of the test app leaves the card alone, so the working card is still there after
  // the run.
  EXPECT_EQ(a.card().phase, "working");
  EXPECT_EQ(a.card().title, "Reading the EMR window…");
  EXPECT_EQ(a.card().detail, "3 sections to place");
  EXPECT_TRUE(a.logged("emr: send started (3 sections, expected patient: true)"));
}

// The answer's "latest" part marks a visit that the engine picked as the newest instead of one the
// user opened. That is what turns the question on.
TEST_F(EmrRun, TheNewestVisitAlwaysGetsThePatientQuestion) {
  approve_oscar();
  const std::string title(90, 'T');
  // Ninety letters with spaces around them: the title is trimmed and then cut to 80, and the card
  // shows the same label as the run.
  a.answer_visit({{"visitId", "visit_n1"}, {"note", kNote}, {"latest", {{"title", "  " + title + " "}, {"createdAt", "x"}}}});
  send();
  ASSERT_TRUE(a.await([&] { return a.placed().size() == 1; }));
  ASSERT_TRUE(a.await_idle());
  EXPECT_TRUE(a.placed()[0].ask_patient);
  EXPECT_EQ(a.placed()[0].source_label, "Latest visit: " + std::string(80, 'T'));
  EXPECT_EQ(a.card().detail, "Latest visit: " + std::string(80, 'T') + " · 3 sections to place");

  // A title of null leaves the plain label, and the question is still asked.
  a.answer_visit({{"visitId", "visit_n1"}, {"note", kNote}, {"latest", {{"title", nullptr}}}});
  send();
  ASSERT_TRUE(a.await([&] { return a.placed().size() == 2; }));
  EXPECT_EQ(a.placed()[1].source_label, "Latest visit");
  EXPECT_TRUE(a.placed()[1].ask_patient);
}

// The engine has no visit and no visit id is set, so a note copied just now is used, and the run
// has no visit id either.
TEST_F(EmrRun, AFreshCopiedNoteStandsInWithItsNoteKey) {
  approve_oscar();
  a.state().note.set(core::NoteStore{"Plan:  rest\r\n", std::nullopt, std::nullopt, a.clock.now(), 0, false});
  a.answer_visit(nullptr);
  send();
  ASSERT_TRUE(a.await([&] { return a.placed().size() == 1; }));
  const auto run = a.placed()[0];
  EXPECT_EQ(run.source_label, "Last copied note");
  EXPECT_EQ(run.visit_id, std::nullopt);
  // The key is the same with and without the line break at the end, because the note is normalised
  // before hashing.
  EXPECT_EQ(run.patient_key, emr::patient_key(std::nullopt, "Plan:  rest"));
  EXPECT_TRUE(run.patient_key.starts_with("note:"));
  EXPECT_TRUE(a.await_idle());
  EXPECT_EQ(a.card().detail, "Last copied note · 1 sections to place");
}

TEST_F(EmrRun, ASecondStartWhileBusyIsDroppedAndTheGuardClearsBusyOnEveryWayOut) {
  approve_oscar();
  a.set_engine([](const std::string&, const Json&) { return std::nullopt; });  // the visit request hangs
  EXPECT_EQ(send(), emr::SendStart::Started);
  // The first run is now held in its request, so the second start surely meets a busy run.
  ASSERT_TRUE(a.await([&] { return !a.requests().empty(); }));
  EXPECT_EQ(send(), emr::SendStart::Busy);
  // Passes the request's time limit, which ends the first run and frees the flag.
  a.clock.advance(9s);
  ASSERT_TRUE(a.await_phase("error"));
  EXPECT_FALSE(a.emr().busy.load());

  // A place step that fails also leaves the run free.
  a.answer_visit(kVisit);
  a.place_answer = [](const emr::SendRun&) { return std::expected<void, std::string>(std::unexpected("The screen is locked.")); };
  EXPECT_EQ(send(), emr::SendStart::Started);
  // Waits for the text and not the phase: the phase is still "error" from the first run and would
  // match too early.
  ASSERT_TRUE(a.await([&] { return a.card().detail == "The screen is locked."; }));
  EXPECT_FALSE(a.emr().busy.load());
}

// The close press comes from inside the place step, which makes its timing exact: the run is busy
// and the card is showing. stop_if_closed then reports the press, and the step returns early
// without an error.
TEST_F(EmrRun, ClosingTheWorkingCardStopsTheRunBeforeItsNextStep) {
  approve_oscar();
  a.answer_visit(kVisit);
  bool next_step = false;
  a.place_answer = [&](const emr::SendRun&) -> std::expected<void, std::string> {
    app::emr_action(a.handle, "close", std::nullopt);  // during the first step
    if (emr::stop_if_closed(a.handle)) return {};
    next_step = true;
    return {};
  };
  send();
  ASSERT_TRUE(a.await_log("emr: card closed, stopped"));
  ASSERT_TRUE(a.await_idle());
  EXPECT_FALSE(next_step);
  // A closed card keeps its own phase and is hidden; the run does not replace it with an error.
  EXPECT_EQ(a.card().phase, "closed");
  EXPECT_FALSE(a.card_visible());
}

TEST_F(EmrRun, TheCapturedAppIsBroughtBackFirst) {
  approve_oscar();
  a.answer_visit(kVisit);
  a.desktop.set_frontmost(a.desktop.own_pid());
  send();
  // The run pauses after bringing the app forward. Waiting for that sleeper makes sure the
  // activation has happened and that the clock step below wakes it.
  ASSERT_TRUE(a.clock.await_sleepers(1));
  EXPECT_EQ(a.desktop.activations(), std::vector<platform::Pid>{test::kEmrPid});
  // Without this step the simulated clock stands still and the run stays in its pause.
  a.clock.advance(250ms);
  ASSERT_TRUE(a.await([&] { return a.placed().size() == 1; }));
}

// ---- sections and keys

TEST(SendSections, KeysFromHeadings) {
  // The headings of one note in order, and the keys they must get.
  struct Case {
    const char* name;
    std::vector<std::string> headings;
    std::vector<std::string> keys;
  };
  // Letters become lower case and every other character but digits becomes a dash, so " (" gives
  // two; dashes at the ends are trimmed. A heading with nothing left takes its position, as in
  // "s4". A repeat takes the first free number from 2: with plan-2 already given out, the second
  // "Plan" becomes plan-3. The cut at 32 characters comes after the trim, so
  // "assessment-and-plan-for-reviews-" keeps the dash that is its 32nd character.
  const Case cases[] = {
      {"repeats, punctuation and no letters", {"Plan", "Plan", "History (HPI)", "***"},
       {"plan", "plan-2", "history--hpi", "s4"}},
      {"a suffix never repeats a key given out", {"Plan", "Plan", "Plan 2"}, {"plan", "plan-2", "plan-2-2"}},
      {"an earlier suffix-like key", {"Plan 2", "Plan", "Plan"}, {"plan-2", "plan", "plan-3"}},
      {"cut at 32 after the trim", {"Assessment of the chronic kidney disease", "  Évaluation!"},
       {"assessment-of-the-chronic-kidney", "valuation"}},
      {"a cut right after a dash keeps it", {"Assessment and plan for reviews now"},
       {"assessment-and-plan-for-reviews-"}},
  };
  for (const auto& c : cases) EXPECT_EQ(emr::section_keys(c.headings), c.keys) << c.name;
  std::vector<std::string> keys;
  // The same rules seen through a whole note, where the second HPI section gets a suffix.
  for (const auto& s : emr::send_sections("HPI:\nx\nExam:\ny\nHPI:\nz")) keys.push_back(s.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"hpi", "exam", "hpi-2"}));
  // Text without any heading becomes one section with a fixed key.
  EXPECT_EQ(emr::send_sections("just text")[0].key, "note");
}

// The bold marks go and the headings stay usable. "## Next" has no text under it and does not
// become a section: it joins the plan's body as the line "Next:".
TEST(SendSections, BodiesArePlainTextWithoutTheClosingMarks) {
  auto s = emr::send_sections("**Subjective:** feels well\n**Plan:** follow up\n## Next");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].heading, "Plan");
  EXPECT_EQ(s[1].body, "follow up\nNext:");
  EXPECT_EQ(s[1].full, "Plan: follow up\nNext:");
}

TEST(PatientKey, SipHashOfTheNormalisedNote) {
  // The reference vector of SipHash-2-4 (key 00..0f, message 00..0e).
  std::string msg;
  // Built byte by byte because the message starts with a zero byte, which would end a C string at
  // once.
  for (int i = 0; i < 15; ++i) msg.push_back(static_cast<char>(i));
  // The two key words are the key bytes 00 to 0f read in little-endian order, so the first word
  // ends in 00.
  EXPECT_EQ(emr::siphash(2, 4, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, msg), 0xa129ca6149be45e5ull);

  const std::string k = emr::patient_key(std::nullopt, "Plan: rest\nmore");
  // Outer blanks, closing line breaks and CRLF line ends do not change the key, so the same note
  // copied another way still finds its patient.
  EXPECT_EQ(k, emr::patient_key(std::nullopt, "  Plan: rest\r\nmore\n\n"));
  // Any real change of the text, even one full stop, gives another key.
  EXPECT_NE(k, emr::patient_key(std::nullopt, "Plan: rest\nmore."));
  // Five characters of "note:" and then 1 to 16 hex digits for the 64-bit hash, so at most 21. The
  // digits are not padded, so the first one is not 0.
  EXPECT_TRUE(k.size() > 5 && k.size() <= 21 && k[5] != '0') << k;
  EXPECT_EQ(k.find_first_not_of("0123456789abcdef", 5), std::string::npos) << k;
  // With a visit id the note's text plays no part in the key.
  EXPECT_EQ(emr::patient_key(std::string("v_1"), "anything"), "visit:v_1");
}

// One or more in the first count gives the "Sent" text, even when it is below the second. A first
// count of 0 asks the user to paste by hand, also when there were no sections at all.
TEST(FinalStatus, WordedFromTheCounts) {
  EXPECT_EQ(emr::send_final_status(2, 3), "Sent to EMR · review and sign there");
  EXPECT_EQ(emr::send_final_status(0, 3), "Send to EMR: copy the sections and paste them yourself");
  EXPECT_EQ(emr::send_final_status(0, 0), "Send to EMR: copy the sections and paste them yourself");
}

}  // namespace
