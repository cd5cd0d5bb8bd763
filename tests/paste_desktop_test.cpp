// Main-thread input chords, the pasteboard, front window and Accessibility text.
#include <gtest/gtest.h>

#include "paste/ax_text.h"
#include "paste/front_window.h"
#include "paste/input.h"
#include "paste/pasteboard.h"
#include "support/sim_app.h"

using namespace mivo;
using namespace mivo::paste;
using platform::sim::PostedEvent;
namespace kc = platform::keycode;

namespace {
// Reduces the posted events to key code and direction in their original order, leaving out mouse
// events.
std::vector<std::pair<uint16_t, bool>> keys(const std::vector<PostedEvent>& events) {
  std::vector<std::pair<uint16_t, bool>> out;
  for (auto& e : events)
    if (e.kind == PostedEvent::Kind::Key) out.emplace_back(e.keycode, e.down);
  return out;
}
}  // namespace

TEST(InputChords, PasteChordUsesTheLayoutsVKey) {
  test::SimApp app;
  app.desktop.set_layout_keycode(U'v', 47);  // a layout where "v" sits elsewhere
  ASSERT_TRUE(press_paste_keys(app.handle));
  // Command goes down first and comes up last, so that the V key, here code 47, is pressed and
  // released while it is held.
  EXPECT_EQ(keys(app.desktop.posted()),
            (std::vector<std::pair<uint16_t, bool>>{{kc::kCommand, true}, {47, true}, {47, false}, {kc::kCommand, false}}));
}

TEST(InputChords, ErrorTextsAndOrder) {
  test::SimApp app;
  // Without the permission neither chord can start. The paste chord reports this as "Keyboard
  // simulation", the caret chord as "Input simulation".
  app.desktop.set_permission(platform::Permission::Accessibility, false);
  auto paste = press_paste_keys(app.handle);
  EXPECT_TRUE(paste.error().starts_with("Keyboard simulation unavailable: ")) << paste.error();
  EXPECT_TRUE(key_chord_on_main(app.handle, true).error().starts_with("Input simulation unavailable: "));
  EXPECT_TRUE(app.desktop.posted().empty());  // nothing posted without a session

  app.desktop.set_permission(platform::Permission::Accessibility, true);
  // Now the permission is there but posting fails. The paste chord puts its own prefix before the
  // text, while the start chord hands it on bare.
  app.desktop.set_input_error(std::nullopt, "event source lost");
  EXPECT_EQ(press_paste_keys(app.handle).error(), "Keyboard simulation failed: event source lost");
  EXPECT_EQ(start_chord_on_main(app.handle).error(), "event source lost");

  // When work cannot be handed to the main thread at all, that error reaches the caller unchanged.
  app.shell.fail_run_on_main("the event loop has ended");
  EXPECT_EQ(click_at_point(app.handle, 1, 1).error(), "the event loop has ended");
}

TEST(InputChords, CaretChordsAndClick) {
  test::SimApp app;
  ASSERT_TRUE(key_chord_on_main(app.handle, true));
  ASSERT_TRUE(key_chord_on_main(app.handle, false));
  ASSERT_TRUE(start_chord_on_main(app.handle));
  auto k = keys(app.desktop.posted());
  // Three chords of four events each: modifier down, key down, key up, modifier up. The key
  // presses therefore sit at 1, 5 and 9.
  ASSERT_EQ(k.size(), 12u);
  EXPECT_EQ(k[1].first, kc::kDown);
  EXPECT_EQ(k[5].first, kc::kRight);
  EXPECT_EQ(k[9].first, kc::kUp);

  // Drops the 12 key events so that the list read next holds the click alone: move, press,
  // release.
  app.desktop.clear_posted();
  ASSERT_TRUE(click_at_point(app.handle, 10.5, -3.5));
  auto p = app.desktop.posted();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].kind, PostedEvent::Kind::MouseMove);
  EXPECT_EQ(p[0].x, 11);  // halves away from zero
  EXPECT_EQ(p[0].y, -4);
  EXPECT_TRUE(p[1].down);
  EXPECT_FALSE(p[2].down);
  // 1e12 does not fit an int32, and converting such a double, or a NaN, directly is undefined in
  // C++. Hence the clamp to the limit, and 0 for NaN.
  EXPECT_EQ(round_point(1e12), INT32_MAX);
  EXPECT_EQ(round_point(std::nan("")), 0);
}

TEST(InputChords, TimedOutChordIsNeverPostedLater) {
  test::SimApp app;
  std::atomic<bool> release{false};
  // Occupies the main thread until release is set, so the chord queued behind it cannot run in
  // time. The task holds release by reference, which is why the test must not end before the task
  // does.
  app.shell.run_on_main([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // The wait is 3 s of real time on the reply channel; keep the main thread busy past it.
  std::thread unblock([&] {
    // 200 ms more than the 3 s wait, so the caller has given up by the time the main thread is
    // free again.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    release = true;
  });
  EXPECT_EQ(press_paste_keys(app.handle).error(), "Paste timed out");
  unblock.join();
  // Lets the main thread work through whatever is still queued. A chord whose caller has already
  // been told "timed out" must post nothing then, or it would paste into whatever is in front by
  // that time.
  app.shell.drain();
  EXPECT_TRUE(app.desktop.posted().empty());
}

TEST(Pasteboard, SaveRestoreKeepsTypesAndDropsEmptyItems) {
  test::SimApp app;
  app.desktop.external_copy({{{"public.png", std::string("\x89PNG", 4)}, {"public.file-url", "file:///a"}},
                             {{"public.utf8-plain-text", std::nullopt}},  // all types without data
                             {{"public.utf8-plain-text", "b"}}});
  auto saved = save_pasteboard(app.desktop);
  // Three items went in and two come out: the middle one had a type but no data for it, so nothing
  // could be restored from it.
  ASSERT_EQ(saved.size(), 2u);
  // Overwrites the pasteboard in between, so the checks below prove that restoring replaces the
  // content rather than adding to it.
  ASSERT_TRUE(write_pasteboard_text(app.desktop, "note"));
  restore_pasteboard(app.desktop, saved);
  auto items = app.desktop.pasteboard();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0][0].type, "public.png");
  EXPECT_EQ(items[0][0].data, std::string("\x89PNG", 4));
  EXPECT_EQ(items[0][1].type, "public.file-url");
  EXPECT_EQ(items[1][0].data, "b");

  // Restoring an empty save clears the pasteboard; it does not leave the present content in place.
  restore_pasteboard(app.desktop, {});
  EXPECT_TRUE(app.desktop.pasteboard().empty());
}

TEST(Pasteboard, TextCarriesConcealedMarkerAndFailuresKeepTheClipboard) {
  test::SimApp app;
  auto count = write_pasteboard_text(app.desktop, "secret note");
  ASSERT_TRUE(count);
  // The returned count is the one that stands right after the write, so a later, different count
  // means that something else has changed the pasteboard.
  EXPECT_EQ(*count, app.desktop.pasteboard_change_count());
  auto item = app.desktop.pasteboard().at(0);
  // One item with two types: the text itself and the concealed marker, which counts by being
  // present and carries no data.
  ASSERT_EQ(item.size(), 2u);
  EXPECT_EQ(item[1].type, platform::kPasteboardConcealed);
  EXPECT_EQ(item[1].data, "");

  app.desktop.external_copy({{{platform::kPasteboardText, "clinician's text"}}});
  // One write fails and the next works, which leaves room for the write that puts the clinician's
  // text back.
  app.desktop.fail_pasteboard_writes(1);
  auto failed = set_pasteboard_text(app.desktop, "x");
  EXPECT_TRUE(failed.error().starts_with("Clipboard unavailable: "));
  EXPECT_EQ(app.desktop.pasteboard_text(), "clinician's text");  // put back, not left empty

  // Here opening the pasteboard fails, not writing to it. write_pasteboard_text gives the bare
  // error; the "Clipboard unavailable: " prefix above came from set_pasteboard_text.
  app.desktop.set_pasteboard_open_error("no pasteboard server");
  EXPECT_EQ(write_pasteboard_text(app.desktop, "x").error(), "no pasteboard server");  // unprefixed
}

namespace {
// Builds a raw window entry at the origin, by default on layer 0 with number 1. Pid and number are
// doubles, so a test can pass values that no integer field could hold.
platform::RawWindow win(const char* owner, double pid, double w, double h, int64_t layer = 0, double number = 1) {
  platform::RawWindow r;
  r.owner_name = owner;
  r.owner_pid = pid;
  r.number = number;
  r.x = 0;
  r.y = 0;
  r.width = w;
  r.height = h;
  r.layer = layer;
  return r;
}
}  // namespace

struct VerdictCase {
  const char* name;
  const char* owner;
  int pid;
  int64_t layer;
  WindowVerdict verdict;
};

class ClassifyWindow : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(ClassifyWindow, Verdict) {
  auto& c = GetParam();
  // WindowInfo keeps a flag, not the layer number, so any layer other than 0 counts as floating.
  // 4242 plays our own pid; rows with pid 7 are judged by name and layer.
  WindowInfo w{c.owner, 0, 0, 800, 600, 1, c.pid, c.layer != 0};
  EXPECT_EQ(classify_target_window(w, 4242), c.verdict);
}

// Our own pid wins whatever the name says. The name "MIVO-DESKTOP" matches in any case, but the
// prefix that catches the staging copy is case-sensitive, so "mivo desktop Staging" stays Usable.
// Meeting and remote words count in any case and anywhere in the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyWindow,
    ::testing::Values(VerdictCase{"own_pid", "Anything", 4242, 0, WindowVerdict::OwnApp},
                      VerdictCase{"own_name_any_case", "MIVO-DESKTOP", 7, 0, WindowVerdict::OwnApp},
                      VerdictCase{"staging_copy", "MIVO Desktop Staging", 7, 0, WindowVerdict::OwnApp},
                      VerdictCase{"name_case_kept_for_prefix", "mivo desktop Staging", 7, 0, WindowVerdict::Usable},
                      VerdictCase{"floating_layer", "Epic", 7, 3, WindowVerdict::AlwaysOnTop},
                      VerdictCase{"meeting_word_any_case", "Zoom Workplace", 7, 0, WindowVerdict::RemoteOrMeeting},
                      VerdictCase{"remote_word_inside", "Microsoft Remote Desktop", 7, 0, WindowVerdict::RemoteOrMeeting},
                      VerdictCase{"ordinary_emr", "Epic Hyperspace", 7, 0, WindowVerdict::Usable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrontWindow, SizeBoundariesAndSkippedEntries) {
  test::SimApp app;
  auto missing_number = win("A", 7, 800, 600);
  missing_number.number.reset();
  auto no_bounds = win("A", 7, 800, 600);
  no_bounds.has_bounds = false;
  // The minimum size is 200 by 150, both included: 199 wide or 149 high is skipped, and so are
  // entries without a number or bounds. That leaves the third window and the last one.
  app.desktop.set_windows({win("A", 7, 199, 600), win("A", 7, 200, 149), win("A", 7, 200, 150), missing_number,
                           no_bounds, win("A", -1e20, 300, 300, 0, -5)});
  auto list = list_onscreen_windows(app.desktop);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].width, 200);
  EXPECT_EQ(list[1].owner_pid, INT32_MIN);  // saturating
  // A negative number becomes 0 instead of wrapping round to a huge unsigned value.
  EXPECT_EQ(list[1].number, 0u);
}

TEST(FrontWindow, CaptureRules) {
  test::SimApp app;
  // The last other pid outlives a single test, so without this reset a value left by an earlier
  // one could make the checks below pass.
  reset_last_other_front_pid();
  app.desktop.add_app({7, "Epic", "com.epic", "epic"});
  // Only small palettes: none.
  app.desktop.set_frontmost(7);
  app.desktop.set_windows({win("Epic", 7, 150, 100)});
  EXPECT_EQ(capture_front_window(app.desktop), std::nullopt);
  // A floating window first, then a normal one of the same application.
  app.desktop.set_windows({win("Epic", 7, 800, 600, 3), win("Epic", 7, 800, 600)});
  // The floating window in front does not end the search: the normal one behind it still gives pid
  // 7, which is also remembered as the last other application.
  EXPECT_EQ(capture_front_window(app.desktop), 7);
  EXPECT_EQ(last_other_front_pid(), 7);
  // Ourselves in front: none, and the last other application stays.
  app.desktop.set_frontmost(app.desktop.own_pid());
  EXPECT_EQ(capture_front_window(app.desktop), std::nullopt);
  EXPECT_EQ(last_other_front_pid(), 7);
}

TEST(AxText, RangesCountUtf16Units) {
  test::SimApp app;
  app.desktop.add_app({7, "Epic", "com.epic", "epic"});
  app.desktop.set_frontmost(7);
  // "a😀b": the emoji takes units 1 and 2.
  auto field = app.desktop.add_text_field(7, "a\xf0\x9f\x98\x80" "b", {4, 0});
  auto sel = focused_text_selection(app.desktop);
  ASSERT_EQ(sel.kind, FocusedSelection::Kind::Range);
  // Counted in UTF-16 units: 1 for "a", 2 for the emoji and 1 for "b" put the caret at 4, although
  // the text has three characters and six UTF-8 bytes.
  EXPECT_EQ(sel.location, 4);
  EXPECT_EQ(ax_text_in_range(app.desktop, field, 1, 2), "\xf0\x9f\x98\x80");
  EXPECT_EQ(ax_text_in_range(app.desktop, field, 1, 1), std::nullopt);  // splits the pair
  EXPECT_EQ(ax_text_in_range(app.desktop, field, 3, 2), std::nullopt);  // past the end
  // Adding these two would overflow a signed 64-bit value, so the range check has to refuse them
  // without relying on that sum.
  EXPECT_EQ(ax_text_in_range(app.desktop, field, INT64_MAX, INT64_MAX), std::nullopt);
  EXPECT_TRUE(set_ax_selected_range(app.desktop, field, 0, 1));

  // Removing the attribute keeps the focused field but takes away its range, which gives NoRange.
  // With no application in front there is no element to ask, hence NoElement.
  app.desktop.remove_attribute(field, "AXSelectedTextRange");
  EXPECT_EQ(focused_text_selection(app.desktop).kind, FocusedSelection::Kind::NoRange);
  app.desktop.set_frontmost(std::nullopt);
  EXPECT_EQ(focused_text_selection(app.desktop).kind, FocusedSelection::Kind::NoElement);
}

TEST(AxText, SameTextVerifyAndChange) {
  // CR LF and a lone CR both count as one LF. The number of line breaks still matters, so a
  // missing trailing one makes the texts differ.
  EXPECT_TRUE(same_text("a\r\nb\rc", "a\nb\nc"));
  EXPECT_FALSE(same_text("a\n\n", "a\n"));
  test::SimApp app;
  auto field = app.desktop.add_text_field(7, "x\r\ny", {0, 0}, platform::sim::SimDesktop::PasteMode::Insert, true);
  // The field holds 4 units and the inserted text has 3, because the line break is stored as CR
  // LF. A plain read of 3 units would give "x\r\n" and miss the "y", yet the check must succeed.
  EXPECT_TRUE(verify_inserted(app.desktop, field, 0, "x\ny"));
  EXPECT_FALSE(value_changed(app.desktop, field, "x\r\ny"));
  EXPECT_TRUE(value_changed(app.desktop, field, "old"));
  app.desktop.remove_attribute(field, "AXValue");
  EXPECT_TRUE(value_changed(app.desktop, field, "x\r\ny"));  // unreadable counts as changed
  EXPECT_EQ(app_name_of_pid(app.desktop, 9999), std::nullopt);
}
