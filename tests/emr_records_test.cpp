// The locate and verify answers read strictly, and the request bodies written as
// the service takes them.
#include <gtest/gtest.h>

#include "emr/records.h"

namespace {

using namespace mivo::emr;
using mivo::platform::Json;

// A full target plus "extra", which the record has no place for: such members are passed over, as
// is "match" in locate_text.
const char* const kTarget =
    R"({"key":"plan","action":"paste","reason":null,"fieldLabel":"Plan","kind":"multi_line",)"
    R"("box":{"x":10,"y":20,"width":300,"height":40},"click":{"x":15.5,"y":30},"hasExistingText":false,)"
    R"("confidence":0.91,"extra":{"any":[1,2]}})";

// The parameters are JSON text, spliced in unescaped. The tail goes in right before the closing
// brace, so it must be empty or start with a comma; targets must be a whole array.
std::string locate_text(const std::string& patient, const std::string& tail = R"(,"durationMs":1200)",
                        const std::string& targets = std::string("[") + kTarget + "]") {
  return R"({"decision":"proceed","stops":[],"match":{"x":1},"patient":)" + patient +
         R"(,"layout":"separate_fields","targets":)" + targets + tail + "}";
}

TEST(LocateAnswer, AWholeAnswerReads) {
  auto r = read_locate_result_text(locate_text(R"({"name":"A B","dateOfBirth":null,"confidence":1})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->decision, "proceed");
  EXPECT_EQ(r->duration_ms, 1200u);
  EXPECT_EQ(r->patient.name, "A B");
  EXPECT_FALSE(r->patient.dateOfBirth);
  ASSERT_EQ(r->targets.size(), 1u);
  const Target& t = r->targets[0];
  EXPECT_EQ(t.field_label, "Plan");
  ASSERT_TRUE(t.box);
  EXPECT_DOUBLE_EQ(t.box->width, 300);
  ASSERT_TRUE(t.click);
  EXPECT_DOUBLE_EQ(t.click->x, 15.5);
  EXPECT_FALSE(t.reason);
}

struct TextCase {
  // Becomes part of the test's name, so it must be unique within the suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::string text;
  bool reads;
};

class LocateReader : public testing::TestWithParam<TextCase> {};

TEST_P(LocateReader, AcceptsOrRejectsTheWhole) {
  EXPECT_EQ(read_locate_result_text(GetParam().text).has_value(), GetParam().reads) << GetParam().text;
}

// The least that a patient needs: the confidence. kBareTarget below is the sparse counterpart for
// a target, with null box and reason, no click and no label.
const std::string kPatient = R"({"confidence":0.4})";
const std::string kBareTarget =
    R"({"key":"a","action":"copy","kind":"not_text","box":null,"reason":null,"hasExistingText":true,"confidence":0})";

// durationMs may be missing or null, but when given it must be a whole number and not negative. A
// member named twice is refused even when both values agree; the top-level case drops the opening
// brace with substr(1) and puts another "decision" in front. A box may be an object or an array of
// exactly four numbers. Flags must be true or false, so 1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateReader,
    testing::Values(
        TextCase{"no_duration_reads_zero", locate_text(kPatient, ""), true},
        TextCase{"fractional_duration", locate_text(kPatient, R"(,"durationMs":12.5)"), false},
        TextCase{"negative_duration", locate_text(kPatient, R"(,"durationMs":-1)"), false},
        TextCase{"null_duration_is_none", locate_text(kPatient, R"(,"durationMs":null)"), true},
        TextCase{"patient_null", locate_text("null"), false},
        TextCase{"patient_without_confidence", locate_text(R"({"name":"A"})"), false},
        TextCase{"patient_name_a_number", locate_text(R"({"name":5,"confidence":1})"), false},
        TextCase{"duplicate_member", locate_text(R"({"confidence":1,"confidence":1})"), false},
        TextCase{"duplicate_top_member", R"({"decision":"stop",)" + locate_text(kPatient).substr(1), false},
        TextCase{"empty_members_of_a_target", locate_text(kPatient, "", "[" + kBareTarget + "]"), true},
        TextCase{"target_without_confidence",
                 locate_text(kPatient, "", R"([{"key":"a","action":"copy","kind":"x","hasExistingText":true}])"),
                 false},
        TextCase{"box_as_array", locate_text(kPatient, "", R"([{"key":"a","action":"paste","kind":"single_line",)"
                                                               R"("box":[10,20,300,40],"click":[1,2],)"
                                                               R"("hasExistingText":false,"confidence":1}])"),
                 true},
        TextCase{"box_array_too_short", locate_text(kPatient, "", R"([{"key":"a","action":"paste","kind":"x",)"
                                                                     R"("box":[10,20,300],)"
                                                                     R"("hasExistingText":false,"confidence":1}])"),
                 false},
        TextCase{"box_array_too_long", locate_text(kPatient, "", R"([{"key":"a","action":"paste","kind":"x",)"
                                                                    R"("box":[1,2,3,4,5],)"
                                                                    R"("hasExistingText":false,"confidence":1}])"),
                 false},
        TextCase{"stops_not_strings", R"({"decision":"stop","stops":[1],"patient":{"confidence":1},)"
                                      R"("layout":"x","targets":[]})",
                 false},
        TextCase{"decision_missing", R"({"stops":[],"patient":{"confidence":1},"layout":"x","targets":[]})", false},
        TextCase{"flag_given_as_number", locate_text(kPatient, "", R"([{"key":"a","action":"copy","kind":"x",)"
                                                                      R"("hasExistingText":1,"confidence":1}])"),
                 false},
        TextCase{"a_plain_text", R"("proceed")", false}, TextCase{"null", "null", false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(LocateAnswer, ABoxArrayReadsInItsOrder) {
  // The four numbers have no names to go by, so the order is fixed: x, y, width, height.
  auto b = read_box(Json::parse("[10, 20, 300, 40]"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->x, 10);
  EXPECT_EQ(b->y, 20);
  EXPECT_EQ(b->width, 300);
  EXPECT_EQ(b->height, 40);
}

// partial and partlyVisible may be left out and then read as false; a null partlyVisible is
// accepted too, and so is a missing confidence. A null landed, a null list or a bare array in
// place of the object rejects the whole answer.
TEST(VerifyAnswer, OptionalFlagsDefaultAndNullFlagsFail) {
  auto ok = read_verify_result(Json::parse(
      R"({"results":[{"key":"plan","landed":false,"confidence":0.3},{"key":"a","landed":true,"partial":true,"partlyVisible":null}],"durationMs":4})"));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_FALSE((*ok)[0].partial);
  EXPECT_FALSE((*ok)[0].partly_visible);
  EXPECT_TRUE((*ok)[1].partial);
  EXPECT_FALSE(read_verify_result(Json::parse(R"({"results":[{"key":"plan","landed":null}]})")));
  EXPECT_FALSE(read_verify_result(Json::parse(R"({"results":null})")));
  EXPECT_FALSE(read_verify_result(Json::parse(R"([])")));
}

TEST(ValueReaders, IntegersAndNumbers) {
  // The type written in the JSON decides: 1.0 is a floating number and "1" a string, so neither is
  // taken for an integer, while -3 is good as a double. UINT64_MAX shows that the value doesn't
  // pass through a double, which can't hold it exactly.
  EXPECT_EQ(*u64_from_json(Json::parse("18446744073709551615")), UINT64_MAX);
  EXPECT_FALSE(u64_from_json(Json::parse("-1")));
  EXPECT_FALSE(u64_from_json(Json::parse("1.0")));
  EXPECT_FALSE(u64_from_json(Json::parse("\"1\"")));
  EXPECT_EQ(*f64_from_json(Json::parse("-3")), -3.0);
  EXPECT_FALSE(f64_from_json(Json::parse("true")));
}

struct MultiCase {
  const char* name;
  std::string body;
  bool multi;
};

class MultiLine : public testing::TestWithParam<MultiCase> {};

// With true the heading is stripped and the body alone decides; each case is then run again with
// the heading kept.
TEST_P(MultiLine, FromTheTextThatIsPasted) {
  SendSection s{"plan", "Plan", GetParam().body, "Plan\n" + GetParam().body};
  EXPECT_EQ(section_is_multi_line(s, true), GetParam().multi);
  EXPECT_TRUE(section_is_multi_line(s, false));  // the heading line makes two lines
}

// Two ways lead to multi-line: a line break inside the trimmed text, or more than 120 characters.
// Characters are counted, not bytes: 60 x and 60 é are 120 characters but 180 bytes in UTF-8, and
// still one line.
INSTANTIATE_TEST_SUITE_P(Cases, MultiLine,
                         testing::Values(MultiCase{"120_chars_one_line", std::string(120, 'a'), false},
                                         MultiCase{"121_chars", std::string(121, 'a'), true},
                                         MultiCase{"two_short_lines", "a\nb", true},
                                         MultiCase{"trailing_break_trimmed", "short\n", false},
                                         MultiCase{"120_letters_not_bytes", std::string(60, 'x') + [] {
                                           // Built by appending, because the fill constructor
                                           // takes a single char and é is two bytes in UTF-8.
                                           std::string s;
                                           for (int i = 0; i < 60; ++i) s += "é";
                                           return s;
                                         }(), false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Bodies, SectionsAndPatientAsTheServiceReadsThem) {
  std::vector<SendSection> sections = {{"plan", "Plan", "Rest.", "Plan\nRest."}};
  Json j = locate_sections_json(sections, true);
  EXPECT_EQ(j.dump(), R"([{"key":"plan","label":"Plan","multiLine":false}])");
  // Missing details are written as null and not left out, and the members come out in alphabetical
  // order, so the strings here must list them that way.
  EXPECT_EQ(serialize_patient({"Ada Moss", std::nullopt, std::nullopt}).dump(),
            R"({"dateOfBirth":null,"healthCard":null,"name":"Ada Moss"})");
  EXPECT_EQ(serialize_patient({"Ada Moss", "12 Mar 1980", "123"}).dump(),
            R"({"dateOfBirth":"1980-03-12","healthCard":"123","name":"Ada Moss"})");
}

struct DateCase {
  const char* name;
  const char* text;
  std::optional<std::string> want;
};

class BirthDate : public testing::TestWithParam<DateCase> {};

TEST_P(BirthDate, WrittenAsYearMonthDayOrNotAtAll) { EXPECT_EQ(iso_birth_date(GetParam().text), GetParam().want); }

// Two numbers before the year are taken when one of them can't be a month: 25/12 and 12/25 both
// give 25 December, while 03/04 could be 3 April or 4 March and gives nothing. With the year first
// the month follows, so 1980/3/2 is 2 March, padded with zeros. A time after the date is cut off.
// The day must exist: 29 February is accepted for 1980, a leap year, and refused for 1981.
INSTANTIATE_TEST_SUITE_P(Cases, BirthDate,
                         testing::Values(DateCase{"iso", "1980-03-12", "1980-03-12"},
                                         DateCase{"iso_with_time", "1980-03-12T00:00:00Z", "1980-03-12"},
                                         DateCase{"slashes_year_first", "1980/3/2", "1980-03-02"},
                                         DateCase{"named_month_day_first", "12 Mar 1980", "1980-03-12"},
                                         DateCase{"named_month_first", "March 12, 1980", "1980-03-12"},
                                         DateCase{"day_first_unambiguous", "25/12/1980", "1980-12-25"},
                                         DateCase{"month_first_unambiguous", "12/25/1980", "1980-12-25"},
                                         DateCase{"ambiguous_numbers", "03/04/1980", std::nullopt},
                                         DateCase{"not_a_day", "1981-02-29", std::nullopt},
                                         DateCase{"leap_day", "1980-02-29", "1980-02-29"},
                                         DateCase{"words", "unknown", std::nullopt},
                                         DateCase{"empty", "", std::nullopt}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
