// Filling the EMR's boxes on the sim desktop: order, skips, stops, the blind
// point's readiness, clicks only into the EMR on top, the wait for the paste's
// read, and reading the boxes back.
#include <gtest/gtest.h>

#include "emr_os/fill.h"
#include "support/chart_window.h"
#include "support/sim_app.h"

using namespace mivo;
using namespace std::chrono_literals;
using emr::FillGroup;
using emr_os::fill_targets;
using platform::AxPoint;
using platform::AxSize;
using platform::sim::SimDesktop;
using PasteMode = SimDesktop::PasteMode;

namespace {

constexpr platform::Pid kEmr = 700, kOther = 800;
constexpr uint64_t kWindow = 51;

// An EMR window at (100, 50), 800 x 600 points, shot at the same size.
struct Fill : testing::Test {
  test::SimApp sim;
  SimDesktop& d = sim.desktop;
  emr_os::FillWindow window{{100, 50, 800, 600}, kWindow, kEmr};
  Fill() {
    d.add_app({kEmr, "Chart", "org.example.chart", "chart"});
    d.set_frontmost(kEmr);
    d.set_click_focuses(true);
    set_windows({});
  }
  // Replaces the whole window list. The chart goes in last, behind the windows given, so the list
  // runs from front to back and a cover passed here hides it.
  void set_windows(std::vector<platform::RawWindow> above) {
    above.push_back(test::chart_window(kEmr, kWindow));
    d.set_windows(above);
  }
  // A text box at image coordinates (x, y), w x h.
  platform::AxElement box(double x, double y, double w, double h, std::string value = "",
                          PasteMode mode = PasteMode::Insert) {
    // The empty selection sits after the last character, so an inserting paste appends: "Seen."
    // then "Rest" gives "Seen.Rest".
    auto e = d.add_text_field(kEmr, value, {int64_t(value.size()), 0}, mode);
    // The desktop works in screen points, so the window's origin is added here and to the hit
    // region: image (20, 400) is screen (120, 450). The hit region is what makes the element
    // answer at a point; without it a click there is blind.
    d.set_attribute(e, "AXPosition", AxPoint{x + 100, y + 50});
    d.set_attribute(e, "AXSize", AxSize{w, h});
    d.add_hit_region(x + 100, y + 50, w, h, e);
    return e;
  }
  FillGroup group(std::string key, double x, double y, double w, double h, std::string text) {
    FillGroup g;
    g.keys = {std::move(key)};
    g.text = std::move(text);
    g.box = {x, y, w, h};
    // Ten in from the top left corner: a box at image (20, 100) is clicked at (30, 110), on screen
    // (130, 160).
    g.click = {x + 10, y + 10};
    return g;
  }
  std::string value(const platform::AxElement& e) { return std::get<std::string>(*d.attribute(e, "AXValue")); }
  std::vector<double> click_ys() {
    std::vector<double> ys;
    for (const auto& e : d.posted())
      if (e.kind == platform::sim::PostedEvent::Kind::MouseButton && e.down) ys.push_back(e.y);
    return ys;
  }
};

TEST_F(Fill, BottomFirstEachBoxGetsItsTextAndReadsBack) {
  auto top = box(20, 100, 300, 30);
  auto bottom = box(20, 400, 300, 100, "Seen.");
  std::vector<FillGroup> groups = {group("cc", 20, 100, 300, 30, "Cough"), group("plan", 20, 400, 300, 100, "Rest")};
  groups[1].existing_text = true;
  auto results = fill_targets(sim.handle, window, 800, 600, groups);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].failure) << *results[0].failure;
  EXPECT_FALSE(results[1].failure) << *results[1].failure;
  EXPECT_EQ(value(top), "Cough");
  EXPECT_EQ(value(bottom), "Seen.Rest");
  // Image y plus 10 for the click and 50 for the window: 400 gives 460 and 100 gives 160. The
  // results still follow the order of the groups.
  EXPECT_EQ(click_ys(), (std::vector<double>{460, 160}));  // the lower box first
  auto rb = emr_os::read_back(sim.handle, groups, results);
  EXPECT_EQ(rb.at("cc").kind, emr::ReadBack::Kind::All);
  EXPECT_TRUE(emr_os::pending_screen_checks(groups, results, rb).empty());
}

TEST_F(Fill, TwoGroupsOnOneBoxAndAControlAreSkipped) {
  box(20, 100, 300, 100);
  auto button = d.add_element(kEmr, {{"AXRole", std::string("AXButton")}});
  d.add_hit_region(500, 450, 80, 30, button);
  // The click of b, image (40, 130), falls inside the one box added above, so a and b reach the
  // same element. The earlier group keeps it, although b lies lower. The button's region is in
  // screen points: c's click at image (410, 410) is screen (510, 460), inside it.
  std::vector<FillGroup> groups = {group("a", 20, 100, 300, 100, "A"), group("b", 30, 120, 300, 100, "B"),
                                   group("c", 400, 400, 80, 30, "C")};
  auto results = fill_targets(sim.handle, window, 800, 600, groups);
  EXPECT_FALSE(results[0].failure);
  EXPECT_EQ(results[1].failure, "Two sections point at the same box; not pasted");
  EXPECT_EQ(results[2].failure, "Not a text box (AXButton); not clicked");
}

TEST_F(Fill, AMovedWindowStopsEveryLaterGroup) {
  box(20, 100, 300, 30);
  box(20, 400, 300, 30);
  std::vector<FillGroup> groups = {group("a", 20, 100, 300, 30, "A"), group("b", 20, 400, 300, 30, "B")};
  window.rect.x = 97;  // where the window was at the screenshot: 3 points away
  // b lies lower, so its turn comes first; a, still to come, has to carry the same message and not
  // an empty result.
  auto results = fill_targets(sim.handle, window, 800, 600, groups);
  EXPECT_EQ(results[1].failure, "The EMR window moved, so nothing more was pasted.");
  EXPECT_EQ(results[0].failure, "The EMR window moved, so nothing more was pasted.");
  window.rect.x = 98;  // 2 points is no move
  results = fill_targets(sim.handle, window, 800, 600, groups);
  EXPECT_FALSE(results[1].failure);
}

TEST_F(Fill, ABlindPointPastesOnlyIntoAnEditableBoxOfTheEmr) {
  // Nothing under the point answers: the click is blind, and nothing gets focused.
  std::vector<FillGroup> groups = {group("a", 20, 100, 300, 30, "A")};
  auto results = fill_targets(sim.handle, window, 800, 600, groups);
  EXPECT_EQ(results[0].failure, "The cursor stayed in another box, not the a box, so nothing was pasted there.");
  EXPECT_EQ(d.pasteboard_text(), "");
}

TEST_F(Fill, NoClickWhereAnotherWindowCoversTheBox) {
  auto field = box(20, 100, 300, 30);
  platform::RawWindow cover;
  cover.x = 100;
  cover.y = 100;
  cover.width = 400;
  cover.height = 200;
  cover.number = 99.0;
  cover.owner_pid = kOther;
  cover.layer = 0;
  // The cover spans screen x 100 to 500 and y 100 to 300, and the click would land at (130, 160),
  // in the other app's window.
  set_windows({cover});
  auto results = fill_targets(sim.handle, window, 800, 600, {group("a", 20, 100, 300, 30, "A")});
  EXPECT_TRUE(results[0].failure);
  EXPECT_TRUE(click_ys().empty());
  EXPECT_EQ(value(field), "");
}

TEST_F(Fill, TheClipboardWaitsForThePastedTextToBeFetched) {
  d.track_pasteboard_reads(true);
  box(20, 100, 300, 30, "", PasteMode::Ignore);  // this field never fetches the text
  auto start = platform::clock().now();
  // True even though the field never takes the text, so this result is no proof of arrival.
  EXPECT_TRUE(emr_os::paste_text(sim.handle, "A"));
  EXPECT_GE(platform::clock().now() - start, std::chrono::nanoseconds(emr_os::kPasteReadWait));
  box(20, 300, 300, 30);  // this one does, at once
  start = platform::clock().now();
  EXPECT_TRUE(emr_os::paste_text(sim.handle, "B"));
  // A read ends the wait before kPasteReadWait is up.
  EXPECT_LT(platform::clock().now() - start, std::chrono::nanoseconds(emr_os::kPasteReadWait));
}

TEST(WindowMoved, TwoPointsIsNoMove) {
  EXPECT_FALSE(emr_os::window_moved({2, 0, 100, 100}, {0, 0, 100, 100}));
  // The size counts as well as the position: here the corner is the same and the width is 3 off.
  EXPECT_TRUE(emr_os::window_moved({0, 0, 103, 100}, {0, 0, 100, 100}));
}

}  // namespace
