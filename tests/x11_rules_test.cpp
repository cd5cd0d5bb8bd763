// The X11 desktop's server-free rules: pasteboard types and CLIPBOARD targets,
// accelerator texts, Command chords on a Linux keyboard, and text offsets.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/x11_rules.h"

using namespace mivo::platform;
using namespace mivo::platform::x11_rules;

namespace {

struct TargetsCase {
  const char* name;
  PasteboardItem item;
  std::vector<Target> targets;
};

class TargetsForItem : public testing::TestWithParam<TargetsCase> {};

TEST_P(TargetsForItem, OffersTheExpectedTargets) {
  EXPECT_EQ(targets_for_item(GetParam().item), GetParam().targets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetsForItem,
    testing::Values(
        TargetsCase{"text_under_every_utf8_target",
                    {{kPasteboardText, "Plan: rest"}},
                    {{"UTF8_STRING", "Plan: rest"}, {"text/plain;charset=utf-8", "Plan: rest"}, {"text/plain", "Plan: rest"}}},
        TargetsCase{"concealed_marker_becomes_the_password_manager_hint",
                    {{kPasteboardText, "x"}, {kPasteboardConcealed, ""}},
                    {{"UTF8_STRING", "x"}, {"text/plain;charset=utf-8", "x"}, {"text/plain", "x"},
                     {"x-kde-passwordManagerHint", "secret"}}},
        TargetsCase{"html_note", {{kPasteboardHtml, "<b>x</b>"}}, {{"text/html", "<b>x</b>"}}},
        TargetsCase{"a_type_without_data_is_not_offered", {{"public.png", std::nullopt}}, {}},
        TargetsCase{"a_named_target_wins_over_the_derived_one",
                    {{kPasteboardText, "new"}, {"text/plain", "old bytes"}},
                    {{"text/plain", "old bytes"}, {"UTF8_STRING", "new"}, {"text/plain;charset=utf-8", "new"}}},
        TargetsCase{"unknown_types_pass_through_as_targets",
                    {{"application/x-emr-row", "\x01\x02"}, {"public.png", "PNG"}},
                    {{"application/x-emr-row", "\x01\x02"}, {"image/png", "PNG"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemForTargets, AnotherOwnersTargetsComeBackUnderTheirOwnNamesAndBytes) {
  // What a GTK text copy with an image offers, each target with its own bytes.
  std::vector<Target> offered = {{"UTF8_STRING", "caf\xc3\xa9"},
                                 {"STRING", "caf\xe9"},
                                 {"text/plain;charset=utf-8", "caf\xc3\xa9"},
                                 {"text/plain", "cafe"},
                                 {"image/png", std::string("\x89PNG\0", 5)},
                                 {"x-kde-passwordManagerHint", "secret"}};
  PasteboardItem item = item_for_targets(offered);
  PasteboardItem want = {{kPasteboardText, "caf\xc3\xa9"},
                         {"STRING", "caf\xe9"},
                         {"text/plain;charset=utf-8", "caf\xc3\xa9"},
                         {"text/plain", "cafe"},
                         {"public.png", std::string("\x89PNG\0", 5)},
                         {kPasteboardConcealed, ""}};
  ASSERT_EQ(item.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(item[i].type, want[i].type);
    EXPECT_EQ(item[i].data, want[i].data) << want[i].type;
  }
  auto back = targets_for_item(item);
  std::sort(back.begin(), back.end());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(back, offered) << "a restore offers exactly what was saved";
}

TEST(ItemForTargets, EdgeCases) {
  // A hint with another value is somebody else's data, kept as it is.
  auto other = item_for_targets({{"x-kde-passwordManagerHint", "public"}});
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].type, "x-kde-passwordManagerHint");
  // The charset-named text alone still reads as the text type.
  auto only = item_for_targets({{"text/plain;charset=utf-8", "x"}});
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].type, kPasteboardText);
  EXPECT_TRUE(item_for_targets({}).empty());
}

TEST(MetaTargets, DescribeTheSelectionRatherThanHoldData) {
  for (const char* t : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "TEXT", "COMPOUND_TEXT"})
    EXPECT_TRUE(is_meta_target(t)) << t;
  for (const char* t : {"UTF8_STRING", "STRING", "text/plain", "text/html", "image/png"})
    EXPECT_FALSE(is_meta_target(t)) << t;
}

struct AccelCase {
  const char* name;
  const char* text;
  unsigned modifiers;
  unsigned long keysym;
  const char* error;  // a part of the error text, or null for success
};

class ParseAccelerator : public testing::TestWithParam<AccelCase> {};

TEST_P(ParseAccelerator, ParsesOrRefuses) {
  auto& c = GetParam();
  auto r = parse_accelerator(c.text);
  if (c.error) {
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  } else {
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->modifiers, c.modifiers);
    EXPECT_EQ(r->keysym, c.keysym);
  }
}

using namespace mods;
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAccelerator,
    testing::Values(
        AccelCase{"default_paste", "Control+Alt+V", kControl | kAlt, XK_v, nullptr},
        AccelCase{"aliases_and_case", "ctrl+OPTION+shift+r", kControl | kAlt | kShift, XK_r, nullptr},
        AccelCase{"command_is_super", "Cmd+Space", kSuper, XK_space, nullptr},
        AccelCase{"command_or_control_is_control", "CommandOrControl+F12", kControl, XK_F12, nullptr},
        AccelCase{"key_and_digit_codes", "Super+KeyA", kSuper, XK_a, nullptr},
        AccelCase{"digit_code", "Alt+Digit1", kAlt, XK_1, nullptr},
        AccelCase{"f24", "F24", 0, XK_F24, nullptr},
        AccelCase{"arrow", "Control+ArrowUp", kControl, XK_Up, nullptr},
        AccelCase{"plus_sign", "Control++", kControl, XK_plus, nullptr},
        AccelCase{"blank_around_parts", " Control + Alt + E ", kControl | kAlt, XK_e, nullptr},
        AccelCase{"empty", "", 0, 0, "empty hotkey"},
        AccelCase{"modifiers_only", "Control+Alt", 0, 0, "no key in hotkey \"Control+Alt\""},
        AccelCase{"unknown_key", "Control+Foo", 0, 0, "unknown key \"Foo\""},
        AccelCase{"f25", "F25", 0, 0, "unknown key \"F25\""},
        AccelCase{"two_keys", "A+B", 0, 0, "more than one key"},
        AccelCase{"modifier_after_key", "V+Control", 0, 0, "after the key"},
        AccelCase{"empty_part", "Control++Alt", 0, 0, "empty part"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChordCase {
  const char* name;
  std::vector<KeyStep> in;
  std::vector<KeyStep> out;
};

constexpr uint16_t kHome = 0x73, kEnd = 0x77, kCmd = keycode::kCommand, kCtl = keycode::kControl;

class Chords : public testing::TestWithParam<ChordCase> {};

TEST_P(Chords, BecomeTheLinuxCounterparts) {
  ChordMapper m;
  std::vector<KeyStep> got;
  for (auto& s : GetParam().in)
    for (auto& o : m.key(s.key, s.down)) got.push_back(o);
  EXPECT_EQ(got, GetParam().out);
  EXPECT_TRUE(m.held().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Chords,
    testing::Values(
        ChordCase{"command_v_is_control_v",
                  {{kCmd, true}, {keycode::kV, true}, {keycode::kV, false}, {kCmd, false}},
                  {{kCtl, true}, {keycode::kV, true}, {keycode::kV, false}, {kCtl, false}}},
        ChordCase{"command_up_is_control_home",
                  {{kCmd, true}, {keycode::kUp, true}, {keycode::kUp, false}, {kCmd, false}},
                  {{kCtl, true}, {kHome, true}, {kHome, false}, {kCtl, false}}},
        ChordCase{"command_down_is_control_end",
                  {{kCmd, true}, {keycode::kDown, true}, {keycode::kDown, false}, {kCmd, false}},
                  {{kCtl, true}, {kEnd, true}, {kEnd, false}, {kCtl, false}}},
        ChordCase{"command_right_is_end",
                  {{kCmd, true}, {keycode::kRight, true}, {keycode::kRight, false}, {kCmd, false}},
                  {{kEnd, true}, {kEnd, false}}},
        ChordCase{"right_command_z_is_control_z",
                  {{keycode::kRightCommand, true}, {keycode::kZ, true}, {keycode::kZ, false},
                   {keycode::kRightCommand, false}},
                  {{kCtl, true}, {keycode::kZ, true}, {keycode::kZ, false}, {kCtl, false}}},
        ChordCase{"command_alone_posts_nothing", {{kCmd, true}, {kCmd, false}}, {}},
        ChordCase{"other_keys_pass_through",
                  {{keycode::kShift, true}, {keycode::kTab, true}, {keycode::kTab, false}, {keycode::kShift, false}},
                  {{keycode::kShift, true}, {keycode::kTab, true}, {keycode::kTab, false}, {keycode::kShift, false}}},
        ChordCase{"release_of_a_key_never_pressed_posts_nothing", {{keycode::kV, false}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Chords, ReleaseAllLetsGoOfWhatIsStillDownInReverseOrder) {
  ChordMapper m;
  m.key(kCmd, true);
  m.key(keycode::kV, true);  // the session closes before V and Command go up
  EXPECT_EQ(m.release_all(), (std::vector<KeyStep>{{keycode::kV, false}, {kCtl, false}}));
  EXPECT_TRUE(m.held().empty());
  // A later chord starts clean: no Command is remembered.
  EXPECT_EQ(m.key(keycode::kV, true), (std::vector<KeyStep>{{keycode::kV, true}}));
}

struct OffsetCase {
  const char* name;
  const char* text;
  int64_t chars;
  std::optional<int64_t> units;
};

TEST(Offsets, CharactersToUtf16Units) {
  const OffsetCase cases[] = {
      {"ascii", "hello", 3, 3},
      {"after_an_emoji", "a\xf0\x9f\x98\x80" "b", 2, 3},
      {"whole_text", "a\xf0\x9f\x98\x80" "b", 3, 4},
      {"accented_letters_are_one_unit", "caf\xc3\xa9!", 4, 4},
      {"past_the_end", "ab", 3, std::nullopt},
      {"negative", "ab", -1, std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(utf16_units_before(c.text, c.chars), c.units) << c.name;
}

TEST(Offsets, Utf16UnitsToCharacters) {
  const OffsetCase cases[] = {
      // here chars holds the units asked, units the characters expected
      {"before_the_emoji", "a\xf0\x9f\x98\x80" "b", 1, 1},
      {"after_the_emoji", "a\xf0\x9f\x98\x80" "b", 3, 2},
      {"inside_the_emoji", "a\xf0\x9f\x98\x80" "b", 2, std::nullopt},
      {"end", "a\xf0\x9f\x98\x80" "b", 4, 3},
      {"past_the_end", "a\xf0\x9f\x98\x80" "b", 5, std::nullopt},
      {"empty_text_start", "", 0, 0},
  };
  for (auto& c : cases) EXPECT_EQ(chars_before(c.text, c.chars), c.units) << c.name;
}

TEST(StatusArea, ShowsTheTitleOnlyOnAStatusNotifierHostThatDrawsIt) {
  struct Case {
    const char* name;
    bool host;
    const char* desktop;
    bool shows;
  };
  const Case cases[] = {
      {"xembed_tray", false, "GNOME", false},
      {"no_desktop_named", true, "", true},
      {"gnome_with_indicators", true, "ubuntu:GNOME", true},
      {"xfce_panel", true, "XFCE", true},
      {"plasma", true, "KDE", false},
      {"plasma_in_a_list", true, "neon:KDE", false},
      {"only_a_similar_name", true, "KDEish", true},
  };
  for (const auto& c : cases) EXPECT_EQ(status_area_shows_title(c.host, c.desktop), c.shows) << c.name;
}

}  // namespace
