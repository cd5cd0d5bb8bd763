// Visit recording from the bar on the simulated shell and desktop: the run and
// its ids, the key in visit mode, the engine commands, the watchdogs, the
// engine's visit events and notices, page loads, the bar's visit commands and
// the install check. The engine is scripted: its commands are read back from the
// main window's scripts and its events fed through ptt_event.
#include <gtest/gtest.h>

#include <thread>

#include "app/main_window.h"
#include "dictation/dictation.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "dictation/reports.h"
#include "dictation/settings_follow.h"
#include "emr/emr_state.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "support/dictation_app.h"
#include "update/busy.h"
#include "visit/visit.h"

using namespace mivo;
using namespace mivo::visit;
using namespace std::chrono_literals;
using dictation::HudState;
using platform::Json;
using shortcuts::PttKeyEvent;

namespace {

// The bar is put in visit mode before the change runs, so a test can still override any setting,
// the bar mode included, as the dictation tests below do. An empty function converts to false and
// is skipped.
settings::Settings visit_settings(std::function<void(settings::Settings&)> change = {}) {
  settings::Settings s = settings::default_settings();
  s.dictation.bar = settings::BarMode::Visit;
  if (change) change(s);
  return s;
}

// The dictation set-up with visits on for the account and the bar in visit
// mode. The clock moves only when a test moves it, so the watchdogs fire only
// when asked.
struct VisitApp : test::DictationApp {
  // The account switch is set on the shared state after the base has built the app. It is separate
  // from the bar setting: with the switch off, visit_bar_active answers false whatever the
  // settings say.
  explicit VisitApp(settings::Settings s = visit_settings()) : DictationApp(false, std::move(s)) {
    vs().visitMode.set(true);
  }
  VisitState& vs() { return handle.state<VisitState>(); }
  // Returns a copy of the run as it is now, so a test has to call it again after each command or
  // event to see the new state.
  VisitRun run() { return vs().run.get(); }
  void bar(const std::string& action, std::optional<std::string> value = std::nullopt) {
    dictation::hud_action(handle, action, value);
  }
  void engine_event(Json event) { dictation::ptt_event(handle, "main", event); }
  // Takes the extra members by value and writes type, id and phase over them. A call such as
  // report(1, "recording", {{"carriedMs", 12000}}) therefore sends one event with all four
  // members.
  void report(uint64_t id, const std::string& phase, Json more = Json::object()) {
    more["type"] = "visitState";
    more["id"] = id;
    more["phase"] = phase;
    engine_event(more);
  }
  // Starts a visit from the bar and lets the engine answer "recording".
  uint64_t record() {
    bar("visitStart");
    // The id can be read only after the command, because the start is what assigns it. The answer
    // has to carry that same id: an event that names another visit leaves the run alone.
    const uint64_t id = run().current_id;
    report(id, "recording");
    return id;
  }
  // Moves the clock and waits (bounded) until `sleeping` workers are left, all asleep.
  void advance(std::chrono::seconds d, size_t sleeping = 0) {
    clock.advance(d);
    // Polls up to 2000 times with 2 ms between, about four seconds of real time. Both counts must
    // match: the first shows that the finished workers are gone, the second that the remaining
    // ones have reached their wait on the clock. When the time runs out the loop just ends, so a
    // stuck worker shows up in the expectations that follow.
    for (int i = 0; i < 2000; ++i) {
      if (platform::running_threads() == sleeping && clock.sleepers() == static_cast<int>(sleeping)) break;
      std::this_thread::sleep_for(2ms);
    }
  }
  void settle() { advance(0s, platform::running_threads()); }
  void expect_notice(const std::string& phase, const std::string& tone, const std::string& title,
                     const std::string& detail, const std::vector<std::string>& actions) {
    // One snapshot serves all the comparisons, so they describe the same moment even if a worker
    // changes the bar meanwhile. The last one also requires the bar to be in visit mode, which
    // makes this helper unfit for dictation notices.
    const HudState h = hud();
    EXPECT_EQ(h.phase, phase);
    EXPECT_EQ(h.tone, tone);
    EXPECT_EQ(h.title, title);
    EXPECT_EQ(h.detail, detail);
    EXPECT_EQ(h.actions, actions);
    EXPECT_EQ(h.bar, "visit");
  }
};

// ---------------------------------------------------------------- the run

TEST(VisitRun, IdsCountFromOneAndAreNeverReused) {
  // The word "uploading" takes the run from stopping to note pending, and from there a second
  // start is accepted. It gets id 2, so the note that arrives for id 1 no longer matches the
  // current visit and neither its text nor its notice gets through.
  VisitApp a;
  EXPECT_EQ(a.record(), 1u);
  a.bar("visitStop");
  a.report(1, "uploading");
  EXPECT_EQ(a.run().state, VisitPhase::NotePending);
  // A new visit while the last one waits for its note: its note is then ignored.
  a.bar("visitStart");
  EXPECT_EQ(a.run().current_id, 2u);
  a.report(2, "recording");
  a.engine_event({{"type", "visitNote"}, {"id", 1}, {"visitId", "v1"}, {"verifyCount", 0}, {"text", "Old note"}});
  EXPECT_EQ(a.run().state, VisitPhase::Recording);
  EXPECT_EQ(a.vs().noteText.get(), std::nullopt);
  EXPECT_EQ(a.hud().title, "Recording visit");
}

TEST(VisitRun, StartCommandListsItsMembersInByteOrder) {
  VisitApp a;
  a.bar("visitStart");
  // Compares the raw text and not the parsed object, because two JSON objects with the same
  // members in another order would compare equal. The text also pins that a microphone nobody
  // chose is sent as null and not left out.
  EXPECT_EQ(a.engine_command_text("visitStart"),
            R"({"audio":"inPerson","echoCancellation":true,"id":1,"microphone":null,"system":false,"type":"visitStart"})");
  EXPECT_TRUE(a.logged("visit: start"));
  a.expect_notice("starting", "neutral", "Starting…", "Opening the microphone", {});
  // The lock is on from the start command, before the engine has answered anything.
  EXPECT_TRUE(a.hud().visit.locked);
}

struct AudioCase {
  const char* name;
  const char* audio;
  const char* examination;
  const char* log;  // the audio line, or "" for none
};
class VisitAudioType : public ::testing::TestWithParam<AudioCase> {};

// One case runs through both ends of a visit: the audio type chosen on the bar goes into the start
// command, and the examination derived from it goes into the stop command. "phone" for example
// starts with audio "phone" and stops with examination "Virtual".
TEST_P(VisitAudioType, SetsTheStartAndTheStop) {
  const AudioCase& c = GetParam();
  VisitApp a;
  // Has to come before the audio type is chosen and the visit started, so that both already find
  // call audio unsupported.
  a.desktop.audio().set_unsupported("no sound server answers");
  a.bar("visitAudio", c.audio);
  a.record();
  const Json start = a.engine_commands_of("visitStart").at(0);
  EXPECT_EQ(start["audio"], c.audio);
  // No call audio can be captured here: a virtual visit records the microphone only.
  EXPECT_EQ(start["system"], false);
  if (*c.log) {
    EXPECT_TRUE(a.logged(c.log)) << c.log;
  }
  // Only the virtual type is checked for the support state and its notice. The phone case runs on
  // the same unsupported desktop but logs a plain audio line, without "microphone only".
  if (std::string(c.audio) == "virtual") {
    EXPECT_EQ(a.hud().visit.audioSupport, dictation::AudioSupport::Unsupported);
    EXPECT_EQ(a.hud().visit.audioNotice, dictation::AudioNotice::Unsupported);
  }
  a.bar("visitStop");
  const Json stop = a.engine_commands_of("visitStop").at(0);
  EXPECT_EQ(stop["examination"], c.examination);
  // No template chosen.
  EXPECT_EQ(stop["template"], "SOAP Template");
  EXPECT_EQ(a.engine_command_text("visitStop"),
            std::string(R"({"consent":false,"examination":")") + c.examination +
                R"(","id":1,"template":"SOAP Template","type":"visitStop"})");
}

// The third argument names each case after its first field, so a failure reads as Virtual or Phone
// and not as an index. Google Test accepts only letters, digits and underscores there, and the
// names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Types, VisitAudioType,
    ::testing::Values(AudioCase{"InPerson", "inPerson", "Physical", ""},
                      AudioCase{"Virtual", "virtual", "Virtual", "visit: virtual audio, microphone only (Unsupported)"},
                      AudioCase{"Phone", "phone", "Virtual", "visit: phone audio"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VisitRun, RecordingCarriesTheDictationSoFarAndPausesKeepTheTimeBefore) {
  // The elapsed time is kept as a sum plus a running start. The 12000 ms carried in are the sum at
  // first; 5 s of recording make it 17000 at the pause, where the running start is cleared. The 60
  // s of pause add nothing, and recording again goes on from 17000.
  VisitApp a;
  a.bar("visitStart");
  // Read before the engine's answer, yet it equals the running start, since the simulated clock
  // stands still between the two lines.
  const uint64_t since = static_cast<uint64_t>(a.clock.unix_millis());
  a.report(1, "recording", {{"carriedMs", 12000}});
  EXPECT_EQ(a.hud().visit.elapsedMs, 12000u);
  EXPECT_EQ(a.hud().visit.runningSince, static_cast<int64_t>(since));
  a.clock.advance(5s);
  a.report(1, "paused");
  EXPECT_EQ(a.hud().visit.elapsedMs, 17000u);
  EXPECT_EQ(a.hud().visit.runningSince, std::nullopt);
  EXPECT_TRUE(a.hud().visit.paused);
  a.clock.advance(60s);  // paused time does not count
  a.report(1, "recording");
  EXPECT_EQ(a.hud().visit.elapsedMs, 17000u);
  EXPECT_FALSE(a.hud().visit.paused);
  a.expect_notice("recording", "neutral", "Recording visit", "", {});
  // A repeated "recording" for a visit that already records is accepted and updates the detail
  // line. This is how the fallback to the default microphone reaches the clinician.
  a.report(1, "recording", {{"fellBack", true}});
  EXPECT_EQ(a.hud().detail, "Chosen microphone not found: recording with the default one");
}

// ---------------------------------------------------------------- the key

TEST(VisitKey, StartsAndStopsOnReleaseUnlessAnotherKeyCame) {
  // The visit acts on the release and not on the press. Only by then is it known whether the key
  // was part of a shortcut: another key in between cancels the action, while Space does not count
  // as one.
  VisitApp a;
  auto key = [&](PttKeyEvent e) { dictation::on_ptt_key(a.handle, e); };
  key(PttKeyEvent::Press);
  key(PttKeyEvent::OtherKey);
  key(PttKeyEvent::Release);
  EXPECT_TRUE(a.engine_commands().empty());
  key(PttKeyEvent::Press);
  key(PttKeyEvent::Space);
  key(PttKeyEvent::Release);
  EXPECT_EQ(a.run().state, VisitPhase::Starting);
  // While starting: nothing.
  key(PttKeyEvent::Press);
  key(PttKeyEvent::Release);
  // The one command is the visitStart from before, so the second press and release sent neither a
  // stop nor another start.
  EXPECT_EQ(a.engine_commands().size(), 1u);
  a.report(1, "recording");
  key(PttKeyEvent::Press);
  key(PttKeyEvent::Release);
  EXPECT_EQ(a.engine_commands_of("visitStop").size(), 1u);
  // While stopping: the busy notice.
  key(PttKeyEvent::Press);
  key(PttKeyEvent::Release);
  a.expect_notice("saving", "neutral", "Saving the last recording…", "Start the next visit in a moment.", {});
  // Still just the start and the stop: the press while stopping shows a notice and sends nothing
  // to the engine.
  EXPECT_EQ(a.engine_commands().size(), 2u);
}

TEST(VisitKey, GoesToTheDictationWhenTheAccountDictatesAndTheBarIsSetSo) {
  // Three conditions meet here. With visits on, a bar set to dictation and an account that
  // dictates, the key goes to the dictation.
  VisitApp a(visit_settings([](settings::Settings& s) { s.dictation.bar = settings::BarMode::Dictation; }));
  EXPECT_FALSE(visit_bar_active(a.handle));
  dictation::on_ptt_key(a.handle, PttKeyEvent::Press);
  EXPECT_EQ(a.engine_commands_of("start").size(), 1u);
  EXPECT_TRUE(a.engine_commands_of("visitStart").empty());

  VisitApp b(visit_settings([](settings::Settings& s) { s.dictation.bar = settings::BarMode::Dictation; }));
  // Without dictation for the account there is nothing else the bar could do, so visits take it
  // although the setting still says dictation. Turning visit mode off as well leaves the visit bar
  // inactive.
  b.ptt().session.with([](dictation::PttSession& s) { s.enabled = false; });
  EXPECT_TRUE(visit_bar_active(b.handle));
  b.vs().visitMode.set(false);
  EXPECT_FALSE(visit_bar_active(b.handle));
}

// ---------------------------------------------------------------- watchdogs

TEST(VisitWatchdog, ASilentStartEndsWithTheNoEngineNoticeAndADiscardForItsId) {
  VisitApp a;
  a.bar("visitStart");
  // The watchdog runs on its own thread and must be asleep on the clock before the clock moves.
  // Otherwise it could begin its wait at the later time and would not fire in this test.
  ASSERT_TRUE(a.clock.await_sleepers(1));
  a.advance(kStartWatchdog);
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  a.expect_notice("error", "error", "Sign in to MIVO first", "Open MIVO, sign in, then start the visit again.",
                  {"openMivo"});
  // Comparing the whole list proves that exactly one discard went out and that it names visit 1.
  // The discard covers a page that is merely slow and might still open the microphone.
  EXPECT_EQ(a.engine_commands_of("visitDiscard"), std::vector<Json>{Json({{"type", "visitDiscard"}, {"id", 1}})});
  // The page starts late: its recording is discarded again and the bar stays as it is.
  a.report(1, "recording");
  EXPECT_EQ(a.engine_commands_of("visitDiscard").size(), 2u);
  EXPECT_EQ(a.hud().title, "Sign in to MIVO first");
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
}

TEST(VisitWatchdog, OnlyTheCurrentVisitsEventsKeepItQuiet) {
  VisitApp a;
  a.bar("visitStart");
  // Discarding visit 1 does not end its watchdog thread, which sleeps on. That is why one sleeper
  // is awaited here and two after the second start.
  a.bar("visitDiscardConfirm");
  ASSERT_TRUE(a.clock.await_sleepers(1));
  a.bar("visitStart");  // visit 2
  ASSERT_TRUE(a.clock.await_sleepers(2));
  a.report(1, "discarded");  // late word of visit 1
  // Wakes both watchdogs. The one of visit 1 finds that its visit is no longer current; the one of
  // visit 2 has had no word of its own, as the late event named id 1, and ends it.
  a.advance(kStartWatchdog);
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  EXPECT_EQ(a.hud().title, "Sign in to MIVO first");

  // "starting" is the engine's word before the page answered: it counts for nothing.
  VisitApp b;
  b.bar("visitStart");
  ASSERT_TRUE(b.clock.await_sleepers(1));
  b.report(1, "starting");
  b.advance(kStartWatchdog);
  EXPECT_EQ(b.run().state, VisitPhase::Idle);

  VisitApp c;
  c.bar("visitStart");
  ASSERT_TRUE(c.clock.await_sleepers(1));
  // The error has already ended the visit when the watchdog wakes. The watchdog must then leave
  // the bar alone, or its sign-in notice would replace the one about the microphone.
  c.engine_event({{"type", "visitError"}, {"id", 1}, {"code", "microphone"}});
  c.advance(kStartWatchdog);
  EXPECT_EQ(c.hud().title, "No microphone found");
}

TEST(VisitWatchdog, AStopWithoutWordForThirtySecondsEndsAsLost) {
  VisitApp a;
  // The time line in seconds after the stop: "saving" comes at 20 and starts the 30 second count
  // again, so it now runs out at 50. At 35 the visit is still stopping, and the last step reaches
  // 55, where it has ended as lost.
  a.record();
  a.bar("visitStop");
  // The start watchdog and the stop watchdog sleep.
  ASSERT_TRUE(a.clock.await_sleepers(2));
  // One sleeper is left because the start watchdog, which the recording did not end, has run out
  // within these 20 s. The other is the stop watchdog.
  a.advance(20s, 1);
  a.report(1, "saving");
  a.advance(15s, 1);  // 35 s after the stop, 15 s after "saving"
  EXPECT_EQ(a.run().state, VisitPhase::Stopping);
  a.advance(20s);
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  a.expect_notice("error", "error", "The recording stopped",
                  "MIVO reloaded. What was recorded is under Pending recordings in MIVO.", {"openMivo"});
}

TEST(VisitWatchdog, AStopMovedOnByTheEngineIsLeftAlone) {
  VisitApp a;
  a.record();
  a.bar("visitStop");
  ASSERT_TRUE(a.clock.await_sleepers(2));
  // Word of the upload moves the run on to note pending. When the stop watchdog wakes it no longer
  // finds the visit stopping, so it changes neither the state nor the notice.
  a.report(1, "uploading");
  a.advance(kStopWatchdog);
  EXPECT_EQ(a.run().state, VisitPhase::NotePending);
  EXPECT_EQ(a.hud().title, "Uploading the recording…");
}

// ---------------------------------------------------------------- delivery

TEST(VisitDelivery, AStartThatCannotReachThePageReturnsToIdle) {
  VisitApp a;
  // Commands reach the engine as scripts evaluated in the main window, so a failing evaluation
  // stands for a page that cannot take the command. The start then has to undo itself at once,
  // including the lock on the bar.
  a.shell.fail_evaluation("main", "no page");
  a.bar("visitStart");
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  EXPECT_EQ(a.hud().title, "Sign in to MIVO first");
  EXPECT_FALSE(a.hud().visit.locked);
  EXPECT_EQ(platform::running_threads(), 0u);  // no watchdog for it
}

TEST(VisitDelivery, AStopThatCannotReachThePageDoesNotStayStopping) {
  VisitApp a;
  a.record();
  // Set only after the recording runs, so that the start gets through and just the stop fails. The
  // visit then ends as lost right away, without waiting for the stop watchdog, and the bar is
  // unlocked.
  a.shell.fail_evaluation("main", "no page");
  a.bar("visitStop");
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  EXPECT_TRUE(a.logged("visit: stop not delivered"));
  EXPECT_EQ(a.hud().title, "The recording stopped");
  EXPECT_FALSE(a.hud().visit.locked);
}

// ---------------------------------------------------------------- events

TEST(VisitEvents, SetupFillsTheBarAndChoosesTheTemplate) {
  // The saved template differs from the one the page names below, which shows which of the two
  // wins. It can be chosen because the page's list contains it.
  VisitApp a(visit_settings([](settings::Settings& s) { s.dictation.visitTemplate = "soap"; }));
  const Json templates = Json::array({{{"value", "hp"}, {"name", "H&P"}, {"group", "builtIn"}},
                                      {{"value", "soap"}, {"name", "SOAP"}}});
  a.engine_event({{"type", "visitSetup"},
                  {"signedIn", true},
                  {"templates", templates},
                  {"template", "hp"},
                  {"microphones", Json::array({{{"id", "m1"}, {"label", "USB mic"}}})},
                  {"microphone", "m1"},
                  {"noteLanguages", Json::array({{{"id", -3}, {"label", "French"}}})},
                  {"noteLanguage", -3},
                  {"consent", true},
                  {"locale", "fr-CA"}});
  auto v = a.hud().visit;
  EXPECT_TRUE(v.loaded && v.signedIn && v.consent);
  EXPECT_EQ(v.template_value, "soap");  // the saved choice over the page's
  EXPECT_EQ(v.templates.at(1).group, "");
  EXPECT_EQ(v.microphone, "m1");
  EXPECT_EQ(v.noteLanguage, -3);
  EXPECT_EQ(v.locale, "fr-CA");

  // One template without a name empties the list; an absent locale keeps the old one.
  a.engine_event({{"type", "visitSetup"}, {"templates", Json::array({{{"value", "x"}}})}});
  v = a.hud().visit;
  EXPECT_TRUE(v.templates.empty());
  // The saved "soap" is not in the emptied list, so no template is chosen. Members left out are
  // not all treated alike: signedIn falls back to false, while the locale keeps its earlier value.
  EXPECT_EQ(v.template_value, std::nullopt);
  EXPECT_FALSE(v.signedIn);
  EXPECT_EQ(v.locale, "fr-CA");
}

TEST(VisitEvents, ARefusedNoteLanguageReadsTheSetupAgain) {
  VisitApp a;
  // The bar shows a chosen language as soon as it is picked, before the engine agrees. An accepted
  // choice therefore needs nothing more, while a refused one has to be replaced by what the page
  // really uses, which a new visitSetup asks for.
  a.engine_event({{"type", "visitNoteLanguage"}, {"ok", true}});
  EXPECT_TRUE(a.engine_commands().empty());
  a.engine_event({{"type", "visitNoteLanguage"}, {"ok", false}});
  EXPECT_EQ(a.engine_commands_of("visitSetup").size(), 1u);
}

struct ErrorCase {
  const char* name;
  Json code;  // null: absent
  // Whether the event carries a visitId. For the "note" code this decides if the notice can offer
  // a review.
  bool visit_id;
  const char* tone;
  const char* title;
  const char* detail;
  std::vector<std::string> actions;
};
class VisitErrorNotice : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(VisitErrorNotice, EndsTheVisitWithTheCodesNotice) {
  const ErrorCase& c = GetParam();
  VisitApp a;
  const uint64_t id = a.record();
  Json e{{"type", "visitError"}, {"id", id}};
  // A null code leaves the member out of the event altogether, so the NoCode case tests an absent
  // member and not a JSON null.
  if (!c.code.is_null()) e["code"] = c.code;
  if (c.visit_id) e["visitId"] = "v-77";
  a.engine_event(e);
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  a.expect_notice("error", c.tone, c.title, c.detail, c.actions);
  if (c.visit_id) {
    // The id is kept for reviewVisit, which opens that visit in the web app.
    EXPECT_EQ(a.vs().webVisitId.get(), "v-77");
  }
}

// The rows show how a code is matched. "note" offers the review only when the visit id came along,
// whereas "busy" offers no action even with one. Codes are compared by exact case and must be
// text: "Busy" and the number 7 get the same general connection notice as a missing code.
INSTANTIATE_TEST_SUITE_P(
    Codes, VisitErrorNotice,
    ::testing::Values(
        ErrorCase{"NoteWithItsVisit", "note", true, "error", "MIVO couldn't write this note",
                  "Open the visit in MIVO to try again.", {"reviewVisit"}},
        ErrorCase{"NoteWithoutItsVisit", "note", false, "error", "MIVO couldn't write this note",
                  "Open the visit in MIVO to try again.", {}},
        ErrorCase{"Slow", "slow", true, "neutral", "The note is taking longer than usual",
                  "It will appear in MIVO when it is ready.", {"reviewVisit"}},
        ErrorCase{"Busy", "busy", true, "error", "A visit is already recording", "Stop it first.", {}},
        ErrorCase{"SignedOut", "signed-out", false, "error", "Sign in to MIVO first",
                  "Open MIVO, sign in, then start the visit again.", {"openMivo"}},
        ErrorCase{"Upload", "upload", false, "error", "The recording didn't upload",
                  "It is kept under Pending recordings in MIVO. Retry it there.", {"openMivo"}},
        ErrorCase{"Permission", "permission", false, "error", "Microphone access is off",
                  "Allow MIVO Desktop under Privacy & Security › Microphone.", {}},
        ErrorCase{"NoCode", nullptr, false, "error", "Couldn't reach MIVO", "Check the connection and try again.", {}},
        ErrorCase{"CodeNotText", 7, false, "error", "Couldn't reach MIVO", "Check the connection and try again.", {}},
        ErrorCase{"OtherCase", "Busy", false, "error", "Couldn't reach MIVO", "Check the connection and try again.",
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Word that names another visit than the current one changes nothing.
struct LateCase {
  const char* name;
  Json event;
};
class VisitLateEvent : public ::testing::TestWithParam<LateCase> {};

TEST_P(VisitLateEvent, LeavesTheLiveRecordingAlone) {
  VisitApp a;
  // The first visit is recorded and discarded so that id 1 was really given out once. The events
  // then arrive while visit 2 records, which is when a wrong match would do harm.
  a.record();
  a.bar("visitDiscardConfirm");
  const uint64_t id = a.record();  // visit 2 records
  ASSERT_EQ(id, 2u);
  a.engine_event(GetParam().event);
  EXPECT_EQ(a.run().state, VisitPhase::Recording);
  EXPECT_EQ(a.run().current_id, 2u);
  a.expect_notice("recording", "neutral", "Recording visit", "", {});
  // A late event that carries a visitId must not store it either, or a review would open the visit
  // of the discarded recording.
  EXPECT_EQ(a.vs().webVisitId.get(), std::nullopt);
}

// Besides word of visit 1 there are three ids that match nothing: a missing one, the text "2",
// which is not taken for the number 2 although visit 2 is current, and 9, which was not handed
// out.
INSTANTIATE_TEST_SUITE_P(
    OfVisitOne, VisitLateEvent,
    ::testing::Values(
        LateCase{"Error", {{"type", "visitError"}, {"id", 1}, {"code", "upload"}, {"visitId", "v1"}}},
        LateCase{"ErrorWithoutId", {{"type", "visitError"}, {"code", "unavailable"}}},
        LateCase{"Discarded", {{"type", "visitState"}, {"id", 1}, {"phase", "discarded"}}},
        LateCase{"Paused", {{"type", "visitState"}, {"id", 1}, {"phase", "paused"}}},
        LateCase{"Writing", {{"type", "visitState"}, {"id", 1}, {"phase", "writing"}, {"visitId", "v1"}}},
        LateCase{"IdNotANumber", {{"type", "visitState"}, {"id", "2"}, {"phase", "paused"}}},
        LateCase{"NeverStarted", {{"type", "visitState"}, {"id", 9}, {"phase", "paused"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VisitEvents, AnAbandonedVisitsRecordingIsDiscardedAndNotShown) {
  VisitApp a;
  a.bar("visitStart");
  a.bar("visitDiscardConfirm");
  ASSERT_EQ(a.engine_commands_of("visitDiscard").size(), 1u);
  a.report(1, "recording");
  // The first discard may have come before the page opened the microphone. Word that it records
  // anyway has to be answered with another one, or the recording would run on with nothing on the
  // bar to show it.
  EXPECT_EQ(a.engine_commands_of("visitDiscard").size(), 2u);
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  EXPECT_NE(a.hud().title, "Recording visit");
}

// Stops the recording and lets the engine report the writing of the note.
void write_note(VisitApp& a, uint64_t id) {
  // Expects that `id` is the current visit and that it records. It leaves the run waiting for its
  // note, the state in which a visitNote event is accepted. The writing report already brings the
  // visit id "v-9".
  a.bar("visitStop");
  a.report(id, "uploading");
  a.report(id, "writing", {{"visitId", "v-9"}});
}

TEST(VisitNote, WithValuesToCheckOnlyOffersTheReview) {
  // The counts 1 and 3 cover the singular and the plural wording.
  for (auto [count, text] : {std::pair{1, std::string("1 value")}, std::pair{3, std::string("3 values")}}) {
    VisitApp a;
    const uint64_t id = a.record();
    write_note(a, id);
    EXPECT_EQ(a.state().status_text.get(), "Visit saved: writing the note");
    a.engine_event({{"type", "visitNote"}, {"id", id}, {"visitId", "v-9"}, {"verifyCount", count}, {"text", "N"}});
    a.expect_notice("check", "warn", "Note ready · " + text + " to check",
                    "Review in MIVO before it goes into the chart.", {"reviewVisit"});
    EXPECT_EQ(a.state().status_text.get(), "Last note: " + text + " to check in MIVO");
    // The text "N" came with the event but is not kept while values remain to be checked. The note
    // can then be read in MIVO only, and the bar offers no paste.
    EXPECT_EQ(a.vs().noteText.get(), std::nullopt);
    EXPECT_EQ(a.hud().visit.verifyCount, static_cast<uint64_t>(count));
    EXPECT_TRUE(a.logged("visit: note ready (" + std::to_string(count) + " value(s) to verify)"));
  }
}

TEST(VisitNote, ReturnsToTheSetupFiveSecondsAfterACheckNotice) {
  VisitApp a;
  const uint64_t id = a.record();
  write_note(a, id);
  a.engine_event({{"type", "visitNote"}, {"id", id}, {"visitId", "v-9"}, {"verifyCount", 2}});
  // Both watchdogs, the status clear and the return to the set-up.
  ASSERT_TRUE(a.clock.await_sleepers(4));
  // Forgets the commands sent so far, so that the count below holds only the visitSetup sent by
  // the return to the set-up.
  a.shell.clear_records();
  // Two of the four sleepers remain after this step; the bar does not wait for them to return to
  // the set-up.
  a.advance(kSetupAfterCheck, 2);
  EXPECT_EQ(a.hud().phase, "setup");
  EXPECT_EQ(a.engine_commands_of("visitSetup").size(), 1u);
}

TEST(VisitNote, IsOfferedForTheEmrOnlyWithItsVisitId) {
  // The same settings serve both apps; only the visitId in the note event differs between them.
  auto emr_on = visit_settings([](settings::Settings& s) { s.emr.enabled = true; });
  VisitApp a(emr_on);
  uint64_t id = a.record();
  write_note(a, id);
  a.engine_event({{"type", "visitNote"}, {"id", id}, {"visitId", "v-9"}, {"verifyCount", 0}, {"text", "Plan"}});
  a.expect_notice("emr", "ok", "Insert the note into the EMR?", "Click the chart, then ⌃⌥E",
                  {"reviewVisit", "insertEmr"});
  EXPECT_EQ(a.handle.state<emr::EmrState>().visit_id.get(), "v-9");
  EXPECT_EQ(a.state().status_text.get(), "Note ready: insert into the EMR?");
  EXPECT_EQ(a.vs().noteText.get(), "Plan");

  VisitApp b(emr_on);
  id = b.record();
  write_note(b, id);
  // write_note has already reported "v-9" for this visit, but that does not count here: the note
  // event itself has to name the visit. Without it the bar falls back to the plain ready notice
  // with a paste, and nothing is offered to the EMR.
  b.engine_event({{"type", "visitNote"}, {"id", id}, {"verifyCount", 0}, {"text", "Plan"}});
  b.expect_notice("ready", "ok", "Note ready", "", {"reviewVisit", "pasteNote"});
  EXPECT_EQ(b.handle.state<emr::EmrState>().visit_id.get(), std::nullopt);
}

TEST(VisitNote, ANoteNobodyWaitsForIsIgnored) {
  VisitApp a;
  const uint64_t id = a.record();
  // The upload error makes the run idle. The note that follows has the right id, yet it is dropped
  // because the run no longer waits for one, and the error notice stays.
  a.engine_event({{"type", "visitError"}, {"id", id}, {"code", "upload"}});
  a.engine_event({{"type", "visitNote"}, {"id", id}, {"visitId", "v"}, {"verifyCount", 0}, {"text", "N"}});
  EXPECT_EQ(a.vs().noteText.get(), std::nullopt);
  EXPECT_EQ(a.hud().title, "The recording didn't upload");
}

// ---------------------------------------------------------------- page loads

struct LoadCase {
  const char* name;
  int stop_after;  // 0 starting, 1 recording, 2 stopping, 3 note pending
  // The HTTP status of the page load; without a value the status is not known, and the load counts
  // as a fresh page.
  std::optional<uint16_t> status;
  bool lost;
};
class VisitPageLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(VisitPageLoad, MarksTheVisitLost) {
  const LoadCase& c = GetParam();
  VisitApp a;
  a.bar("visitStart");
  // The stages build on each other: a case with 3 passes through recording and stopping first, so
  // the run gets there by the same events as in use.
  if (c.stop_after >= 1) a.report(1, "recording");
  if (c.stop_after >= 2) a.bar("visitStop");
  if (c.stop_after >= 3) a.report(1, "writing", {{"visitId", "v-5"}});
  const VisitPhase before = a.run().state;
  (void)app::page_loaded(a.handle, "main", c.status);
  // A server error such as 502 does not count as a reload of the app, so the visit goes on as it
  // was.
  if (!c.lost) {
    EXPECT_EQ(a.run().state, before);
    return;
  }
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  EXPECT_FALSE(a.hud().visit.locked);
  // Once the note is being written, the page is no longer needed to finish the visit. The notice
  // is neutral and offers the review; in the earlier stages the recording itself was cut off and
  // the notice points to the pending recordings.
  if (c.stop_after == 3)
    a.expect_notice("error", "neutral", "MIVO reloaded", "The note will appear in MIVO when it is ready.",
                    {"reviewVisit"});
  else
    a.expect_notice("error", "error", "The recording stopped",
                    "MIVO reloaded. What was recorded is under Pending recordings in MIVO.", {"openMivo"});
}

INSTANTIATE_TEST_SUITE_P(Loads, VisitPageLoad,
                         ::testing::Values(LoadCase{"Starting", 0, std::nullopt, true},
                                           LoadCase{"Recording", 1, 200, true},
                                           LoadCase{"RecordingServerError", 1, 502, false},
                                           LoadCase{"Stopping", 2, std::nullopt, true},
                                           LoadCase{"NotePending", 3, 200, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- bar commands

TEST(VisitBar, CommandsThatDoNotFitTheRunAreStillTheVisitsOwn) {
  VisitApp a;
  // The result says whether the word belongs to the visits, not whether it did anything. On an
  // idle run the words are claimed and send nothing, while "finish" is left to the dictation.
  for (const char* word : {"visitStop", "visitPause", "visitResume", "visitDiscard", "visitKeep", "setBar"})
    EXPECT_TRUE(visit_bar_command(a.handle, word, std::nullopt)) << word;
  EXPECT_TRUE(a.engine_commands().empty());
  EXPECT_FALSE(visit_bar_command(a.handle, "finish", std::nullopt));
  // Values are compared by exact case. "Visit" is claimed like any setBar, but the bar does not
  // switch.
  EXPECT_TRUE(visit_bar_command(a.handle, "setBar", "Visit"));
  EXPECT_EQ(a.hud().bar, "dictation");
}

TEST(VisitBar, PauseResumeAndDiscardOfTheCurrentVisit) {
  VisitApp a;
  const uint64_t id = a.record();
  a.bar("visitPause");
  a.bar("visitResume");
  EXPECT_EQ(a.engine_commands_of("visitPause").at(0), Json({{"type", "visitPause"}, {"id", id}}));
  EXPECT_EQ(a.engine_commands_of("visitResume").at(0), Json({{"type", "visitResume"}, {"id", id}}));
  EXPECT_FALSE(a.run().paused);  // only the engine's word pauses
  // This only puts the question on the bar. The run goes on recording beneath it, so visitKeep can
  // bring the recording notice back.
  a.bar("visitDiscard");
  a.expect_notice("confirm-discard", "warn", "Discard this recording?", "It can't be recovered.",
                  {"visitDiscardConfirm", "visitKeep"});
  a.bar("visitKeep");
  a.expect_notice("recording", "neutral", "Recording visit", "", {});
  a.bar("visitDiscard");
  a.bar("visitDiscardConfirm");
  EXPECT_TRUE(a.logged("visit: discarded"));
  EXPECT_EQ(a.engine_commands_of("visitDiscard").at(0), Json({{"type", "visitDiscard"}, {"id", id}}));
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  EXPECT_FALSE(a.hud().visible);
}

TEST(VisitBar, DiscardConfirmedWhileStoppingSendsNothingButIdlesTheBar) {
  VisitApp a;
  a.record();
  a.bar("visitStop");
  a.bar("visitDiscardConfirm");
  // With the stop already sent the recording is left to the engine. Confirming hides the bar, but
  // the run stays in stopping until the engine reports or the stop watchdog ends it.
  EXPECT_TRUE(a.engine_commands_of("visitDiscard").empty());
  EXPECT_EQ(a.run().state, VisitPhase::Stopping);
  EXPECT_FALSE(a.hud().visible);
}

TEST(VisitBar, SetUpValuesGoToTheEngineAndTheBar) {
  VisitApp a;
  a.bar("visitNoteLanguage", "-3");
  // A language that does not parse is dropped whole and not read as 3. The list below thus holds a
  // single command, and the bar keeps -3.
  a.bar("visitNoteLanguage", "3a");
  EXPECT_EQ(a.engine_commands_of("visitNoteLanguage"), std::vector<Json>{Json({{"type", "visitNoteLanguage"}, {"noteLanguage", -3}})});
  EXPECT_EQ(a.hud().visit.noteLanguage, -3);
  a.bar("visitMicrophone", "m2");
  a.bar("visitMicrophone", "");
  EXPECT_EQ(a.engine_commands_of("visitMicrophone").at(1), Json({{"type", "visitMicrophone"}, {"microphone", nullptr}}));
  EXPECT_EQ(a.hud().microphone, std::nullopt);
  EXPECT_EQ(a.hud().visit.microphone, std::nullopt);
  a.bar("visitConsent", "true");
  EXPECT_TRUE(a.hud().visit.consented);
  // Consent is given by the exact word "true" alone; other spellings count as no consent and take
  // back one given before.
  a.bar("visitConsent", "TRUE");
  EXPECT_FALSE(a.hud().visit.consented);
  a.bar("visitTemplate", "soap");
  // The template is also written to the settings, from where it wins over the page's own choice at
  // the next set-up.
  EXPECT_EQ(settings::settings_snapshot(a.handle).dictation.visitTemplate, "soap");
  EXPECT_EQ(a.hud().visit.template_value, "soap");
  a.bar("visitAudio", "virtual");
  EXPECT_TRUE(a.logged("visit type: virtual"));
  a.record();
  // The audio type is fixed while a visit records: the engine was started with the virtual type,
  // and the bar must keep showing it.
  a.bar("visitAudio", "phone");
  EXPECT_EQ(a.hud().visit.audio, dictation::VisitAudio::Virtual);
}

TEST(NoteLanguageText, ParsesSignedDecimalsOnly) {
  struct Row {
    std::optional<std::string> text;
    bool ok;
    int64_t id;
  };
  // The rows mark the limits: one optional sign, then digits to the very end, with no space before
  // them. Both ends of the 64-bit range are accepted, and one past the upper end is refused, not
  // wrapped or cut to the limit.
  for (const Row& r : std::vector<Row>{{"-3", true, -3},
                                       {"+12", true, 12},
                                       {"0", true, 0},
                                       {"9223372036854775807", true, INT64_MAX},
                                       {"-9223372036854775808", true, INT64_MIN},
                                       {"9223372036854775808", false, 0},
                                       {"3a", false, 0},
                                       {"-", false, 0},
                                       {"+-3", false, 0},
                                       {" 3", false, 0},
                                       {"", false, 0},
                                       {std::nullopt, false, 0}}) {
    const NoteLanguageId n = parse_note_language(r.text);
    EXPECT_EQ(n.ok, r.ok) << r.text.value_or("(none)");
    // The id is compared for accepted text only; on a refusal its value has no meaning.
    if (r.ok) EXPECT_EQ(n.id, r.id);
  }
}

TEST(VisitBar, ReviewOpensTheVisitOrTheListInTheWebApp) {
  VisitApp a;
  a.bar("reviewVisit");
  EXPECT_EQ(a.shell.window("main")->url, "https://app.mivo.test/visits");
  const uint64_t id = a.record();
  write_note(a, id);
  // An id with characters that matter in a URL. The space becomes %20 and the slash %2F, so the id
  // stays one path segment and cannot lead to another page; dots need no escape.
  a.vs().webVisitId.set("v 1/..");
  a.bar("reviewVisit");
  EXPECT_EQ(a.shell.window("main")->url, "https://app.mivo.test/visits/v%201%2F..");
}

TEST(VisitBar, PasteNoteOnlyCopiesWhenTheTargetDoesNotComeForward) {
  VisitApp a;
  a.desktop.set_permission(platform::Permission::Accessibility, true);
  const uint64_t id = a.record();
  write_note(a, id);
  a.engine_event({{"type", "visitNote"}, {"id", id}, {"visitId", "v"}, {"verifyCount", 0}, {"text", "Plan: rest"}});
  // The clinician clicked the bar; the EMR refuses to come forward again.
  a.desktop.set_frontmost(a.desktop.own_pid());
  // The note's target is another process than the one in front. As it does not come forward, a
  // paste would land in the wrong place, so the text stays on the clipboard for the clinician to
  // paste.
  a.vs().noteTarget.set({true, 999});
  // Lets the waits of the delivery pass by themselves, since no one moves the clock from here on.
  // The delivery runs on a worker, so the test then polls for its log line.
  a.clock.set_auto_advance(true);
  a.bar("pasteNote");
  for (int i = 0; i < 2000 && !a.logged("visit: note delivered: Copied(FocusChanged)"); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(a.logged("visit: note delivered: Copied(FocusChanged)"));
  EXPECT_EQ(a.desktop.pasteboard_text(), "Plan: rest");
  EXPECT_EQ(a.hud().title, "Note copied");
  EXPECT_EQ(a.hud().detail, "Click where it goes and press ⌘V.");
}

// A note asked for while a report is being delivered waits until the report's
// paste has put the clinician's clipboard back, then saves and restores it
// itself: neither pastes the other's text nor restores over the other.
TEST(VisitBar, PasteNoteWaitsForTheReportDeliveryUnderWay) {
  VisitApp a;
  const uint64_t id = a.record();
  write_note(a, id);
  a.engine_event({{"type", "visitNote"}, {"id", id}, {"visitId", "v"}, {"verifyCount", 0}, {"text", "Plan: rest."}});
  // The caret stands at 10, just behind the ten characters of "Findings: ", so both texts are
  // added at the end.
  const auto field = a.desktop.add_text_field(test::kEpicPid, "Findings: ", {10, 0});
  a.desktop.external_copy({{{platform::kPasteboardText, "mine"}}});
  a.ptt().target.set(dictation::PttTarget{"Epic", test::kEpicPid});
  // Puts the dictation by hand into the state where recording 4 waits for its report. The report
  // sent below carries the same id 4.
  a.ptt().key.with([](dictation::PttKeyState& k) {
    k.state = dictation::kKeyFinishing;
    k.current_id = 4;
    k.next_id = 5;
  });
  dictation::on_dictation_report(a.handle, true, 4, {{"kind", "report"}, {"report", "No acute findings. "}});
  // The report's text goes on the clipboard; its paste then waits on the clock.
  for (int i = 0; i < 2000 && a.desktop.pasteboard_text() != "No acute findings. "; ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(a.desktop.pasteboard_text(), "No acute findings. ");

  a.bar("pasteNote");
  // Real time, not simulated: it gives the note's worker a chance to run ahead if it did not wait.
  // The clock stands still meanwhile, so the report's paste cannot finish.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(a.desktop.pasteboard_text(), "No acute findings. ") << "the note waits for the report's turn";
  for (int i = 0; i < 3000 && !a.logged("visit: note delivered: Pasted { replaceable: true }"); ++i) {
    // Small steps instead of one jump, because the two deliveries wait on the clock one after the
    // other, and the note's waits begin only when the report's are over.
    a.clock.advance(20ms);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(a.logged("visit: note delivered: Pasted { replaceable: true }"));
  // The report comes first and the note second, each once. Had the note overtaken the report, the
  // order or the texts would differ; had it saved the clipboard too early, "mine" would not be
  // back at the end.
  EXPECT_EQ(std::get<std::string>(*a.desktop.attribute(field, "AXValue")), "Findings: No acute findings. Plan: rest.");
  EXPECT_EQ(a.desktop.pasteboard_text(), "mine");
}

TEST(VisitBar, SwitchingBarsWhileADictationRecords) {
  VisitApp a;
  // Dictation wanted while it records: refused.
  a.ptt().key.with([](dictation::PttKeyState& k) {
    k.state = dictation::kKeyRecording;
    k.current_id = 41;
    k.held = k.latched = true;
  });
  a.bar("setBar", "dictation");
  EXPECT_TRUE(a.logged("recording bar: switch refused while recording"));
  // The discard question of the dictation is up: refused as well.
  a.ptt().hud.with([](HudState& h) { h.phase = "confirm-discard"; });
  a.bar("setBar", "visit");
  EXPECT_TRUE(a.engine_commands_of("visitStart").empty());
  // Visit wanted: the dictation becomes the start of visit 1.
  a.ptt().hud.with([](HudState& h) { h.phase = "listening"; });
  a.bar("setBar", "visit");
  const Json start = a.engine_commands_of("visitStart").at(0);
  // The two recordings are numbered separately: carryFrom names dictation 41, while the visit gets
  // its own first id, 1.
  EXPECT_EQ(start["carryFrom"], 41);
  EXPECT_EQ(start["id"], 1);
  EXPECT_TRUE(a.logged("push-to-talk: dictation carried into a visit"));
  EXPECT_TRUE(a.logged("visit: start with the dictation so far"));
  const auto k = a.ptt().key.get();
  EXPECT_EQ(k.state, dictation::kKeyIdle);
  EXPECT_FALSE(k.held || k.latched);
}

TEST(VisitBar, ADictationThatCannotBeCarriedIsCancelled) {
  VisitApp a;
  a.ptt().key.with([](dictation::PttKeyState& k) {
    k.state = dictation::kKeyRecording;
    k.current_id = 41;
  });
  // The failed start must not leave the microphone to a dictation that the bar no longer shows.
  // The dictation is cancelled and its key state returns to idle, and the visit run stays idle
  // too.
  a.shell.fail_evaluation("main", "no page");
  a.bar("setBar", "visit");
  a.shell.fail_evaluation("main", std::nullopt);
  EXPECT_EQ(a.run().state, VisitPhase::Idle);
  EXPECT_EQ(a.hud().title, "Sign in to MIVO first");
  EXPECT_TRUE(a.logged("push-to-talk: dictation cancelled, the visit could not start"));
  EXPECT_EQ(a.ptt().key.get().state, dictation::kKeyIdle);
}

TEST(VisitBar, CloseLeavesALiveVisitAndClearsAFinishedNote) {
  VisitApp a;
  a.record();
  a.bar("visitClose");
  EXPECT_TRUE(a.hud().visible);
  // The end of a visit is set by hand: an idle run with a note text and an offer to the EMR still
  // stored. Closing must clear both, or a later paste or insert could use the note of an earlier
  // patient.
  a.vs().run.with([](VisitRun& r) { r.state = VisitPhase::Idle; });
  a.vs().noteText.set("N");
  a.handle.state<emr::EmrState>().visit_id.set("v");
  a.bar("visitClose");
  EXPECT_EQ(a.vs().noteText.get(), std::nullopt);
  EXPECT_EQ(a.handle.state<emr::EmrState>().visit_id.get(), std::nullopt);
  EXPECT_FALSE(a.hud().visible);
}

TEST(VisitBar, SetupWhileAVisitRecordsBringsTheBarBackWithoutANewSetup) {
  VisitApp a;
  a.record();
  // Hiding the bar does not touch the run. Showing it again must restore the recording notice, and
  // a set-up request here would put the set-up in its place.
  dictation::hide_hud(a.handle);
  a.shell.clear_records();
  dictation::toggle_dictation_bar(a.handle);
  EXPECT_TRUE(a.hud().visible);
  EXPECT_EQ(a.hud().title, "Recording visit");
  EXPECT_TRUE(a.engine_commands_of("visitSetup").empty());
  // Idle and hidden: the box key asks the engine for the set-up.
  VisitApp b;
  dictation::toggle_dictation_bar(b.handle);
  EXPECT_EQ(b.engine_commands_of("visitSetup").size(), 1u);
  EXPECT_EQ(b.hud().phase, "setup");
}

// ---------------------------------------------------------------- elsewhere

TEST(VisitElsewhere, InstallsWaitWhileAVisitStartsRecordsOrStops) {
  VisitApp a;
  EXPECT_FALSE(update::visit_busy(a.handle));
  a.bar("visitStart");
  EXPECT_TRUE(update::visit_busy(a.handle));
  a.report(1, "recording");
  EXPECT_TRUE(update::visit_busy(a.handle));
  a.bar("visitStop");
  EXPECT_TRUE(update::visit_busy(a.handle));
  // From the upload on the run is note pending and no longer counts as busy, so an install need
  // not wait until the note is written.
  a.report(1, "uploading");
  EXPECT_FALSE(update::visit_busy(a.handle));
}

TEST(VisitElsewhere, TheReadyEventTurnsVisitModeOnAndAsksForTheSetup) {
  VisitApp a;
  a.vs().visitMode.set(false);
  a.engine_event({{"type", "ready"}, {"visit", true}});
  EXPECT_TRUE(a.vs().visitMode.get());
  EXPECT_TRUE(a.logged("visit mode on for this account"));
  EXPECT_EQ(a.engine_commands_of("visitSetup").size(), 1u);
  a.engine_event({{"type", "ready"}, {"visit", false}});
  EXPECT_TRUE(a.logged("visit mode off"));
  // The settings still ask for the visit bar, but the account's switch is off, and that decides.
  EXPECT_FALSE(visit_bar_active(a.handle));
}

}  // namespace
