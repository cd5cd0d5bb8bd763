/*
 * Checks JSON handling in three steps: strict parsing of text, typed reading of members, and
 * writing values back. A table of small texts drives the accept-or-reject test, and the others
 * pass one parsed value to several FieldReader objects. The reads themselves return values, so a
 * mismatch is looked for through ok() afterwards. Written text is compared byte for byte, so
 * member order counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json.h"

using namespace mivo::platform;

struct StrictCase {
  // Becomes the end of the gtest name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  const char* text;
  bool ok;
};

class StrictParse : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictParse, AcceptsOrRejects) {
  auto r = parse_strict(GetParam().text);
  EXPECT_EQ(r.has_value(), GetParam().ok) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrictParse,
    ::testing::Values(StrictCase{"plain_object", R"({"a":1,"b":[1,2]})", true},
                      StrictCase{"duplicate_top_member", R"({"a":1,"a":2})", false},
                      StrictCase{"duplicate_nested_member", R"({"x":{"k":1,"k":1}})", false},
                      StrictCase{"same_name_in_sibling_objects", R"([{"k":1},{"k":2}])", true},
                      StrictCase{"same_name_parent_and_child", R"({"k":{"k":1}})", true},
                      StrictCase{"trailing_comma", R"({"a":1,})", false},
                      StrictCase{"comment", "{\"a\":1 /* c */}", false},
                      StrictCase{"trailing_garbage", R"({"a":1} x)", false},
                      StrictCase{"empty_text", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrictParse, KeepsIntegerKindsOverFull64BitRanges) {
  // u and i sit on the limits, 2^64 - 1 and -2^63, and big is u plus one.
  auto r = parse_strict(R"({"u":18446744073709551615,"i":-9223372036854775808,"f":1.0,"big":18446744073709551616})");
  ASSERT_TRUE(r);
  FieldReader f(*r);
  EXPECT_EQ(f.uint64("u"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(f.int64("i"), std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(f.ok());
  // 1.0 is written as a float: not an integer member.
  FieldReader g(*r);
  g.uint64("f");
  EXPECT_FALSE(g.ok());
  // Past the unsigned range the text is a float, so an integer read fails.
  FieldReader h(*r);
  h.uint64("big");
  EXPECT_FALSE(h.ok());
}

TEST(FieldReader, RecordRules) {
  auto r = parse_strict(R"({"name":"x","n":null,"flag":true,"neg":-1,"extra":{"deep":1}})");
  ASSERT_TRUE(r);
  FieldReader f(*r);
  EXPECT_EQ(f.text("name"), "x");
  EXPECT_EQ(f.opt_text("n"), std::nullopt);        // null reads as none
  EXPECT_EQ(f.opt_text("missing"), std::nullopt);  // absent reads as none
  EXPECT_EQ(f.opt_flag("flag"), true);
  EXPECT_TRUE(f.ok());  // "extra" is skipped
  f.opt_uint64("neg");  // negative into unsigned
  EXPECT_FALSE(f.ok());

  // f already reports false, so each further failing read gets a new reader; otherwise ok() would
  // say nothing about it.
  FieldReader wrong_type(*r);
  wrong_type.opt_text("flag");
  EXPECT_FALSE(wrong_type.ok());

  FieldReader required_missing(*r);
  required_missing.text("nope");
  EXPECT_FALSE(required_missing.ok());

  Json not_object = Json::array();
  EXPECT_FALSE(FieldReader(not_object).ok());
}

TEST(JsonWriters, SortedOrderedAndNonFinite) {
  Json body;
  // Put in out of order so that the sorting shows. The first bytes 0x41, 0x61, 0x7a and 0xc3 rise
  // only when compared as unsigned.
  body["zeta"] = 1;
  body["Alpha"] = 2;
  body["alpha"] = finite_or_null(std::nan(""));
  body["\xc3\xa9"] = finite_or_null(std::numeric_limits<double>::infinity());
  // Ascending byte order: upper case before lower case, UTF-8 lead bytes last.
  EXPECT_EQ(to_text(body), "{\"Alpha\":2,\"alpha\":null,\"zeta\":1,\"\xc3\xa9\":null}");

  OrderedJson state;
  state["zeta"] = 1;
  // Stored without finite_or_null, and still written as null.
  state["alpha"] = std::nan("");
  EXPECT_EQ(to_text(state), R"({"zeta":1,"alpha":null})");

  // Invalid UTF-8 never throws.
  Json bad = std::string("a\xff");
  EXPECT_NO_THROW(to_text(bad));
}
