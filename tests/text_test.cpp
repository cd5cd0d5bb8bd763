/*
 * Checks the Base64, UTF-8/UTF-16, trimming, splitting and URL helpers against literal inputs with
 * their exact results. Non-ASCII text is written as byte escapes, so the expected values don't
 * depend on how the compiler reads the source. Helpers that can refuse input return an empty
 * optional, and the tests look at both outcomes. URL parsing runs a table of cases through one
 * parameterised test, while the other tests hold their inputs inline. The tests share no state and
 * may run in any order.
 */
#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/url.h"

using namespace mivo::platform;

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (auto [plain, coded] : vectors) {
    EXPECT_EQ(base64_encode(plain), coded);
    EXPECT_EQ(base64_decode(coded).value(), plain);
  }
  // 1000 bytes are 333 groups of three plus one byte, so this also covers "==" padding after a
  // long run; 0xFE never occurs in UTF-8, so the input can't pass as text.
  std::string big(1000, '\xfe');
  EXPECT_EQ(base64_encode(big).find('\n'), std::string::npos);  // no line breaks
  EXPECT_EQ(base64_decode(base64_encode(big)).value(), big);
}

TEST(Base64, RejectsMalformed) {
  // In order: padding missing, padding too short, a lone digit with only six bits, a trailing
  // newline, a character of the URL-safe alphabet, padding in front, and data after padding.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm-v", "=Zm9", "Zg==Zg=="})
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

TEST(Utf, CountsAndConversions) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
  EXPECT_EQ(scalar_count(text), 4u);
  EXPECT_EQ(utf16_length(text), 5u);  // the emoji takes two units
  std::u16string units = utf8_to_utf16(text);
  EXPECT_EQ(units.size(), 5u);
  EXPECT_EQ(utf16_to_utf8(units).value(), text);
  // Cutting between the two halves of the emoji cannot be decoded.
  EXPECT_FALSE(utf16_to_utf8(units.substr(0, 4)).has_value());
  // The limit counts scalars, not bytes: 2 keeps three bytes here, and a limit above the four
  // scalars returns the whole text.
  EXPECT_EQ(utf8_prefix(text, 2), "a\xc3\xa9");
  EXPECT_EQ(utf8_prefix(text, 10), text);
}

TEST(Utf, NulBytesAreValidUtf8) {
  // The explicit length matters: built from the bare literal, the string would end at the NUL and
  // the bytes after it would go untested.
  EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
  EXPECT_FALSE(is_valid_utf8(std::string("a\0\xff", 3)));
  EXPECT_EQ(utf8_to_utf16(std::string("a\0b", 3)).size(), 3u);
}

TEST(Text, TrimAndCase) {
  EXPECT_EQ(trim_unicode("\xc2\xa0\t note \xe2\x80\x83\n"), "note");  // NBSP and EM SPACE count
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_TRUE(ascii_iequals("MIVO-desktop", "mivo-DESKTOP"));
  // É and é differ only by 0x20 in their last byte, just as ASCII letters do, so folding by that
  // bit alone would wrongly match them.
  EXPECT_FALSE(ascii_iequals("\xc3\x89", "\xc3\xa9"));  // only ASCII folds
}

TEST(Text, SplitKeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  // n separators give n + 1 pieces, so empty text yields one empty piece rather than no pieces.
  EXPECT_EQ(split("", '/'), V{""});
  EXPECT_EQ(split("a", '/'), V{"a"});
  EXPECT_EQ(split("a//b/", '/'), (V{"a", "", "b", ""}));
  EXPECT_EQ(split("/", '/'), (V{"", ""}));
  EXPECT_EQ(split(std::string_view("a\0b", 3), '\0'), (V{"a", "b"}));
}

struct UrlCase {
  // Becomes the suffix of the generated test name, so it must be unique and use only letters,
  // digits and underscores.
  const char* name;
  const char* text;
  const char* scheme;
  const char* host;  // "" for none
  int port;          // -1 for none
  const char* path;
  const char* query;  // nullptr for none
};

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, Parts) {
  const auto& c = GetParam();
  auto u = parse_url(c.text);
  ASSERT_TRUE(u) << c.text;
  EXPECT_EQ(u->scheme, c.scheme);
  EXPECT_EQ(u->host.value_or(""), c.host);
  EXPECT_EQ(u->port ? *u->port : -1, c.port);
  EXPECT_EQ(u->path, c.path);
  if (c.query)
    EXPECT_EQ(u->query.value_or("<none>"), c.query);
  else
    EXPECT_FALSE(u->query.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    ::testing::Values(
        UrlCase{"https_host_lower_cased", "HTTPS://App.MIVO.Example/visits/7?x=1#top", "https", "app.mivo.example", -1,
                "/visits/7", "x=1"},
        UrlCase{"explicit_port", "https://app.mivo.example:8443/", "https", "app.mivo.example", 8443, "/", nullptr},
        UrlCase{"user_info", "https://eve@app.mivo.example/", "https", "app.mivo.example", -1, "/", nullptr},
        UrlCase{"non_special_scheme", "mivo:auth?code=1&state=2", "mivo", "", -1, "auth", "code=1&state=2"},
        UrlCase{"deep_link_with_host", "mivo://auth?code=a%20b", "mivo", "auth", -1, "", "code=a%20b"},
        UrlCase{"local_page", "mivo-app://localhost/status.html?env=staging", "mivo-app", "localhost", -1,
                "/status.html", "env=staging"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Url, UserInfoAndOrigin) {
  auto u = parse_url("https://eve:pw@app.mivo.example:444/x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->user.value_or(""), "eve:pw");
  EXPECT_EQ(u->origin(), "https://app.mivo.example:444");
  EXPECT_EQ(parse_url("https://a.example/")->port_or_default(), 443);
  EXPECT_FALSE(parse_url("not a url").has_value());
  EXPECT_FALSE(parse_url("").has_value());
}

TEST(Url, FormEncoding) {
  // Six pieces lie between the separators, but the empty one in "&&" is dropped, which leaves five
  // pairs.
  auto pairs = parse_form_query("code=a+b%2Bc&state=%E2%82%AC&empty=&flag&&bad=%zz");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"code", "a b+c"}));
  EXPECT_EQ(pairs[1].second, "\xe2\x82\xac");
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"empty", ""}));
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_EQ(pairs[4].second, "%zz");  // a malformed escape stays as written
  EXPECT_EQ(form_encode({{"code", "a b+c&d"}, {"state", "\xe2\x82\xac"}}), "code=a+b%2Bc%26d&state=%E2%82%AC");
  EXPECT_EQ(query_value("a=1&b=2&a=3", "a"), "1");
  EXPECT_EQ(query_value("a=1", "z"), std::nullopt);
  // Used directly, the decoder refuses a cut-off escape, whereas parse_form_query keeps the raw
  // text.
  EXPECT_EQ(percent_decode("%4"), std::nullopt);
}
