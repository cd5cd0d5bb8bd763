// Accessibility access for filling, on the sim desktop: roles, the text box under
// a point, labels, focus checks, the screen lock; and the text comparison that
// reading a box back rests on.
#include <gtest/gtest.h>

#include "emr_os/compare_text.h"
#include "emr_os/fill_access.h"
#include "platform/sim/sim_desktop.h"

namespace {

using namespace mivo::emr_os;
using mivo::platform::AxElement;
using mivo::platform::AxPoint;
using mivo::platform::AxSize;
using mivo::platform::AxValue;
using mivo::platform::sim::SimDesktop;

constexpr mivo::platform::Pid kEmr = 700, kOther = 800;

struct Fixture : testing::Test {
  SimDesktop d;
  AxElement element(mivo::platform::Pid pid, std::string role, double x, double y, double w, double h,
                    AxElement parent = nullptr) {
    std::map<std::string, AxValue> a{{"AXRole", role}, {"AXPosition", AxPoint{x, y}}, {"AXSize", AxSize{w, h}}};
    if (parent) a["AXParent"] = parent;
    return d.add_element(pid, a);
  }
};

TEST(Roles, ClassifiedByExactName) {
  EXPECT_EQ(classify_role("AXTextArea").kind, RoleClass::Kind::TextInput);
  EXPECT_EQ(classify_role("Document").kind, RoleClass::Kind::TextInput);
  auto b = classify_role("AXButton");
  EXPECT_EQ(b.kind, RoleClass::Kind::Control);
  EXPECT_EQ(role_class_text(b), "AXButton");
  EXPECT_EQ(classify_role("axbutton").kind, RoleClass::Kind::Other);
  EXPECT_EQ(role_class_text(classify_role(std::nullopt)), "unknown control");
}

TEST_F(Fixture, TheTextBoxUnderAPointThroughItsAncestors) {
  AxElement area = element(kEmr, "AXTextArea", 0, 0, 400, 300);
  AxElement text = element(kEmr, "AXStaticText", 10, 10, 50, 20, area);
  d.add_hit_region(10, 10, 50, 20, text);
  EXPECT_TRUE(d.ax_same(text_box_at_point(d, kEmr, 20, 15), area));

  AxElement button = element(kEmr, "AXButton", 0, 400, 100, 40);
  AxElement group = element(kEmr, "AXGroup", 0, 400, 100, 40, button);
  AxElement label = element(kEmr, "AXStaticText", 5, 405, 50, 20, group);
  d.add_hit_region(5, 405, 50, 20, label);
  EXPECT_FALSE(text_box_at_point(d, kEmr, 10, 410));
  d.add_hit_region(0, 400, 100, 40, button);
  EXPECT_EQ(role_class_at_point(d, 50, 420).role, "AXButton");

  AxElement foreign = element(kOther, "AXTextField", 500, 0, 100, 30);
  d.add_hit_region(500, 0, 100, 30, foreign);
  EXPECT_FALSE(text_box_at_point(d, kEmr, 510, 10));
}

TEST_F(Fixture, APasswordBoxIsNeverATextBox) {
  AxElement pw = element(kEmr, "AXTextField", 0, 0, 200, 30);
  d.set_attribute(pw, "AXSubrole", std::string("AXSecureTextField"));
  d.add_hit_region(0, 0, 200, 30, pw);
  EXPECT_FALSE(text_box_at_point(d, kEmr, 10, 10));
  d.set_attribute(d.ax_system_wide(), "AXFocusedUIElement", pw);
  EXPECT_FALSE(blind_point_ready(d, kEmr, 10, 10));
}

TEST_F(Fixture, FramesAndLabels) {
  AxElement e = element(kEmr, "AXTextField", 1, 2, 0, 30);
  EXPECT_FALSE(element_frame(d, e));  // a zero width is no frame
  d.set_attribute(e, "AXSize", AxSize{10, 30});
  EXPECT_TRUE(element_frame(d, e));
  d.set_attribute(e, "AXTitle", std::string("Plan"));
  EXPECT_EQ(element_label(d, e), "Plan");
  d.set_attribute(e, "AXDescription", std::string("  "));
  EXPECT_FALSE(element_label(d, e));  // a blank description does not fall back
  EXPECT_TRUE(same_box_label(d, nullptr, std::nullopt, true));
  d.set_attribute(e, "AXDescription", std::string("plan "));
  EXPECT_TRUE(same_box_label(d, e, " Plan", false));
  EXPECT_FALSE(same_box_label(d, e, "Plans", true));
  EXPECT_EQ(describe_element(d, e), "AXTextField/- id=- class=- name=plan writable=? at 1,2 w10 h30");
}

TEST_F(Fixture, ABlindPointIsReadyOnlyInAnEditableBoxOfTheEmrAtThePoint) {
  AxElement box = element(kEmr, "AXTextArea", 100, 100, 200, 100);
  AxElement sw = d.ax_system_wide();
  EXPECT_FALSE(blind_point_ready(d, kEmr, 150, 150));  // nothing focused
  EXPECT_FALSE(focus_outside_point(d, 150, 150));
  d.set_attribute(sw, "AXFocusedUIElement", box);
  EXPECT_TRUE(blind_point_ready(d, kEmr, 150, 150));
  EXPECT_FALSE(blind_point_ready(d, kEmr, 350, 150));
  EXPECT_TRUE(focus_outside_point(d, 350, 150));
  d.set_attribute(sw, "AXFocusedUIElement", element(kOther, "AXTextArea", 100, 100, 200, 100));
  EXPECT_FALSE(blind_point_ready(d, kEmr, 150, 150));
  d.set_attribute(sw, "AXFocusedUIElement", element(kEmr, "AXButton", 100, 100, 200, 100));
  EXPECT_FALSE(blind_point_ready(d, kEmr, 150, 150));
}

TEST(ScreenLock, UnknownFollowsTheDesktopsRule) {
  SimDesktop d;
  EXPECT_FALSE(screen_is_locked(d));
  d.set_screen_locked(true);
  EXPECT_TRUE(screen_is_locked(d));
  d.set_screen_locked(false);
  d.set_screen_lock_unknown(true);
  EXPECT_TRUE(screen_is_locked(d));  // the sim keeps "unavailable means locked"
}

struct PresenceCase {
  const char* name;
  std::string box, pasted;
  TextPresence want;
};

class Presence : public testing::TestWithParam<PresenceCase> {};

TEST_P(Presence, ReadBackComparison) { EXPECT_EQ(box_holds_text(GetParam().box, GetParam().pasted), GetParam().want); }

const std::string k200 = [] {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "word ";
  return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, Presence,
    testing::Values(
        PresenceCase{"case_and_spacing", "Note:  follow up in 2 weeks.", "Follow up in 2 weeks.", TextPresence::All},
        PresenceCase{"quotes_dashes_bullets", "• Patient \u201Cwell\u201D \u2013 rest\n", "- Patient \"well\" - rest",
                     TextPresence::All},
        PresenceCase{"zero_width_dropped", "fo\u200Bllow up", "follow up", TextPresence::All},
        PresenceCase{"ascii_marker_needs_a_space", "5 mg", "-5 mg", TextPresence::None},
        PresenceCase{"only_the_start", k200.substr(0, 63), k200, TextPresence::Part},
        PresenceCase{"empty_box", "", k200, TextPresence::None},
        PresenceCase{"empty_paste", "anything", "  ", TextPresence::None}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(CompareText, NormalForm) {
  EXPECT_EQ(normalize_for_compare("  * First\n\t+ Second  line\n-third"), "first second line -third");
  EXPECT_EQ(normalize_for_compare("A\u00A0B\u3000C"), "a b c");
}

TEST(CompareText, CountsAndReplacement) {
  EXPECT_EQ(char_count("é€😀"), 3u);
  EXPECT_EQ(count_text(false, 0), "unreadable");
  EXPECT_EQ(replace_text("aaa", "aa", "b"), "ba");
  EXPECT_FALSE(middle_sample(to_chars(std::string(130, ' ')), 2));
}

}  // namespace
