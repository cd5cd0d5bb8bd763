/*
 * Tables of single lines and whole notes pin down which lines count as headings and how a note is
 * cut at them. The strict matcher turns a line into a canonical heading and the text after it, and
 * a looser one accepts other short labels. The splitter returns sections with heading, body and
 * full text, where the full text keeps the heading line as it was written. The last two tests
 * cover the plain text form of a note and the key made from a heading.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sections/sections.h"

using namespace mivo::sections;

struct HeadingCase {
  const char* line;
  const char* heading;  // nullptr: no canonical heading
  const char* inline_content;
};

TEST(MatchSectionHeading, ValueGuardsAndAliases) {
  // One letter before a number with at most a unit is refused as a measured value, while "P: 72
  // tablets" passes because its last word is no such unit. The guard does not cover the full word,
  // so "Plan: 72" is a heading. The degree literals are split before "C" because C is a hex digit
  // and would be read into the escape.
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
  // The colon counts towards the limit but not the result: 59 letters and a colon make 60
  // characters and pass.
  EXPECT_EQ(note_heading(std::string(59, 'x') + ":"), std::string(59, 'x'));
  // At 34 characters this line is short enough, so it is the seven words that rule it out.
  EXPECT_EQ(note_heading("one two three four five six seven:"), std::nullopt);
  EXPECT_FALSE(is_list_item("1."));
  EXPECT_FALSE(is_list_item("1.5 mg"));
  EXPECT_TRUE(is_list_item("  12) item"));
  EXPECT_FALSE(is_list_item("** bold"));
  EXPECT_FALSE(is_markdown_heading("####### x"));
  EXPECT_FALSE(is_markdown_heading("#x"));
}

struct SplitCase {
  const char* name;
  const char* note;
  std::vector<NoteSection> sections;  // heading, body, full
};

TEST(SplitNoteSections, EdgeCases) {
  // With fewer than two headings, as in the empty and the one-heading note, the whole text becomes
  // a single section named "Note". CRLF line ends come out as LF.
  const SplitCase cases[] = {
      {"empty note", "", {{"Note", "", ""}}},
      {"CRLF and LF line ends",
       "Subjective:\r\nfeels well\r\nObjective:\nBP 120/80",
       {{"Subjective", "feels well", "Subjective:\nfeels well"}, {"Objective", "BP 120/80", "Objective:\nBP 120/80"}}},
      {"SOAP letters with inline content",
       "S: feels well\nO: afebrile\nA: stable\nP: same meds",
       {{"Subjective", "feels well", "S: feels well"},
        {"Objective", "afebrile", "O: afebrile"},
        {"Assessment", "stable", "A: stable"},
        {"Plan", "same meds", "P: same meds"}}},
      {"text before the first heading joins the first section",
       "Visit note\nSubjective:\nok\nObjective:\nfine",
       {{"Subjective", "Visit note\nok", "Visit note\nSubjective:\nok"}, {"Objective", "fine", "Objective:\nfine"}}},
      {"one heading is one note", "Plan:\nrest", {{"Note", "Plan:\nrest", "Plan:\nrest"}}},
      {"the marks closing a bold heading are not body",
       "**Subjective:** feels well\n__Plan:__ follow up\n**Plan:**",
       {{"Subjective", "feels well", "**Subjective:** feels well"},
        {"Plan", "follow up", "__Plan:__ follow up"},
        {"Plan", "", "**Plan:**"}}},
      {"marks inside the content stay", "Subjective: **feels** well\nPlan: *rest*",
       {{"Subjective", "**feels** well", "Subjective: **feels** well"}, {"Plan", "*rest", "Plan: *rest*"}}},
      {"looser headings when no strict ones",
       "HPI:\ntext\nExam:\nmore",
       {{"HPI", "text", "HPI:\ntext"}, {"Exam", "more", "Exam:\nmore"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = split_note_sections(c.note);
    ASSERT_EQ(got.size(), c.sections.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].heading, c.sections[i].heading);
      EXPECT_EQ(got[i].body, c.sections[i].body);
      EXPECT_EQ(got[i].full, c.sections[i].full);
    }
  }
}

TEST(PlainNoteText, RewritesMarkdownHeadingsOnly) {
  // A heading line loses its marks and gains a colon if it has none, while the list item in the
  // last line keeps its bold marks.
  EXPECT_EQ(plain_note_text("## Assessment and Plan\n**Plan:** continue\n## 1. Diabetes\n- **Plan**"),
            "Assessment and Plan:\nPlan: continue\n1. Diabetes:\n- **Plan**");
}

TEST(SectionKey, CanonicalLabels) {
  // Text that matches no known label gives "other", but a known first word is enough for "Plan
  // note".
  const std::pair<const char*, const char*> cases[] = {
      {"Chief_Complaint", "chief-complaint"}, {"Physical Exam:", "physical-exam"}, {"Random words", "other"},
      {"History of Present Illness", "history-of-present-illness"}, {"Assessment & Plan:", "assessment-&-plan"},
      {"Plan note", "plan"}, {"follow-up", "follow-up"}, {"A", "a"}, {"S", "s"}};
  for (auto [in, out] : cases) EXPECT_EQ(section_key_of_heading(in), out) << in;
}
