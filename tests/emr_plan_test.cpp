// From the locate answer to the boxes to fill, and from everything learned to the
// review rows: the decision, the stop texts, which targets are pasted into, the
// grouping by box, the check samples and the merged rows.
#include <gtest/gtest.h>

#include "emr/plan.h"
#include "emr/verify.h"

namespace {

using namespace mivo::emr;
using mivo::platform::Json;

Target paste(std::string key, EmrBox box, std::optional<Point> click = std::nullopt, std::string kind = "multi_line") {
  Target t;
  t.key = std::move(key);
  t.action = "paste";
  t.kind = std::move(kind);
  t.box = box;
  // With no click given the centre of the box stands in, so {100, 100, 300, 80} is clicked at
  // (250, 140). A target without a click therefore needs its click reset afterwards.
  t.click = click ? *click : Point{box.x + box.width / 2, box.y + box.height / 2};
  t.confidence = 0.9;
  return t;
}

SendSection section(std::string key, std::string heading, std::string body) {
  return {key, heading, body, heading + "\n" + body};
}

struct StepCase {
  const char* name;
  std::string decision;
  std::vector<std::string> stops;
  bool expected_patient;
  LocateStep want;
};

class Decision : public testing::TestWithParam<StepCase> {};

// Proceed needs the word itself, an empty stops list and an expected patient. A word that isn't
// known, such as "review", comes out as Stop, the cautious side. A missing patient turns proceed
// into Confirm but does not soften a stop.
TEST_P(Decision, GoesOnOnlyForAPlainProceed) {
  LocateResult r;
  r.decision = GetParam().decision;
  r.stops = GetParam().stops;
  EXPECT_EQ(locate_step(r, GetParam().expected_patient), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Decision,
    testing::Values(StepCase{"proceed", "proceed", {}, true, LocateStep::Proceed},
                    StepCase{"proceed_with_stops", "proceed", {"NO_NOTE_FIELD"}, true, LocateStep::Stop},
                    StepCase{"other_case", "Stop", {}, true, LocateStep::Stop},
                    StepCase{"unknown_word", "review", {}, true, LocateStep::Stop},
                    StepCase{"confirm", "confirm", {}, true, LocateStep::Confirm},
                    StepCase{"no_patient_yet_asks_first", "proceed", {}, false, LocateStep::Confirm},
                    StepCase{"stop", "stop", {"PATIENT_MISMATCH"}, false, LocateStep::Stop}),
    [](const auto& i) { return std::string(i.param.name); });

// The order of the table decides, not the order of the list: NO_NOTE_FIELD comes first in the
// list, yet the patient mismatch gives the title. The pair is title, then advice, and an empty
// list still gets a title.
TEST(StopTexts, TheFirstRowOfTheTableThatTheListHolds) {
  EXPECT_EQ(locate_stop_message({"NO_NOTE_FIELD", "PATIENT_MISMATCH"}).first, "Different patient");
  EXPECT_EQ(locate_stop_message({"NO_NOTE_FIELD", "PATIENT_UNREADABLE"}).first, "Can't confirm the patient");
  EXPECT_EQ(locate_stop_message({"NO_NOTE_FIELD"}).second,
            "Open a new encounter / progress note in the chart, then try again.");
  EXPECT_EQ(locate_stop_message({}).first, "No field found");
  EXPECT_EQ(locate_stop_message({"NO_CONFIDENT_FIELD"}).second,
            "No text box could be placed safely. Copy the sections and paste them yourself.");
}

struct RefusalCase {
  const char* name;
  Target target;
  std::optional<std::string> want;
};

// Works on its own copy, so kGood stays as it is for the next case. The parameter is a plain
// function pointer, so a lambda passed here can't capture.
Target with(Target t, void (*change)(Target&)) {
  change(t);
  return t;
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ATargetIsUsedOnlyWhenItIsSure) {
  EXPECT_EQ(paste_target_refusal(GetParam().target, 800, 600), GetParam().want);
}

const Target kGood = paste("plan", {100, 100, 300, 80});

// The confidence has to be above kMinPasteConfidence: equal is refused. The click is held against
// both the box and the image. At x 50 it is left of the box, which starts at 100; at (850, 550) it
// is inside the box {700, 500, 300, 200} but past the image's width of 800. An empty reason counts
// as none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        RefusalCase{"usable", kGood, std::nullopt},
        RefusalCase{"single_line_usable", with(kGood, [](Target& t) { t.kind = "single_line"; }), std::nullopt},
        RefusalCase{"not_text", with(kGood, [](Target& t) { t.kind = "not_text"; }), "NOT_TEXT_FIELD"},
        RefusalCase{"with_a_reason", with(kGood, [](Target& t) { t.reason = "OUTSIDE_IMAGE"; }), "OUTSIDE_IMAGE"},
        RefusalCase{"empty_reason_is_none", with(kGood, [](Target& t) { t.reason = ""; }), std::nullopt},
        RefusalCase{"at_the_threshold", with(kGood, [](Target& t) { t.confidence = kMinPasteConfidence; }),
                    "LOW_CONFIDENCE"},
        RefusalCase{"click_outside_its_box", with(kGood, [](Target& t) { t.click = Point{50, 120}; }),
                    "OUTSIDE_IMAGE"},
        RefusalCase{"click_outside_the_image",
                    with(kGood, [](Target& t) { t.box = EmrBox{700, 500, 300, 200}; t.click = Point{850, 550}; }),
                    "OUTSIDE_IMAGE"},
        RefusalCase{"no_click", with(kGood, [](Target& t) { t.click.reset(); }), "NOT_FOUND"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Plan, SectionsShareABoxByOverlapWithTheGroupsFirstBox) {
  std::vector<SendSection> s = {section("s1", "S1", "one"), section("s2", "S2", "two"),
                                section("s3", "S3", "three"), section("s4", "S4", "four")};
  std::vector<Target> t = {paste("s1", {0, 0, 100, 100}), paste("s2", {10, 0, 100, 100}),
                           paste("s3", {40, 0, 100, 100}), paste("s4", {300, 0, 100, 100})};
  // s2 shares 90 of the 110 columns it covers together with s1, about 0.82, and joins it. s3
  // overlaps s2 by 70/130, more than the 60/140 it shares with s1, but it is measured against s1,
  // the group's first box, and so starts its own.
  auto g = plan_groups(s, t, false, 800, 600);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].keys, (std::vector<std::string>{"s1", "s2"}));  // 90/110
  EXPECT_EQ(g[1].keys, (std::vector<std::string>{"s3"}));        // 60/140 against s1's box
  EXPECT_EQ(g[0].text, "S1\none\n\nS2\ntwo");
}

TEST(Plan, TheFirstPasteTargetDecidesAndTextsFollowStrip) {
  std::vector<SendSection> s = {section("a", "A", "  body a  "), section("b", "B", "b"), section("c", "C", "c"),
                                section("d", "D", "d")};
  Target copy_first = paste("a", {0, 0, 50, 50});
  copy_first.action = "copy";
  // This is the first paste target for b, and its missing click settles b: the usable target for b
  // further down is not tried. The copy target for a is passed over, so a goes to the box at y
  // 100.
  Target no_click = paste("b", {0, 200, 50, 50});
  no_click.click.reset();
  Target existing = paste("c", {0, 400, 50, 50}, std::nullopt, "single_line");
  existing.has_existing_text = true;
  Target low = paste("d", {200, 400, 50, 50});
  low.confidence = 0.2;
  std::vector<Target> t = {copy_first, paste("a", {0, 100, 50, 50}), no_click, paste("b", {0, 300, 50, 50}),
                           existing, low};
  auto g = plan_groups(s, t, true, 800, 600);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].keys.front(), "a");
  EXPECT_EQ(g[0].box.y, 100);
  EXPECT_EQ(g[0].text, "  body a  ");  // one section, stripped: the body untrimmed
  EXPECT_EQ(g[1].keys.front(), "c");
  EXPECT_FALSE(g[1].multi_line);
  // A box that already holds text gets a line break ahead of the new text, so the two don't run
  // together.
  EXPECT_EQ(g[1].text, "\nc");
}

TEST(Plan, AtMostSixteenSectionsAreLocated) {
  std::vector<SendSection> s;
  for (int i = 0; i < 20; ++i) s.push_back(section("s" + std::to_string(i), "S", "x"));
  auto sent = locate_request_sections(s);
  ASSERT_EQ(sent.size(), 16u);
  EXPECT_EQ(sent.back().key, "s15");
}

TEST(Plan, ProgressTitleCountsFields) {
  EXPECT_EQ(fill_progress_title(8), "Filling 8 fields…");
  EXPECT_EQ(fill_progress_title(1), "Filling 1 field…");
  EXPECT_EQ(fill_progress_title(0), "Filling 0 fields…");
}

FillGroup group_with_text(std::string text) {
  FillGroup g;
  g.keys = {"plan"};
  g.text = std::move(text);
  g.box = {1, 2, 3, 4};
  return g;
}

// Up to 60 characters the snippet holds the whole text. From 61 an ending is added, and from 121,
// where two samples of 60 no longer cover it, a middle too. Blank text is reported with length 1,
// not 0, and a group without a field label goes by its key.
TEST(Checks, SamplesByLength) {
  auto at = [](size_t n) { return verify_checks_json({group_with_text(std::string(n, 'a'))})[0]; };
  Json sixty = at(60);
  EXPECT_EQ(sixty["snippet"].get<std::string>().size(), 60u);
  EXPECT_FALSE(sixty.contains("ending"));
  EXPECT_TRUE(at(61).contains("ending"));
  EXPECT_FALSE(at(120).contains("middle"));
  EXPECT_TRUE(at(121).contains("middle"));
  Json empty = verify_checks_json({group_with_text("  ")})[0];
  EXPECT_EQ(empty["length"], 1);
  EXPECT_EQ(empty["label"], "plan");
  EXPECT_EQ(empty["box"].dump(), R"({"height":4.0,"width":3.0,"x":1.0,"y":2.0})");
}

TEST(Checks, EndingStartsAtAWordWithinSixteen) {
  // The window of the last 60 starts inside "abcd", a space is its 5th character.
  std::string tail = "abcd " + std::string(55, 'z');
  Json j = verify_checks_json({group_with_text("xxxxxxxxxxxxxxxxxxxxxxxxx" + tail)})[0];
  EXPECT_EQ(j["ending"], std::string(55, 'z'));
  // No space in the window's first 16: the whole window.
  std::string no_space = std::string(20, 'q') + " " + std::string(39, 'r');
  // The space is the 21st character of the window, past the 16 that are searched. The ending then
  // keeps its whole window, where the middle sample in the next test moves on by 16.
  j = verify_checks_json({group_with_text("yyyyy" + no_space)})[0];
  EXPECT_EQ(j["ending"], no_space);
}

TEST(Checks, MiddleSampleInsideALongWordStartsSixteenLater) {
  std::string text = std::string(200, 'w');
  Json j = verify_checks_json({group_with_text(text)})[0];
  ASSERT_EQ(j["middle"].size(), 3u);
  EXPECT_EQ(j["middle"][0].get<std::string>().size(), 40u);  // from 50 + 16
}

struct MergeFixture : testing::Test {
  // Each test fills in the evidence it needs and then calls merge(). The rows come out in the
  // order of this list, one for each section, so the indexes into m.rows follow it.
  std::vector<SendSection> sections = {section("hpi", "HPI", "h"), section("plan", "Plan", "p"),
                                       section("exam", "Exam", "e"), section("meds", "Meds", "m"),
                                       section("note", "Note", "n")};
  std::vector<Target> targets;
  std::vector<FillGroup> groups;
  std::vector<FillOutcome> outcomes;
  ReadBackMap read_back;
  VerdictMap verdicts;
  MergedRows merge() {
    return merge_verify_results(sections, targets, groups, outcomes, read_back, verdicts, false, 800, 600);
  }
};

TEST_F(MergeFixture, EveryRowFromItsBestEvidence) {
  Target low;
  low.key = "meds";
  low.action = "copy";
  low.reason = "LOW_CONFIDENCE";
  targets = {low};
  FillGroup both = group_with_text("x");
  both.keys = {"hpi", "plan"};
  both.field_label = "Subjective";
  FillGroup exam = group_with_text("e");
  exam.keys = {"exam"};
  FillGroup note = group_with_text("n");
  note.keys = {"note"};
  groups = {both, exam, note};
  outcomes = {{both.keys, std::nullopt}, {exam.keys, std::nullopt}, {note.keys, "The EMR window moved, so nothing more was pasted."}};
  // Only hpi is read back, but plan was pasted in the same group, so both rows get the cut off
  // text.
  read_back["hpi"] = {ReadBack::Kind::Part, ""};
  // The verdict Landed is what lifts exam to verified; it then needs no copy text. Rows that are
  // merely pasted are not counted, so the count at the end is 1.
  verdicts["exam"] = Verdict::Landed;
  auto m = merge();
  ASSERT_EQ(m.rows.size(), 5u);
  EXPECT_EQ(m.rows[0].status, "pasted");
  EXPECT_EQ(m.rows[0].detail, "Pasted, but cut off: check the box");
  EXPECT_EQ(m.rows[1].detail, "Pasted, but cut off: check the box");  // same group
  EXPECT_EQ(m.rows[1].field, "Subjective");
  EXPECT_EQ(m.rows[2].status, "verified");
  EXPECT_EQ(m.rows[3].status, "copy");
  EXPECT_EQ(m.rows[3].detail, "Field not certain");
  EXPECT_EQ(m.rows[4].detail, "The EMR window moved, so nothing more was pasted.");
  EXPECT_EQ(m.copy_texts.count("exam"), 0u);
  EXPECT_EQ(m.copy_texts.at("meds"), "Meds\nm");
  EXPECT_EQ(count_verified_rows(m.rows), 1u);
}

TEST_F(MergeFixture, ARefusedPasteTargetNamesWhy) {
  Target outside = paste("plan", {100, 100, 50, 50}, Point{10, 10});
  // No group and no outcome is given, so the refusal is worked out from the target itself: the
  // click (10, 10) lies outside the box, which starts at 100, and that gives OUTSIDE_IMAGE and its
  // wording. A section without a target gets a different text.
  targets = {outside};
  auto m = merge();
  EXPECT_EQ(m.rows[1].status, "copy");
  EXPECT_EQ(m.rows[1].detail, "Field not fully visible");
  EXPECT_EQ(m.rows[0].detail, "No matching field");
}

TEST(Summary, TitleFromTheCounts) {
  EXPECT_EQ(summary_title(3, 5), "3 of 5 sections placed");
  EXPECT_EQ(summary_title(5, 5), "Note placed in the chart");
}

TEST(Verdicts, FromTheThreeFlagsLaterItemsWin) {
  // The last flag outranks the middle one: a has both and is PartlyVisible, b has the middle one
  // alone and is CutOff. For d the second item replaces the first, so its earlier true doesn't
  // count.
  auto m = verdict_map({{"a", false, true, true}, {"b", false, true, false}, {"c", false, false, false},
                        {"d", true, false, false}, {"d", false, false, false}});
  EXPECT_EQ(m["a"], Verdict::PartlyVisible);
  EXPECT_EQ(m["b"], Verdict::CutOff);
  EXPECT_EQ(m["c"], Verdict::NotSeen);
  EXPECT_EQ(m["d"], Verdict::NotSeen);
}

}  // namespace
