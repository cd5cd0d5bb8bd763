// What EMR Assist may do to the EMR: the click and typing guards, the values a
// step types, the history entries, and how a run's outcome reads on the card.
#include <gtest/gtest.h>

#include "assist/guard.h"
#include "assist/run.h"

using namespace mivo;
using namespace mivo::assist;

namespace {

// One label and whether it must be refused. The table mixes words that stand alone in a label with
// longer words that merely contain one, so a change to the matching shows up on both sides.
struct WordCase {
  const char* label;
  bool forbidden;
};
class ForbiddenWord : public testing::TestWithParam<WordCase> {};
// A forbidden word counts when it stands alone, in either letter case. "E-Sign" matches because
// the hyphen ends a word, while "Unsaved" does not match on the "save" inside it. "Signé" must
// pass although "Sign note" is refused further down, so the accented letter has to count as part
// of the word. If its bytes ended the word, "Sign" would be left and would match.
TEST_P(ForbiddenWord, WholeWordsOnly) { EXPECT_EQ(forbidden_control_word(GetParam().label), GetParam().forbidden); }
INSTANTIATE_TEST_SUITE_P(
    Labels, ForbiddenWord,
    testing::Values(WordCase{"Save & Close", true}, WordCase{"E-Sign", true}, WordCase{"Print preview", true},
                    WordCase{"Submit order", true}, WordCase{"SEND", true}, WordCase{"re-sign", true},
                    WordCase{"Fax", true}, WordCase{"Finalise note", true}, WordCase{"Unsaved", false},
                    WordCase{"Signature", false}, WordCase{"Sending queue", false}, WordCase{"Faxed", false},
                    WordCase{"Presend", false}, WordCase{"Signed by", false},
                    // The French forms, with and without capitals and accents as written.
                    WordCase{"Enregistrer", true}, WordCase{"Envoyer au patient", true}, WordCase{"SIGNER", true},
                    WordCase{"Soumettre", true}, WordCase{"Imprimer", true}, WordCase{"Supprimer la ligne", true},
                    WordCase{"Télécopier", true}, WordCase{"TÉLÉCOPIER", true}, WordCase{"Transmettre", true},
                    WordCase{"Finaliser", true}, WordCase{"Enregistrement", false}, WordCase{"Signé", false},
                    WordCase{"Dose", false}, WordCase{"", false}),
    [](const auto& i) {
      // GoogleTest wants unique, non-empty names made of letters, digits and underscores. "Save &
      // Close" at index 0 becomes "Save___Close_0", and the empty label at the end becomes
      // "empty_27". The index also keeps apart labels that turn into the same text.
      std::string n;
      // The unsigned type matters: the bytes of "é" are negative in a signed char, and passing a
      // negative value to isalnum is undefined.
      for (unsigned char c : std::string(i.param.label)) n += std::isalnum(c) ? char(c) : '_';
      return (n.empty() ? std::string("empty") : n) + "_" + std::to_string(i.index);
    });

TEST(ClickGuard, LabelAncestorsAndRole) {
  // An empty result means the click may go ahead. The ancestors are looked at too, and neither
  // "Medication" nor "Orders" holds a forbidden word.
  EXPECT_FALSE(click_refusal({"Dose", FieldKind::Text, {"Medication", "Orders"}}));
  EXPECT_FALSE(click_refusal({"Add", FieldKind::Button, {}}));

  auto r = click_refusal({"Save", FieldKind::Button, {}});
  // This has to be an ASSERT, because the next lines read through r and an empty optional has
  // nothing to read.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "'Save' is never clicked");
  EXPECT_TRUE(r->forbidden);
  // A nameless picture inside the "Sign" button is refused as the button.
  r = click_refusal({"", FieldKind::Button, {"Sign note", "Toolbar"}});
  ASSERT_TRUE(r);
  // The message quotes the name that caused the refusal, here the ancestor's, because the
  // control's own label is empty.
  EXPECT_EQ(r->text, "'Sign note' is never clicked");
  EXPECT_TRUE(r->forbidden);

  // The word check finds nothing in "Chart", so it is the kind that refuses it. The forbidden flag
  // stays false, which matters later: a forbidden request blocks saving the recipe, an ordinary
  // refusal does not.
  r = click_refusal({"Chart", FieldKind::Other, {}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "not a text box, dropdown or button");
  EXPECT_FALSE(r->forbidden);
  // A label of blanks counts as no name. With no ancestor to judge by, the button is refused,
  // since nothing shows what it would do.
  EXPECT_EQ(click_refusal({"  ", FieldKind::Button, {}})->text, "that control has no name");
}

TEST(TypingGuard, OnlyEditableText) {
  // Typing needs both a text kind and the editable flag. The cases below take away one or both,
  // and each gives the same message.
  EXPECT_FALSE(typing_refusal(FieldKind::Text, true));
  // After a Tab that landed on a button, or on read-only text, nothing is typed.
  EXPECT_EQ(typing_refusal(FieldKind::Button, true), "no text box has the focus");
  EXPECT_EQ(typing_refusal(FieldKind::Text, false), "no text box has the focus");
  // An empty kind stands for no focused control at all.
  EXPECT_EQ(typing_refusal(std::nullopt, false), "no text box has the focus");
}

TEST(FillPlaceholder, ValuesAStepMayType) {
  // The flow has two typed placeholders, dose and drug, and one dropdown, route, whose label on
  // screen is "Route".
  Flow flow{"rx", "Rx", {}, {"dose", "drug"}, {{"route", "Route"}}};
  FlowValues values{{"dose", "5 mg\n"}, {"drug", "  "}, {"route", "oral"}};
  // Braces, inner blanks and capitals are removed before the lookup, so "{{ Route }}" finds
  // "route". The result pairs the cleaned key with its value, and dropdown placeholders are found
  // as well as typed ones.
  EXPECT_EQ(fill_placeholder(flow, values, "{{ Route }}").value(), (std::pair<std::string, std::string>{"route", "oral"}));
  // The break at the end of "5 mg\n" is refused, not trimmed away. A typed line break can act like
  // Enter in a form.
  EXPECT_EQ(fill_placeholder(flow, values, "dose").error(), "a value with a line break is not typed");
  // A value of blanks counts as missing, so a step cannot appear to fill a box while leaving it
  // empty.
  EXPECT_EQ(fill_placeholder(flow, values, "drug").error(), "no value for {drug}");
  EXPECT_EQ(fill_placeholder(flow, values, "notes").error(), "unknown placeholder {notes}");
  // U+2028 is the Unicode line separator, so looking for \n and \r alone would miss it. The escape
  // takes exactly four hex digits, which makes the "b" after it a letter of its own.
  EXPECT_EQ(fill_placeholder(flow, {{"dose", "a\u2028b"}}, "dose").error(), "a value with a line break is not typed");
  EXPECT_EQ(select_field_label(flow, "route"), "Route");
  // The dose placeholder exists in the flow but is not a dropdown, so it has no label to select
  // by.
  EXPECT_FALSE(select_field_label(flow, "dose"));
}

TEST(HistoryEntry, TextsCutAndKeysNormalised) {
  // 250 letters and a two-byte "é" make 252 bytes. The cut at 200 falls well before the accent, so
  // 200 plain letters remain.
  std::string why(250, 'w');
  why += "é";
  auto entry = action_history_entry(TypeAction{"{Dose}", why});
  // The placeholder is stored in its cleaned form, so "{Dose}" and "dose" look the same in the
  // history.
  EXPECT_EQ(std::get<TypeAction>(entry), (TypeAction{"dose", std::string(200, 'w')}));
  EXPECT_EQ(std::get<FailAction>(action_history_entry(FailAction{std::string(300, 'f')})).why.size(), 200u);
  // A scroll has no text to cut and keeps its distance and sign.
  EXPECT_EQ(std::get<ScrollAction>(action_history_entry(ScrollAction{-3})).dy, -3);
}

// The reason is the text a failed job ends with, and the detail is what the card shows for it. The
// name becomes the test's suffix.
struct DetailCase {
  const char* name;
  const char* reason;
  const char* detail;
};
class FailureDetail : public testing::TestWithParam<DetailCase> {};
// The start of the reason picks the sentence. "anchor missing: Dose" passes its label on into the
// new text, while the limit case turns a reason with 12 into a fixed sentence with 60. A reason
// with no sentence of its own is shown after "Stopped: ", and the missing recipe text is shown
// unchanged.
TEST_P(FailureDetail, ByHowTheReasonBegins) { EXPECT_EQ(failure_detail(GetParam().reason), GetParam().detail); }
INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureDetail,
    testing::Values(
        DetailCase{"Anchor", "anchor missing: Dose", "Couldn't find the Dose box in this chart. Nothing was typed."},
        DetailCase{"Front", "Another window stayed in front of the EMR; nothing was typed",
                   "Another window came in front of the EMR. Nothing was typed."},
        DetailCase{"Forbidden", "A forbidden control was asked for; the recipe was not saved",
                   "That step would have pressed Save or Send, so it stopped."},
        DetailCase{"WindowChanged", "The EMR window changed (another chart?); nothing more was typed",
                   "The EMR window changed, maybe to another chart. Nothing more was typed."},
        DetailCase{"ChartChanged", "The chart changed during the patient check",
                   "The chart changed while MIVO was checking the patient. Nothing was typed. Start again."},
        DetailCase{"Enter", "A recipe step would press Enter outside an open list",
                   "A saved step would press Enter in the chart, so it stopped. Nothing more was typed."},
        DetailCase{"Limit", "Stopped after 12 actions", "Stopped after 60 steps."},
        DetailCase{"NoRecipe", "No rx recipe for this EMR yet. Use Learn first.",
                   "No rx recipe for this EMR yet. Use Learn first."},
        DetailCase{"RecipeLoad", "Could not load the recipe: MIVO did not answer",
                   "Stopped: Could not load the recipe: MIVO did not answer"},
        DetailCase{"PatientCheck", "Could not check the patient: x", "Stopped: Could not check the patient: x"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(LastCard, EveryOutcome) {
  auto card = last_card(OutcomeDone{true, 7, std::nullopt}, "Rx");
  EXPECT_EQ(card.phase, "done");
  // The action count goes into the title, where it is called steps.
  EXPECT_EQ(card.title, "Rx done · 7 steps");
  EXPECT_EQ(card.detail, "The recipe was saved as a draft for this EMR. Review the chart before you save it.");
  // Without a saved draft, the sentence about the draft is left out and the reminder to review the
  // chart remains.
  EXPECT_EQ(last_card(OutcomeDone{false, 0, std::nullopt}, "Rx").detail, "Review the chart before you save it in the EMR.");
  card = last_card(OutcomeStopped{}, "Rx");
  // Joining the three texts with bars lets one comparison cover the whole card.
  EXPECT_EQ(card.phase + "|" + card.title + "|" + card.detail, "stopped|Rx stopped|Nothing more was typed. Check the chart.");
  card = last_card(OutcomeNotConfirmed{}, "Rx");
  EXPECT_EQ(card.phase + "|" + card.title + "|" + card.detail, "stopped|Rx cancelled|Not the right patient. Nothing was typed.");
  card = last_card(OutcomePrecondition{"Learn mode is not on for this account"}, "Rx");
  // A failed precondition has the phase "error", and its text reaches the card unchanged.
  EXPECT_EQ(card.phase + "|" + card.title + "|" + card.detail, "error|Rx stopped|Learn mode is not on for this account");
  card = last_card(OutcomeStop{"Wrong chart", "Open Ann's chart"}, "Rx");
  // This outcome brings its own title and detail, so the flow's name does not appear. Its phase is
  // "stop", a different word from the "stopped" of a halted or cancelled run.
  EXPECT_EQ(card.phase + "|" + card.title + "|" + card.detail, "stop|Wrong chart|Open Ann's chart");
}

}  // namespace
