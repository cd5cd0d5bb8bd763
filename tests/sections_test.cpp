#include <gtest/gtest.h>

#include "sections/sections.h"

using namespace mivo::sections;

struct HeadingCase {
  const char* line;
  const char* heading;  // nullptr: no canonical heading
  const char* inline_content;
};

TEST(MatchSectionHeading, ValueGuardsAndAliases) {
  const HeadingCase cases[] = {
      {"P: 72", nullptr, ""},
      {"P: 72 BPM", nullptr, ""},
      {"P: ~80%", nullptr, ""},
      {"O: 37.5\xc2\xb0" "C", nullptr, ""},
      {"O: 37.5 \xc2\xb0" "C", nullptr, ""},
      {"O: 98.6 F", nullptr, ""},
      {"A: 120/80", nullptr, ""},
      {"O: 37 \xc2\xb0", nullptr, ""},
      {"A/P", nullptr, ""},
      {"P: 72 tablets", "Plan", "72 tablets"},
      {"A: > 7.5 mmol", "Assessment", "> 7.5 mmol"},
      {"Plan: 72", "Plan", "72"},
      {"Plan: start metformin", "Plan", "start metformin"},
      {"S:", "Subjective", ""},
      {"## \xc3\x89valuation et plan", "Assessment and Plan", ""},
      {"E\xcc\x81valuation et plan:", "Assessment and Plan", ""},  // combining accent
      {"* Plan: continue", "Plan", "continue"},
      {"**Plan:** follow up", "Plan", "** follow up"},
      {"Plan", "Plan", ""},
      {"Assessment   &   Plan", "Assessment and Plan", ""},
  };
  for (const auto& c : cases) {
    auto m = match_section_heading(c.line);
    if (!c.heading) {
      EXPECT_FALSE(m.has_value()) << c.line;
    } else {
      ASSERT_TRUE(m.has_value()) << c.line;
      EXPECT_EQ(m->first, c.heading) << c.line;
      EXPECT_EQ(m->second, c.inline_content) << c.line;
    }
  }
}

TEST(NoteHeading, LooserPass) {
  EXPECT_EQ(note_heading("## Plan"), "Plan");
  EXPECT_EQ(note_heading("**Plan**"), "Plan");
  EXPECT_EQ(note_heading("Plan"), std::nullopt);  // strict pass only
  EXPECT_EQ(note_heading("HPI:"), "HPI");
  EXPECT_EQ(note_heading("- Plan: follow up"), std::nullopt);
  EXPECT_EQ(note_heading(std::string(60, 'x') + ":"), std::nullopt);  // 61 characters
  EXPECT_EQ(note_heading(std::string(59, 'x') + ":"), std::string(59, 'x'));
  EXPECT_EQ(note_heading("one two three four five six seven:"), std::nullopt);
  EXPECT_FALSE(is_list_item("1."));
  EXPECT_FALSE(is_list_item("1.5 mg"));
  EXPECT_TRUE(is_list_item("  12) item"));
  EXPECT_FALSE(is_list_item("** bold"));
  EXPECT_FALSE(is_markdown_heading("####### x"));
  EXPECT_FALSE(is_markdown_heading("#x"));
}

TEST(SplitNoteSections, EdgeCases) {
  auto empty = split_note_sections("");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].heading, "Note");
  EXPECT_EQ(empty[0].body, "");

  auto two = split_note_sections("Subjective:\r\nfeels well\r\nObjective:\nBP 120/80");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].heading, "Subjective");
  EXPECT_EQ(two[0].body, "feels well");
  EXPECT_EQ(two[0].full, "Subjective:\nfeels well");
  EXPECT_EQ(two[1].body, "BP 120/80");

  auto soap = split_note_sections("S: feels well\nO: afebrile\nA: stable\nP: same meds");
  ASSERT_EQ(soap.size(), 4u);
  EXPECT_EQ(soap[3].heading, "Plan");
  EXPECT_EQ(soap[3].body, "same meds");

  auto pre = split_note_sections("Visit note\nSubjective:\nok\nObjective:\nfine");
  ASSERT_EQ(pre.size(), 2u);
  EXPECT_EQ(pre[0].full, "Visit note\nSubjective:\nok");
  EXPECT_EQ(pre[0].body, "Visit note\nok");

  auto one = split_note_sections("Plan:\nrest");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].heading, "Note");
  EXPECT_EQ(one[0].full, "Plan:\nrest");

  auto loose = split_note_sections("HPI:\ntext\nExam:\nmore");
  ASSERT_EQ(loose.size(), 2u);
  EXPECT_EQ(loose[0].heading, "HPI");
  EXPECT_EQ(loose[1].heading, "Exam");
  EXPECT_EQ(loose[1].body, "more");
}

TEST(PlainNoteText, RewritesMarkdownHeadingsOnly) {
  EXPECT_EQ(plain_note_text("## Assessment and Plan\n**Plan:** continue\n## 1. Diabetes\n- **Plan**"),
            "Assessment and Plan:\nPlan: continue\n1. Diabetes:\n- **Plan**");
}

TEST(SectionKey, CanonicalLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"Chief_Complaint", "chief-complaint"}, {"Physical Exam:", "physical-exam"}, {"Random words", "other"},
      {"History of Present Illness", "history-of-present-illness"}, {"Assessment & Plan:", "assessment-&-plan"},
      {"Plan note", "plan"}, {"follow-up", "follow-up"}, {"A", "a"}, {"S", "s"}};
  for (auto [in, out] : cases) EXPECT_EQ(section_key_of_heading(in), out) << in;
}
