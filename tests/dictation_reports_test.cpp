// Finished reports, their delivery into the EMR and the bar's follow-ups (voice
// edits, word for word, macro undo, open the report), with the one delivery
// turn they share, on the simulated shell and desktop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dictation/delivery.h"
#include "dictation/hud.h"
#include "dictation/ptt_state.h"
#include "dictation/reports.h"
#include "dictation/selection.h"
#include "dictation/settings_follow.h"
#include "dictation/voice_edits.h"
#include "note/note_store.h"
#include "note/paste_note.h"
#include "paste/delivery_lock.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "support/dictation_app.h"
#include "update/busy.h"

using namespace mivo;
using namespace mivo::dictation;
using namespace std::chrono_literals;
using platform::Json;
using PasteMode = platform::sim::SimDesktop::PasteMode;

namespace {

constexpr platform::Pid kEmr = test::kEpicPid;
// A second app besides kEmr. Putting it in front is how the tests take focus away from the
// dictation's target.
constexpr platform::Pid kMail = 702;

// An EMR in front with a text field "Findings: " (caret at its end) that the
// last dictation (id 4) was for, the clinician's own text on the clipboard, the
// bar built and the main window with the page engine.
struct ReportApp : test::DictationApp {
  // A settings argument lets a test pick another dictation kind, see clinical(). Everything below
  // runs after the base has built the app, so the desktop, shell and state are there to be filled.
  explicit ReportApp(settings::Settings s = settings::default_settings()) : DictationApp(true, std::move(s)) {
    desktop.add_app({kMail, "Mail", "com.apple.mail", "mail"});
    // "Findings: " is ten characters long, so a selection of {10, 0} is a caret with nothing
    // selected, right after the blank. A pasted report therefore starts at offset 10, which the
    // insertion record is checked against.
    field = desktop.add_text_field(kEmr, "Findings: ", {10, 0});
    // This text marks whose clipboard it is. Reading "mine" after a delivery means the clipboard
    // was put back, and reading dictated text means that text was left there to be pasted by hand.
    desktop.external_copy({{{platform::kPasteboardText, "mine"}}});
    ptt().target.set(PttTarget{"Epic", kEmr});
    // Id 4 is also the default id in result(), so a payload passed without an id argument belongs
    // to the dictation that is waiting for its result.
    set_key(kKeyFinishing, 4);
  }
  // Sets all three fields under one lock and keeps next_id one above current_id, so the state
  // looks like one that real dictations led to. With id 4 the next dictation would be 5.
  void set_key(uint8_t state, uint64_t id) {
    ptt().key.with([&](PttKeyState& k) {
      k.state = state;
      k.current_id = id;
      k.next_id = id + 1;
    });
  }
  // Reads whatever element `field` holds at that moment, so a test that assigns another field to
  // it also redirects this check. The value must exist and be a string, because neither is tested
  // here.
  std::string value() { return std::get<std::string>(*desktop.attribute(field, "AXValue")); }
  // Delivers one engine result and returns once the workers are done, so a test can check the
  // outcome on the next line. Passing nullopt sends "no id" (false, 0), which is how a re-fill
  // arrives. A test that holds the delivery turn itself must call on_dictation_report directly,
  // since the wait here could not end before the turn is released.
  void result(Json payload, std::optional<uint64_t> id = 4) {
    on_dictation_report(handle, id.has_value(), id.value_or(0), payload);
    settle();
  }
  // Waits (bounded) for the workers to end.
  void settle() {
    // Sleeps in real time, up to 5000 steps of at least 1 ms. If a worker is still running after
    // that, the function just returns and the expectations that follow report the problem, so the
    // test run does not hang.
    for (int i = 0; i < 5000 && platform::running_threads() > 0; ++i) std::this_thread::sleep_for(1ms);
  }
  // The bar notices, in order ("ptt-hud" payloads that were visible), without
  // the idle bar that follows them once they hide.
  std::vector<Json> notices() {
    // The order of the conditions matters: the title is read as a string last, after hidden and
    // "ready" payloads are ruled out. Notices with an empty title are left out too, so counting
    // the result before and after an action tells whether the user was shown something new.
    std::vector<Json> out;
    for (const auto& e : shell.emitted())
      if (e.event == "ptt-hud" && e.payload["visible"] == true && e.payload["phase"] != "ready" &&
          !e.payload["title"].get<std::string>().empty())
        out.push_back(e.payload);
    return out;
  }
  Json last_notice() {
    // Gives a null Json if no notice was shown, so looking up a key in the result makes sense only
    // after an action that shows one.
    auto n = notices();
    return n.empty() ? Json() : n.back();
  }
  // Status texts in the order they were sent. Empty strings, which carry no text to check, are
  // skipped, so back() is the last real status even if the line was cleared afterwards.
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == "mivo-status" && e.payload.is_string() && !e.payload.get<std::string>().empty())
        out.push_back(e.payload.get<std::string>());
    return out;
  }
  // Counts key events by adding the comparison as 0 or 1. The total covers everything since the
  // app was built, so a test that wants the keys of one step compares the count before and after
  // it.
  size_t keys_posted() {
    size_t n = 0;
    for (const auto& e : desktop.posted()) n += e.kind == platform::sim::PostedEvent::Kind::Key;
    return n;
  }
  // The field that value() reads. It is not const because a delivery case swaps in a field that
  // ignores pastes.
  platform::AxElement field;
};

// Builds a "report" payload with fixed timings, which the log checks rely on (900, 1200 and 2300
// ms). Keys in `extra` are merged at the top level and win over the defaults, so an extra "timing"
// would replace the whole timing object and not just one number.
Json report(const std::string& text, Json extra = Json::object()) {
  Json p{{"kind", "report"}, {"report", text}, {"timing", {{"transcriptMs", 900}, {"fillMs", 1200}, {"totalMs", 2300}}}};
  p.update(extra);
  return p;
}

// With this dictation kind the texts on the bar speak of a "note" where the default settings give
// "report".
settings::Settings clinical() {
  settings::Settings s = settings::default_settings();
  s.dictation.kind = settings::DictationKind::Clinical;
  return s;
}

}  // namespace

// ---- finished reports

TEST(FinishedReport, IsPastedAtTheCaretAndTheClipboardComesBack) {
  // The full course of a good delivery: the text lands at the caret, the clipboard is restored,
  // the key goes idle, and the log, bar and status all tell the same outcome. Later tests check
  // just what differs from this.
  ReportApp a;
  a.result(report("No acute findings.", {{"route", "primary"}}));
  EXPECT_EQ(a.value(), "Findings: No acute findings.");
  EXPECT_EQ(a.desktop.pasteboard_text(), "mine");
  EXPECT_EQ(a.ptt().key.get().state, kKeyIdle);
  EXPECT_TRUE(a.logged("timing report: transcript 900 ms, 0 ms since release"));
  EXPECT_TRUE(a.logged("report ready: fill 1200 ms, total 2300 ms since release, route primary"));
  EXPECT_TRUE(a.logged("report delivered: Pasted { replaceable: true }, 0 ms since release"));
  const Json n = a.last_notice();
  EXPECT_EQ(n["phase"], "done");
  EXPECT_EQ(n["tone"], "ok");
  EXPECT_EQ(n["title"], "Pasted");
  EXPECT_EQ(n["detail"], "Into Epic");
  EXPECT_EQ(a.statuses().back(), "Report pasted");
  // Stops the test here if nothing was recorded, since the next line dereferences it. This record
  // is what a later update, undo or word-for-word swap works from.
  ASSERT_TRUE(a.ptt().last_insertion.get());
  EXPECT_EQ(a.ptt().last_insertion.get()->start, 10);
}

TEST(FinishedReport, AReportWithoutARouteLogsADash) {
  ReportApp a;
  a.result(report("x"));
  EXPECT_TRUE(a.logged("report ready: fill 1200 ms, total 2300 ms since release, route -"));
}

TEST(FinishedReport, AnUpdateReplacesThePreviousReportInPlace) {
  ReportApp a;
  a.result(report("Small effusion."));
  // The second report takes the place of the first instead of being added behind it: "Small
  // effusion." is gone and the prefix is still there. It carries no id, so it is accepted without
  // matching a dictation.
  a.result(report("Small left effusion.", {{"updated", true}}), std::nullopt);  // a re-fill after a template choice
  EXPECT_EQ(a.value(), "Findings: Small left effusion.");
  EXPECT_TRUE(a.logged("report delivered: Replaced, 0 ms since release"));
  EXPECT_EQ(a.last_notice()["title"], "Report updated");
  EXPECT_EQ(a.last_notice()["detail"], "In Epic");
}

// The mends on which result may land where.
TEST(FinishedReport, OnlyTheLatestDictationOrAnIdlessRefillIsDelivered) {
  ReportApp a;
  // The waiting dictation is 4, so a result for 3 is late and must not reach the field or the
  // clipboard.
  a.result(report("An earlier dictation's report."), 3);
  EXPECT_TRUE(a.logged("dictation result for an earlier dictation: dropped"));
  // Now the id matches, but the dictation was discarded. The discarded id has to be compared as
  // well, otherwise text the user threw away would still be pasted.
  a.ptt().discarded_id.set(4);
  a.result(report("The discarded dictation's report."), 4);
  EXPECT_TRUE(a.logged("dictation result of a discarded dictation: dropped"));
  EXPECT_EQ(a.value(), "Findings: ");
  EXPECT_EQ(a.desktop.pasteboard_text(), "mine");
  // The re-fill is tried with no discarded id and no dictation under way, so neither refusal above
  // applies to it.
  a.ptt().discarded_id.set(std::nullopt);
  a.set_key(kKeyIdle, 4);
  a.result(report("A re-fill."), std::nullopt);
  EXPECT_EQ(a.value(), "Findings: A re-fill.");
}

TEST(FinishedReport, GoesToTheTargetItsResultCameForWhateverStartsMeanwhile) {
  ReportApp a;
  auto mail_field = a.desktop.add_text_field(kMail, "", {0, 0});
  // Takes the delivery turn before the report arrives, so its worker has to queue. That opens a
  // gap in which the test can change the target and the front app. The optional lets reset() give
  // the turn back at a chosen moment.
  std::optional<paste::DeliveryTurn> held{paste::DeliveryTicket()};
  // Called directly, because result() would wait for a worker that cannot finish while the turn is
  // held here.
  on_dictation_report(a.handle, true, 4, report("For the EMR."));
  // A new dictation starts in Mail before the delivery got its turn.
  a.ptt().target.set(PttTarget{"Mail", kMail});
  a.ptt().last_insertion.set(std::nullopt);
  a.desktop.set_frontmost(kMail);
  held.reset();
  a.settle();
  // The new target is Mail and Mail is in front, yet nothing is pasted there. The notice still
  // names Epic, which shows that the target was taken when the result came in and not when the
  // delivery got its turn.
  EXPECT_EQ(std::get<std::string>(*a.desktop.attribute(mail_field, "AXValue")), "");
  EXPECT_TRUE(a.logged("report delivered: Copied(FocusChanged), 0 ms since release"));
  EXPECT_EQ(a.last_notice()["detail"], "Epic is no longer in front. Click where it goes and press \u2318V.");
}

struct EditCase {
  const char* name;
  // Merged over the default edit payload, so a case lists just the keys that matter to it.
  Json payload;
  // The text read from the selection at the start, with nullopt meaning that none could be read.
  std::optional<std::string> selected;
  const char* title;
  const char* detail;
  // Whether the rewrite is kept as a pending edit waiting for the user to confirm it. A refused
  // edit must leave nothing that a later press could apply.
  bool pending;
};
// googletest prints a parameter through this function, so a failure shows the case name and not
// the raw bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditResult : public testing::TestWithParam<EditCase> {};

TEST_P(EditResult, ProposesTheRewriteOnlyWhenItIsSafe) {
  const auto& c = GetParam();
  ReportApp a;
  a.ptt().selection.set(SelectionRead{4, false, c.selected});
  // The defaults describe a real change from "left knee" to "right knee". The update() below can
  // override each of them, as the case with an empty "after" does.
  Json p{{"kind", "edit"}, {"before", "left knee"}, {"after", "right knee"}};
  p.update(c.payload);
  a.result(p);
  // Holds for refused edits as well as proposed ones, so a selection read for one dictation cannot
  // turn a later one into an edit.
  EXPECT_FALSE(a.ptt().selection.get().text) << "the edit takes the selection";
  EXPECT_EQ(a.ptt().pending_edit.get().has_value(), c.pending);
  const Json n = a.last_notice();
  EXPECT_EQ(n["title"], c.title);
  EXPECT_EQ(n["detail"], c.detail);
  // A proposal offers both choices, while a refusal is a plain warning with an empty diff, so no
  // rewrite is shown that cannot be applied.
  if (c.pending) {
    EXPECT_EQ(n["phase"], "edit-review");
    EXPECT_EQ(n["actions"], Json::array({"editCancel", "editReplace"}));
  } else {
    EXPECT_EQ(n["phase"], "info");
    EXPECT_EQ(n["tone"], "warn");
    EXPECT_EQ(n["diff"], Json::array());
  }
}

// Each refusal differs from the first case by one thing. An edit is allowed only when "blocked" is
// present and is the boolean false: absent or "no" counts as blocked. The selection must equal
// "before" exactly, so the second blank in "left  knee" is enough to refuse. Without a "summary"
// in the payload the detail falls back to a line count, here "1 line changed".
INSTANTIATE_TEST_SUITE_P(
    Cases, EditResult,
    testing::Values(
        EditCase{"ChangedAndAllowedWithoutASummary", {{"changed", true}, {"blocked", false}}, "left knee",
                 "Replace the selection?", "1 line changed", true},
        EditCase{"BlockedAbsentCountsAsBlocked", {{"changed", true}}, "left knee", "Not replaced",
                 "That would change a value or drug you didn't ask to change. Edit it by hand.", false},
        EditCase{"BlockedNotABoolean", {{"changed", true}, {"blocked", "no"}}, "left knee", "Not replaced",
                 "That would change a value or drug you didn't ask to change. Edit it by hand.", false},
        EditCase{"AfterEmpty", {{"changed", true}, {"blocked", false}, {"after", ""}}, "left knee", "Not replaced",
                 "The selection changed meanwhile. Select it again and say the change.", false},
        EditCase{"NoSelectionWasRead", {{"changed", true}, {"blocked", false}}, std::nullopt, "Not replaced",
                 "The selection changed meanwhile. Select it again and say the change.", false},
        EditCase{"SelectionDiffersFromBefore", {{"changed", true}, {"blocked", false}}, "left  knee", "Not replaced",
                 "The selection changed meanwhile. Select it again and say the change.", false},
        EditCase{"NothingChanged", {{"changed", false}, {"blocked", false}}, "left knee", "Nothing to change",
                 "MIVO found nothing in the selection to change for that.", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinishedReport, TheEditReviewCarriesTheDecodedDiffOrNoneWhenMalformed) {
  ReportApp a;
  a.ptt().selection.set(SelectionRead{4, false, "left knee"});
  // One part of each kind, in reading order. The bar must get them back unchanged after they were
  // decoded, so neither order nor blanks may be lost.
  Json diff = Json::array({{{"text", "left "}, {"kind", "removed"}}, {{"text", "right "}, {"kind", "added"}},
                           {{"text", "knee"}, {"kind", "same"}}});
  a.result({{"kind", "edit"}, {"before", "left knee"}, {"after", "right knee"}, {"changed", true},
            {"blocked", false}, {"summary", "1 line changed"}, {"diff", diff}});
  EXPECT_EQ(a.last_notice()["diff"], diff);
  // A malformed diff is dropped as a whole. A part without a kind gives an empty list, and in the
  // next line a good first part followed by the number 3 gives an empty list too, since half a
  // diff would misstate the change.
  EXPECT_EQ(read_diff(Json::array({{{"text", "a"}}})), std::vector<DiffPart>{});
  EXPECT_EQ(read_diff(Json::array({{{"text", "a"}, {"kind", "same"}}, 3})), std::vector<DiffPart>{});
  EXPECT_EQ(read_diff(Json("x")), std::vector<DiffPart>{});
}

TEST(FinishedReport, NothingHeardAndABlankMacroGiveTheNothingHeardNotice) {
  // The macro's text is three blanks, which counts as no text. It must be caught before the
  // insertion starts, which the missing log line proves.
  for (const Json& p : {Json{{"kind", "nothing"}}, Json{{"kind", "macro"}, {"name", "Normal chest"}, {"text", "   "}}}) {
    ReportApp a;
    a.result(p);
    EXPECT_EQ(a.last_notice()["title"], "Didn't catch that");
    EXPECT_EQ(a.value(), "Findings: ");
    EXPECT_FALSE(a.logged("spoken macro: inserting"));
  }
}

TEST(FinishedReport, TemplateChoicesShowOnTheBarAndAreRemembered) {
  ReportApp a;
  a.ptt().session.with([](PttSession& s) { s.templates = {{"tpl_ct", "CT head", "radiology"}}; });
  a.result({{"kind", "template"}, {"template", {{"id", "tpl_ct"}, {"name", "CT head"}}}});
  Json n = a.last_notice();
  EXPECT_EQ(n["title"], "Template set");
  EXPECT_EQ(n["detail"], "Hold Right \u2325 and dictate");
  EXPECT_EQ(n["template"]["id"], "tpl_ct");
  EXPECT_EQ(n["byVoice"], true);
  // The choice made by voice is written to the settings as well as shown.
  EXPECT_EQ(settings::settings_snapshot(a.handle).dictation.lastTemplateId, "tpl_ct");
  // Asking for a template pastes nothing. It ends in a question on the bar with a button to pick
  // one.
  a.result({{"kind", "needs-template"}});
  n = a.last_notice();
  EXPECT_EQ(n["title"], "Which template?");
  EXPECT_EQ(n["detail"], "Say \u201cuse my \u2026 template\u201d first, or pick one here.");
  EXPECT_EQ(n["actions"], Json::array({"pickTemplate"}));
}

TEST(GuardText, NamesWhatToCheckInThePartsOrder) {
  // Missing values get a sentence of their own in front. The other findings share one pair of
  // brackets, joined by a middle dot, and the numbers keep the order they came in: {80, 5} reads
  // "80, 5".
  EXPECT_EQ(guard_text({{"pass", false}, {"missing", {120}}, {"unexpected", {80, 5}}, {"format", true}}),
            "Said but not in the note: 120. Check the values (not said: 80, 5 \u00b7 brackets or formatting left on a "
            "marked line).");
  EXPECT_EQ(guard_text({{"pass", false}, {"notStated", {"left"}}, {"duplicated", {2.5}}}),
            "Check the values (not stated, so left as in the template: \"left\" \u00b7 repeated: 2.5).");
  // A passed guard gives no text even when it lists a missing value, and a failed guard with no
  // findings gives none either. Callers can thus take an empty string as "nothing to tell".
  EXPECT_EQ(guard_text({{"pass", true}, {"missing", {1}}}), "");
  EXPECT_EQ(guard_text({{"pass", false}}), "");
}

// ---- delivery outcomes

struct DeliveryCase {
  const char* name;
  // Runs on the finished app just before the payload is delivered, so it can change permissions,
  // focus, target or field, or deliver an earlier report first.
  std::function<void(ReportApp&)> arrange;
  Json payload;
  // The outcome as the log prints it, without the text around it that the test adds.
  const char* logged;
  const char* tone;
  const char* title;
  const char* detail;
  // Compared as a whole array, so an empty one asserts that the bar offers no button.
  Json actions;
  const char* status;
};
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class ReportDelivery : public testing::TestWithParam<DeliveryCase> {};

TEST_P(ReportDelivery, TellsTheOutcome) {
  const auto& c = GetParam();
  ReportApp a;
  c.arrange(a);
  a.result(c.payload);
  EXPECT_TRUE(a.logged(std::string("report delivered: ") + c.logged + ", 0 ms since release"));
  // Reads the last notice because a case may have delivered an earlier report in its arrange step,
  // which showed a notice of its own.
  const Json n = a.last_notice();
  EXPECT_EQ(n["phase"], "done");
  EXPECT_EQ(n["tone"], c.tone);
  EXPECT_EQ(n["title"], c.title);
  EXPECT_EQ(n["detail"], c.detail);
  EXPECT_EQ(n["actions"], c.actions);
  EXPECT_EQ(a.statuses().back(), c.status);
}

// A guard that failed on one value. In the details below it turns into "Check the values (not
// said: 80)."
const Json kFailedGuard{{"pass", false}, {"unexpected", {80}}};

// The cases fall into three groups. When pasting is not possible the report is copied and the
// detail says why. When there is something to check, the status asks for that and "openReport" is
// offered, even if the report was just copied, and the copy reason stays in front of the guard
// text. The word-for-word choice comes with a fresh paste that has an original, but not with an
// update.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ReportDelivery,
    testing::Values(
        DeliveryCase{"NoPermission", [](ReportApp& a) { a.desktop.set_permission(platform::Permission::Accessibility, false); },
                     report("r"), "Copied(NoPermission)", "warn", "Report copied",
                     "Allow Accessibility so MIVO can paste for you. For now, press \u2318V.",
                     Json::array({"openAccessibility"}), "Report copied"},
        DeliveryCase{"TargetNoLongerInFront", [](ReportApp& a) { a.desktop.set_frontmost(kMail); }, report("r"),
                     "Copied(FocusChanged)", "warn", "Report copied",
                     "Epic is no longer in front. Click where it goes and press \u2318V.", Json::array(), "Report copied"},
        DeliveryCase{"NoTarget",
                     [](ReportApp& a) {
                       // No target leads to the same outcome as a lost focus, but there is no app
                       // name to give, so the detail starts with "Click where it goes".
                       a.ptt().target.set(std::nullopt);
                     },
                     report("r"), "Copied(FocusChanged)", "warn", "Report copied", "Click where it goes and press \u2318V.",
                     Json::array(), "Report copied"},
        DeliveryCase{"UpdateWithoutAnEarlierInsertion", [](ReportApp&) {}, report("r", {{"updated", true}}),
                     "Copied(CannotReplace)", "warn", "Updated report copied",
                     "The last report was changed or is not in front. Select it and press \u2318V.", Json::array(),
                     "Report copied"},
        DeliveryCase{"FieldIgnoresThePaste",
                     [](ReportApp& a) { a.field = a.desktop.add_text_field(kEmr, "v", {1, 0}, PasteMode::Ignore); },
                     report("r"), "Copied(NotPasted)", "warn", "Report copied",
                     "It did not arrive in Epic. Click where it goes and press \u2318V.", Json::array(), "Report copied"},
        DeliveryCase{"PastedWithAFailedGuard", [](ReportApp&) {}, report("r", {{"guard", kFailedGuard}}),
                     "Pasted { replaceable: true }", "warn", "Pasted \u00b7 check the values",
                     "Check the values (not said: 80).", Json::array({"openReport"}), "Last report: check values in MIVO"},
        DeliveryCase{"PastedWithThreeVerifyMarkers", [](ReportApp&) {}, report("r", {{"verifyCount", 3}}),
                     "Pasted { replaceable: true }", "warn", "Pasted \u00b7 3 values to check",
                     "Marked [verify] in the note.", Json::array({"openReport"}), "Last report: check values in MIVO"},
        DeliveryCase{"CopiedWithAFailedGuardKeepsTheCopyText",
                     [](ReportApp& a) { a.desktop.set_frontmost(kMail); }, report("r", {{"guard", kFailedGuard}}),
                     "Copied(FocusChanged)", "warn", "Report copied",
                     "Epic is no longer in front. Click where it goes and press \u2318V. Check the values (not said: 80).",
                     Json::array({"openReport"}), "Last report: check values in MIVO"},
        DeliveryCase{"WordForWordOffered", [](ReportApp&) {},
                     report("No acute findings.", {{"original", "no acute findings"}, {"cleanup", "Added capitals."}}),
                     "Pasted { replaceable: true }", "ok", "Pasted into Epic", "Added capitals.",
                     Json::array({"useOriginal"}), "Report pasted"},
        DeliveryCase{"NoWordForWordForAnUpdate",
                     [](ReportApp& a) { a.result(report("No acute findings")); },
                     report("No acute findings.", {{"updated", true}, {"original", "no acute findings"}, {"cleanup", "x"}}),
                     "Replaced", "ok", "Report updated", "In Epic", Json::array(), "Report pasted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportDelivery, TheNounFollowsTheKind) {
  ReportApp a(clinical());
  a.desktop.set_frontmost(kMail);
  // This update has no earlier insertion either, yet the detail speaks of the app in front. Focus
  // is thus judged before the question whether there is something to replace.
  a.result(report("r", {{"updated", true}}));
  EXPECT_EQ(a.last_notice()["title"], "Updated note copied");
  EXPECT_EQ(a.last_notice()["detail"], "Epic is no longer in front. Click where it goes and press \u2318V.");
}

TEST(ReportDelivery, BringsTheTargetBackWhenTheBarWasInFront) {
  ReportApp a;
  // MIVO's own process is in front, as after a click on the bar. That must not count as the user
  // having moved to another app, so the target is activated again and the report is pasted, not
  // copied.
  a.desktop.set_frontmost(a.desktop.own_pid());
  const auto before = a.clock.now();
  a.result(report("From the bar."));
  ASSERT_FALSE(a.desktop.activations().empty());
  EXPECT_EQ(a.desktop.activations().front(), kEmr);
  // At least 180 ms pass on the app's clock, which leaves the target time to come to the front
  // before the paste is sent.
  EXPECT_GE(a.clock.now() - before, 180ms);
  EXPECT_EQ(a.value(), "Findings: From the bar.");
}

TEST(ReportDelivery, CapitalizeFirstUsesFullUpperCase) {
  EXPECT_EQ(capitalize_first("report"), "Report");
  // The first letter takes two bytes in UTF-8, so changing the case of the first byte alone would
  // not work. The empty string in the next line has no first letter to touch.
  EXPECT_EQ(capitalize_first("\xc3\xa4rzte"), "\xc3\x84rzte");
  EXPECT_EQ(capitalize_first(""), "");
}

// ---- spoken macros

TEST(MacroDelivery, InsertsTheMacroAndOffersUndo) {
  ReportApp a;
  std::string text;
  // Forty times five characters gives 200, more than the bar shows, and the text ends in a blank.
  for (int i = 0; i < 40; ++i) text += "word ";
  a.result({{"kind", "macro"}, {"name", "Normal chest"}, {"text", text}});
  EXPECT_TRUE(a.logged("spoken macro: inserting"));
  EXPECT_TRUE(a.logged("spoken macro delivered: Pasted { replaceable: true }"));
  EXPECT_EQ(a.value(), "Findings: " + text);
  const Json n = a.last_notice();
  EXPECT_EQ(n["phase"], "inserted");
  EXPECT_EQ(n["title"], "Inserted \u201cNormal chest\u201d");
  const std::string detail = n["detail"];
  // The 140-character cut ends on a blank: 27 words of 5 make 135, "word" makes 139, and the blank
  // is number 140. It is dropped before the ellipsis is added. The field still gets all 200
  // characters.
  EXPECT_EQ(detail, text.substr(0, 139) + "\u2026") << "140 characters, the trailing blank dropped";
  EXPECT_EQ(n["actions"], Json::array({"undoMacro"}));
  EXPECT_EQ(a.statuses().back(), "Macro inserted");
}

TEST(MacroDelivery, ACopiedMacroSaysWhy) {
  ReportApp a;
  a.desktop.set_frontmost(kMail);
  a.result({{"kind", "macro"}, {"name", "Normal chest"}, {"text", "Lungs clear."}});
  const Json n = a.last_notice();
  EXPECT_EQ(n["title"], "\u201cNormal chest\u201d copied");
  EXPECT_EQ(n["detail"], "It did not arrive in Epic. Click where it goes and press \u2318V.");
  // The macro stays on the clipboard in place of "mine", because the user has to paste it by hand.
  EXPECT_EQ(a.desktop.pasteboard_text(), "Lungs clear.");
  EXPECT_EQ(a.statuses().back(), "Macro copied");
  // Nothing was inserted, so there must be nothing to undo. An undo kept here could delete text
  // that did not come from the macro.
  EXPECT_FALSE(a.ptt().macro_undo.get());
}

// ---- the bar's follow-ups

TEST(MacroUndo, RemovesExactlyTheMacroAndASecondPressOnlyIdles) {
  ReportApp a;
  a.result({{"kind", "macro"}, {"name", "Normal chest"}, {"text", "Lungs clear."}});
  ASSERT_EQ(a.value(), "Findings: Lungs clear.");
  ASSERT_TRUE(start_followup(a.handle, "undoMacro"));
  a.settle();
  EXPECT_EQ(a.value(), "Findings: ");
  EXPECT_TRUE(a.logged("spoken macro undo: Done"));
  EXPECT_EQ(a.last_notice()["title"], "Macro removed");
  // notices() leaves out the idle bar, so an unchanged count after the second press means that no
  // new message was shown. The first undo used up the record, and the text before the macro stays
  // untouched.
  const size_t shown = a.notices().size();
  (void)start_followup(a.handle, "undoMacro");
  a.settle();
  EXPECT_EQ(a.notices().size(), shown) << "nothing to undo: only back to idle";
  EXPECT_EQ(a.value(), "Findings: ");
}

TEST(MacroUndo, DeletesNothingWhenTheTextChangedOrAnotherAppIsInFront) {
  // Two reasons to refuse: the macro's text was edited in the field, or the field's app is no
  // longer in front. Both end as "Changed" with the same notice.
  for (bool other_app : {false, true}) {
    ReportApp a;
    a.result({{"kind", "macro"}, {"name", "Normal chest"}, {"text", "Lungs clear."}});
    if (other_app)
      a.desktop.set_frontmost(kMail);
    else
      a.desktop.set_attribute(a.field, "AXValue", std::string("Findings: Lungs unclear."));
    // Counted after the macro was delivered, so a difference later can come only from the undo.
    const size_t keys = a.keys_posted();
    (void)start_followup(a.handle, "undoMacro");
    a.settle();
    EXPECT_EQ(a.keys_posted(), keys) << "no delete was pressed";
    EXPECT_EQ(a.value(), other_app ? "Findings: Lungs clear." : "Findings: Lungs unclear.");
    EXPECT_TRUE(a.logged("spoken macro undo: Changed"));
    EXPECT_EQ(a.last_notice()["title"], "Macro not changed");
    EXPECT_EQ(a.last_notice()["detail"], "The text changed after it was pasted, so MIVO left it as is.");
  }
}

TEST(UseOriginal, PutsTheWordForWordTextInPlaceOrCopiesItWhenTheReportChanged) {
  // The edited round changes one character, the full stop to an exclamation mark. That is enough
  // to refuse, since replacing would wipe out what the user typed.
  for (bool edited : {false, true}) {
    ReportApp a;
    a.result(report("No acute findings.", {{"original", "no acute findings"}, {"cleanup", "Added capitals."}}));
    if (edited) a.desktop.set_attribute(a.field, "AXValue", std::string("Findings: No acute findings!"));
    (void)start_followup(a.handle, "useOriginal");
    a.settle();
    if (!edited) {
      EXPECT_EQ(a.value(), "Findings: no acute findings");
      EXPECT_TRUE(a.logged("use original: Done"));
      EXPECT_EQ(a.last_notice()["title"], "Pasted word for word");
      EXPECT_EQ(a.last_notice()["detail"], "What you said, as you said it.");
      // After a swap the user's own clipboard is back. In the refused round below it holds the
      // spoken words instead, as the notice asks the user to paste them.
      EXPECT_EQ(a.desktop.pasteboard_text(), "mine");
    } else {
      EXPECT_EQ(a.value(), "Findings: No acute findings!");
      EXPECT_TRUE(a.logged("use original: Changed"));
      EXPECT_EQ(a.last_notice()["title"], "Original copied");
      EXPECT_EQ(a.last_notice()["detail"],
                "The text changed after the paste. Select it and press \u2318V to use what you said.");
      EXPECT_EQ(a.desktop.pasteboard_text(), "no acute findings");
    }
  }
}

TEST(EditReplace, ReplacesTheSelectionOrCopiesWhenItMoved) {
  for (bool moved : {false, true}) {
    ReportApp a;
    a.set_key(kKeyIdle, 4);
    a.desktop.set_attribute(a.field, "AXValue", std::string("Pain in the left knee."));
    // "Pain in the " is 12 characters and "left knee" is 9, so {12, 9} selects exactly the text
    // that the pending edit expects.
    a.desktop.set_attribute(a.field, "AXSelectedTextRange", platform::AxRange{12, 9});
    // Set directly, so the test covers the confirmation alone without going through an edit
    // result. It holds the expected selection, the app it was in, the new text and what was said.
    a.ptt().pending_edit.set(PendingEdit{"left knee", kEmr, "right knee", "make it right"});
    // {0, 4} selects "Pain". It no longer matches "left knee", so the replacement must not be
    // written over it.
    if (moved) a.desktop.set_attribute(a.field, "AXSelectedTextRange", platform::AxRange{0, 4});
    (void)start_followup(a.handle, "editReplace");
    a.settle();
    const Json n = a.last_notice();
    if (!moved) {
      EXPECT_EQ(a.value(), "Pain in the right knee.");
      // Unlike a pasted report, this insertion is logged as not replaceable.
      EXPECT_TRUE(a.logged("selection edit: replace Pasted { replaceable: false }"));
      EXPECT_EQ(n["title"], "Selection replaced");
      EXPECT_EQ(a.desktop.pasteboard_text(), "mine");
    } else {
      EXPECT_EQ(a.value(), "Pain in the left knee.");
      EXPECT_TRUE(a.logged("selection edit: replace Copied(CannotReplace)"));
      EXPECT_EQ(n["title"], "New text copied");
      EXPECT_EQ(n["detail"], "The selection changed. Select it again and press \u2318V.");
      EXPECT_EQ(a.desktop.pasteboard_text(), "right knee");
    }
    // Checked for both outcomes: once the edit is settled, the diff of the proposal must be gone
    // from the bar.
    EXPECT_EQ(n["diff"], Json::array());
  }
}

// A selection that turned the dictation into an edit: what was said survives a
// refusal and a cancel on the clipboard.
TEST(EditRefused, KeepsWhatWasSaidOnTheClipboard) {
  ReportApp a(clinical());
  a.ptt().selection.set(SelectionRead{4, false, "left knee"});
  // "blocked" is absent, so the edit is refused. What matters here is "instruction": the speech
  // may have been meant as dictation and not as a command, so it goes to the clipboard and the
  // notice adds how to paste it.
  a.result({{"kind", "edit"}, {"before", "left knee"}, {"after", "right knee"}, {"changed", true},
            {"instruction", "Patient reports pain on the right."}});
  EXPECT_EQ(a.desktop.pasteboard_text(), "Patient reports pain on the right.");
  EXPECT_EQ(a.last_notice()["detail"],
            "That would change a value or drug you didn't ask to change. Edit it by hand. Press \u2318V to paste it.");
  EXPECT_EQ(a.statuses().back(), "Report copied");

  // Put in place by hand, because the refusal above leaves no pending edit to cancel.
  a.ptt().pending_edit.set(PendingEdit{"left knee", kEmr, "right knee", "Swap the side."});
  (void)start_followup(a.handle, "editCancel");
  a.settle();
  EXPECT_TRUE(a.logged("selection edit: cancelled"));
  // A cancel copies the words that were said, not the proposed "right knee".
  EXPECT_EQ(a.desktop.pasteboard_text(), "Swap the side.");
  EXPECT_EQ(a.last_notice()["title"], "Note copied");
  EXPECT_EQ(a.last_notice()["detail"], "Press \u2318V to paste it.");
}

TEST(OpenReport, SendsTheVisitToTheEngineOrOpensTheVisitListAfterThreeSeconds) {
  ReportApp a;
  const auto before = a.clock.now();
  // No visit is known yet, so the call waits at least three seconds on the app's clock before it
  // falls back to the visit list. It returns after that, so the window can be checked right away.
  open_report(a.handle, std::nullopt);
  EXPECT_GE(a.clock.now() - before, 3s);
  EXPECT_EQ(a.shell.window("main")->url, "https://app.mivo.test/visits");
  a.ptt().report_visit.set("visit_42");
  open_report(a.handle, Json{{"pass", false}});
  const auto commands = a.engine_commands();
  ASSERT_FALSE(commands.empty());
  // With a visit set, the engine gets a command instead. The whole object is compared, so the
  // guard must be passed on unchanged and no other key may be added.
  EXPECT_EQ(commands.back(), (Json{{"type", "openReport"}, {"visitId", "visit_42"}, {"guard", {{"pass", false}}}}));
}

// ---- the selection read at a start

TEST(SelectionEdit, IsReadThroughAccessibilityOnly) {
  ReportApp a;
  a.set_key(kKeyRecording, 4);
  // An entry for dictation 4 that has no text yet. The call below has to fill it in.
  a.ptt().selection.set(SelectionRead{4, true, std::nullopt});
  a.desktop.set_attribute(a.field, "AXValue", std::string("Lungs clear.\n\nHeart normal."));
  // 12 characters, 2 line breaks and 13 characters make 27, the whole text. The blank line between
  // the paragraphs must survive the read.
  a.desktop.set_attribute(a.field, "AXSelectedTextRange", platform::AxRange{0, 27});
  // The count also rises when something is copied and the old text is put back, which comparing
  // the text alone would miss.
  const auto clipboard_count = a.desktop.pasteboard_change_count();
  selection_edit(a.handle, 4);
  EXPECT_EQ(a.ptt().selection.get().text, "Lungs clear.\n\nHeart normal.");
  EXPECT_EQ(a.keys_posted(), 0u) << "no copy chord";
  EXPECT_EQ(a.desktop.pasteboard_change_count(), clipboard_count) << "the clipboard is not touched";
  EXPECT_EQ(a.desktop.pasteboard_text(), "mine");
}

// ---- the one delivery turn

TEST(DeliveryTurn, TurnsComeInTicketOrderAndAnUnusedTicketPassesItsTurn) {
  std::vector<int> order;
  std::mutex m;
  // The order in which the three tickets are made sets the order of the turns. Each is held by its
  // own pointer, so one can be dropped and the others moved out at different times.
  auto first = std::make_shared<paste::DeliveryTicket>();
  auto skipped = std::make_shared<paste::DeliveryTicket>();
  auto second = std::make_shared<paste::DeliveryTicket>();
  std::thread late([&] {
    paste::DeliveryTurn t(std::move(*second));
    std::lock_guard l(m);
    order.push_back(2);
  });
  // Gives the other thread time to ask for its turn first. It has the last ticket, so it must
  // still wait, which shows that tickets decide and not arrival.
  std::this_thread::sleep_for(20ms);
  // Dropped without being used. If its turn did not pass on, the thread with the last ticket would
  // wait forever and join() would hang.
  skipped.reset();
  {
    paste::DeliveryTurn t(std::move(*first));
    std::this_thread::sleep_for(20ms);
    std::lock_guard l(m);
    // Recorded while the turn is still held. `t` is declared before the lock and so is released
    // after it, which means that 2 can be added only once 1 is in the list.
    order.push_back(1);
  }
  late.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DeliveryTurn, TheNotePasteWaitsWhileAReportIsBeingDelivered) {
  ReportApp a;
  a.state().note.with([](core::NoteStore& n) { note::store_latest_note(n, "The note.", std::nullopt, false, std::nullopt); });
  // The note is both stored and on the clipboard before the paste starts, and the next line
  // records it in the store as the copy.
  a.desktop.external_copy({{{platform::kPasteboardText, "The note."}}});
  a.state().note.with([](core::NoteStore& n) { note::note_store_set_copy(n, "The note."); });
  // Stands in for a report delivery that is under way. The note paste must take its place behind
  // it, as both use the same clipboard.
  std::optional<paste::DeliveryTurn> delivering{paste::DeliveryTicket()};
  std::atomic<bool> done{false};
  std::thread paster([&] {
    note::paste_note(a.handle);
    done = true;
  });
  // Long enough for a paste that did not wait to show up in the flag or in the field.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(a.value(), "Findings: ") << "nothing written while the other delivery holds the clipboard";
  // Must come before join(), as the paster cannot end until the turn is free.
  delivering.reset();
  paster.join();
  EXPECT_EQ(a.value(), "Findings: The note.");
}

// Recording and finishing both count as busy, so an update cannot start while a report is still on
// its way. The delivered result is what ends that state.
TEST(UpdateRefusal, ADictationIsBusyFromItsStartUntilItsResult) {
  ReportApp a;
  a.set_key(kKeyRecording, 4);
  EXPECT_TRUE(update::dictation_busy(a.handle));
  a.set_key(kKeyFinishing, 4);
  EXPECT_TRUE(update::dictation_busy(a.handle));
  a.result(report("done"));
  EXPECT_FALSE(update::dictation_busy(a.handle));
}
