/*
 * Pastes each group's text into its box in another application's window, then reads the boxes
 * back. fill_targets finds the boxes before the first click, orders them from the bottom up, and
 * for each one checks the place, clicks, confirms the focus and pastes through the clipboard. A
 * failure either skips one group or stops all that remain. Its results stand in the order of the
 * groups, and read_back and pending_screen_checks pair the two lists by index, so neither may be
 * reordered in between. What read_back cannot settle is left for a check on the screen.
 */
#include "emr_os/fill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "diag/diag.h"
#include "emr_os/compare_text.h"
#include "paste/front_window.h"
#include "paste/input.h"
#include "paste/pasteboard.h"
#include "platform/text.h"
#include "sections/sections.h"

namespace mivo::emr_os {

using namespace std::chrono_literals;
using emr::FillGroup;
using emr::Point;
using emr::ScreenRect;
using platform::Desktop;

namespace {

std::string fmt(const char* f, double a, double b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}
std::string pt(double x, double y) { return fmt("%.0f,%.0f", x, y); }
std::string frame_text(const Frame& f) { return rect_text(f.x, f.y, f.width, f.height); }
void log(const std::string& label, const std::string& text) { diag::diag_log("emr: [" + label + "] " + text); }

void sleep(std::chrono::milliseconds ms) { platform::clock().sleep_for(ms); }

bool emr_in_front(Desktop& d, platform::Pid pid) { return paste::frontmost_app_pid(d) == pid; }

// Polls the front application every 50 ms until the EMR is in front, for about 3 s.
bool wait_front(Desktop& d, platform::Pid pid) {
  // The counter adds up the sleeps, not the time the calls take: tests happen at 0, 50, and so on
  // to 3000, with a last one after the final sleep.
  for (int counter = 0;; counter += 50) {
    if (emr_in_front(d, pid)) return true;
    if (counter > 2999) return false;
    sleep(50ms);
  }
}

// All four edges count as inside, unlike in window_in_front_at, where the right and bottom edges
// belong to the neighbour.
bool in_rect(const ScreenRect& r, double x, double y) {
  return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

// Two missing frames count as equal, which lets the settling loop in check_box end at once for a
// box that is gone.
bool same_optional_frame(const std::optional<Frame>& a, const std::optional<Frame>& b) {
  if (!a || !b) return !a && !b;
  return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

std::string strip_full_stops(std::string s) {
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Moves the remembered frame of a box whose element no longer answers. With then at (0, 0) and now
// at (0, -40), a frame at y 500 is looked for at 460. Moves of up to 3 points are ignored, and an
// element that still answers is left alone because it reports its own position.
void apply_page_shift(Desktop& d, BoxResolution& res, const std::string& label, Point now, Point then) {
  double dx = now.x - then.x, dy = now.y - then.y;
  if ((std::abs(dx) <= 3 && std::abs(dy) <= 3) || res.kind != BoxResolution::Kind::TextBox) return;
  if (element_frame(d, res.element) || !res.frame_known) return;
  res.frame.x += dx;
  res.frame.y += dy;
  res.frame_known = true;
  log(label, "check: the box was re-created and the page moved " + pt(dx, dy) + " since; looking there");
}

}  // namespace

// Puts the section key where the field label stands, in a copy made for the log; the failure text
// itself keeps the label.
std::string log_reason(const std::string& text, const std::optional<std::string>& field_label) {
  if (!field_label || field_label->empty()) return text;
  return replace_text(text, *field_label, sections::section_key_of_heading(*field_label));
}

// A window that is not listed, or is listed without complete bounds, gives nothing, which
// fill_targets takes as closed or minimized.
std::optional<ScreenRect> current_window_bounds(Desktop& d, uint64_t number) {
  for (const auto& w : d.onscreen_windows())
    if (w.number && uint64_t(*w.number) == number && w.has_bounds && w.x && w.y && w.width && w.height)
      return ScreenRect{*w.x, *w.y, *w.width, *w.height};
  return std::nullopt;
}

bool window_moved(const ScreenRect& now, const ScreenRect& before) {
  return std::abs(now.x - before.x) > 2 || std::abs(now.y - before.y) > 2 ||
         std::abs(now.width - before.width) > 2 || std::abs(now.height - before.height) > 2;
}

// The first ordinary window in the list that contains the point decides, so the answer rests on
// the list running from front to back. If that window is another one, the target is covered there,
// even when its application is active.
bool window_in_front_at(Desktop& d, const FillWindow& w, double x, double y) {
  if (!emr_in_front(d, w.owner_pid)) return false;
  for (const auto& raw : d.onscreen_windows()) {
    if (!raw.has_bounds || !raw.x || !raw.y || !raw.width || !raw.height) continue;
    if (raw.layer && *raw.layer != 0) continue;  // floating panels and menus are not what a click lands on
    if (x >= *raw.x && x < *raw.x + *raw.width && y >= *raw.y && y < *raw.y + *raw.height)
      return raw.number && uint64_t(*raw.number) == w.number;
  }
  return false;
}

// Returns the point to click and brings res up to date, so callers must use res.element afterwards
// and not a copy from before. Both failures it can meet for a box stop the whole run, since a box
// that moved or vanished puts the remaining places in doubt.
std::expected<Point, FillFailure> check_box(Desktop& d, platform::Pid pid, const ScreenRect& window,
                                            BoxResolution& res, const std::string& box_name,
                                            const std::string& label) {
  // A blind point has no element or frame to compare, so it passes through as it is.
  if (res.kind == BoxResolution::Kind::BlindPoint) return res.point;
  // Wait (about 1 s at most) for a frame that holds still.
  std::optional<Frame> prev = element_frame(d, res.element), last = element_frame(d, res.element);
  for (int counter = 0; !same_optional_frame(prev, last) && counter <= 999; counter += 50) {
    sleep(50ms);
    prev = last;
    last = element_frame(d, res.element);
  }
  // Kept because the fallback to the remembered frame below hides whether the element still
  // answered; the label comparison and the failure text depend on it.
  const bool old_answers = last.has_value();
  std::optional<Frame> box = last ? last : res.frame_known ? std::optional<Frame>(res.frame) : std::nullopt;
  if (!box) {
    log(label, "check: the box is gone and was never measured");
    return std::unexpected(FillFailure::stopping("The " + box_name + " box is no longer there"));
  }
  const Frame b = *box;
  // Reuses the original distance from the box's corner, held 2 points inside. For a box at x 100
  // that shrank to width 30, an offset of 50 gives 128 instead of 150. The inner max keeps the
  // upper limit from falling below the lower one in boxes under 4 points wide, which std::clamp
  // does not allow.
  Point primary{std::clamp(b.x + res.offset.x, b.x + 2, b.x + std::max(b.width - 2, 2.0)),
                std::clamp(b.y + res.offset.y, b.y + 2, b.y + std::max(b.height - 2, 2.0))};
  std::vector<Point> candidates = {primary};
  // Lower points help when the top of the box is covered. For a box at y 100 with height 80 and a
  // first point at 110, the middle 140 and the lower 174 are added. In a box 20 high neither lies
  // more than 4 points further down, so one point remains.
  for (double y : {b.y + b.height * 0.5, b.y + std::max(b.height - 6, 2.0)}) {
    if (!(y > primary.y + 4)) continue;
    if (std::any_of(candidates.begin(), candidates.end(), [&](const Point& c) { return std::abs(c.y - y) <= 4; }))
      continue;
    candidates.push_back({primary.x, y});
  }
  std::vector<Point> inside;
  for (const auto& c : candidates)
    if (in_rect(window, c.x, c.y)) inside.push_back(c);
  if (inside.empty()) {
    log(label, "check: point " + pt(primary.x, primary.y) + " outside the window; box at " + frame_text(b));
    return std::unexpected(FillFailure::stopping("The " + box_name + " box moved out of view"));
  }
  std::optional<Point> seen_at;
  AxElement seen;
  for (size_t i = 0; i < inside.size(); ++i) {
    const Point c = inside[i];
    AxElement e = text_box_at_point(d, pid, c.x, c.y);
    // The same element at the point is proof enough; its measured frame is stored for later shift
    // calculations.
    if (e && d.ax_same(e, res.element)) {
      if (i > 0)
        log(label, "check: nothing of the box at " + pt(primary.x, primary.y) + "; its lower part is at " +
                       pt(c.x, c.y) + ": clicking there");
      res.frame = b;
      res.frame_known = true;
      return c;
    }
    if (e) {
      auto f = element_frame(d, e);
      // Another element counts as the same box re-created by the page when each side of its frame
      // is within 3 points and the label agrees. Place alone would not do, because a different
      // field may have moved there.
      if (f && std::abs(f->x - b.x) <= 3 && std::abs(f->y - b.y) <= 3 && std::abs(f->width - b.width) <= 3 &&
          std::abs(f->height - b.height) <= 3 && same_box_label(d, e, res.label, old_answers)) {
        log(label, std::string("check: the page replaced the box (old element ") +
                       (old_answers ? "still answers" : "gone") + "); same place " + frame_text(b) +
                       ": using the new one: " + describe_element(d, e) +
                       (i > 0 ? " (at " + pt(c.x, c.y) + ", lower in the box)" : ""));
        res.element = e;
        res.frame = *f;
        res.frame_known = true;
        return c;
      }
    }
    // Keeps the first miss, which the log line after the loop describes.
    if (!seen_at) {
      seen_at = c;
      seen = e;
    }
  }
  log(label, "check: covered or moved at " + pt(seen_at->x, seen_at->y) + ": expected box " + frame_text(b) +
                 " (old element " + (old_answers ? "still answers" : "gone") + "); found " +
                 (seen ? describe_element(d, seen) : "no text box of the EMR") + " (" +
                 role_class_text(role_class_at_point(d, seen_at->x, seen_at->y)) + "); same label " +
                 (same_box_label(d, seen, res.label, old_answers) ? "true" : "false"));
  return std::unexpected(FillFailure::stopping(old_answers ? "The " + box_name + " box is covered or moved"
                                                           : "The " + box_name + " box is no longer there"));
}

std::expected<void, std::string> paste_text(core::Handle& app, const std::string& text) {
  Desktop& d = app.desktop();
  if (auto w = paste::write_pasteboard_text(d, text); !w) return std::unexpected(w.error());
  // The counter is read after the clipboard is written and before the keys are pressed, so a quick
  // fetch cannot slip past. Where the platform gives no count, the function returns without
  // waiting.
  std::optional<uint64_t> before = d.pasteboard_reads_served();
  if (auto r = paste::press_paste_keys(app); !r) return std::unexpected(r.error());
  if (!before) return {};
  // The pasting application fetches the text from us now; moving the clipboard
  // on before it did would paste the next section or the restored clipboard.
  const auto limit = platform::clock().now() + std::chrono::duration_cast<std::chrono::nanoseconds>(kPasteReadWait);
  while (d.pasteboard_reads_served().value_or(0) == *before) {
    // Running out of time is logged but is not a failure, because the keys were already pressed
    // and the text may still arrive.
    if (platform::clock().now() >= limit) {
      diag::diag_log("emr: fill: the pasted text was not fetched within 1500 ms");
      break;
    }
    sleep(20ms);
  }
  return {};
}

// The vectors for boxes, states, failures and shifts all use the index of the group. Filling
// follows a separate order, while the results come back in the order of groups.
std::vector<FillResult> fill_targets(core::Handle& app, const FillWindow& window, uint32_t image_width,
                                     uint32_t image_height, const std::vector<FillGroup>& groups) {
  Desktop& d = app.desktop();
  const platform::Pid pid = window.owner_pid;
  const ScreenRect& rect = window.rect;

  // 1. The EMR to the front.
  {
    bool asked = false;
    if (!emr_in_front(d, pid)) {
      // Whether this works is only logged here; the front application is tested again for each
      // group before a click.
      asked = d.activate_app(pid);
      wait_front(d, pid);
    }
    diag::diag_log(std::string("emr: fill: EMR brought to the front (asked ") + (asked ? "true" : "false") +
                   ", in front " + (emr_in_front(d, pid) ? "true" : "false") + ")");
  }

  // 2. Every group's box, before any click.
  std::vector<BoxResolution> res(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    const FillGroup& g = groups[i];
    const std::string label = emr::group_log_label(g.keys);
    BoxResolution& r = res[i];
    Point p = emr::to_screen(g.click, rect, image_width, image_height);
    r.point = p;
    auto skip = [&](std::string text) {
      r.kind = BoxResolution::Kind::Skipped;
      r.failure = FillFailure::skipping(std::move(text));
      log(label, "resolve: skipped (" + log_reason(r.failure.text, g.field_label) + ")");
    };
    if (!in_rect(rect, p.x, p.y)) {
      skip("Target outside the EMR window");
      continue;
    }
    // A control under the point is refused before the search for a text box, since clicking it
    // could set something off in the chart.
    RoleClass at_click = role_class_at_point(d, p.x, p.y);
    if (at_click.kind == RoleClass::Kind::Control) {
      skip("Not a text box (" + at_click.role + "); not clicked");
      continue;
    }
    AxElement e = text_box_at_point(d, pid, p.x, p.y);
    Point use = p;
    if (e) {
      log(label, "resolve: text box at the click point: " + describe_element(d, e));
    } else {
      Point tl = emr::to_screen({g.box.x, g.box.y}, rect, image_width, image_height);
      Point br = emr::to_screen({g.box.x + g.box.width, g.box.y + g.box.height}, rect, image_width, image_height);
      // Probes the centre of the located box, then a point a quarter of the way in. For a box from
      // 100 to 500 across and 200 to 300 down these are 300,250 and 200,250.
      for (auto [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.25, 0.5}}) {
        Point probe{tl.x + (br.x - tl.x) * fx, tl.y + (br.y - tl.y) * fy};
        if (!in_rect(rect, probe.x, probe.y)) continue;
        if (role_class_at_point(d, probe.x, probe.y).kind == RoleClass::Kind::Control) continue;
        AxElement pe = text_box_at_point(d, pid, probe.x, probe.y);
        auto pf = pe ? element_frame(d, pe) : std::nullopt;
        if (!pf || !frame_contains(*pf, probe.x, probe.y)) continue;
        double cx = pf->x + pf->width / 2, cy = pf->y + pf->height / 2;
        // The centre of the text box found must lie inside the located box. This turns away a
        // large editor that merely reaches into the area.
        if (!(cx >= tl.x && cx <= br.x && cy >= tl.y && cy <= br.y)) continue;
        log(label, "resolve: none at the click point (" + role_class_text(at_click) +
                       "); text box inside the located box at " + pt(probe.x, probe.y) + ": " +
                       describe_element(d, pe));
        e = pe;
        use = probe;
        break;
      }
    }
    if (!e) {
      log(label, "resolve: no text box found (" + role_class_text(at_click) + " at the click point); blind paste at " +
                     pt(p.x, p.y));
      r.kind = BoxResolution::Kind::BlindPoint;
      continue;
    }
    // The earlier group in the list keeps the box and the later one is skipped, so two sections do
    // not end up in one field. Blind points have no element and cannot be compared this way.
    bool taken = false;
    for (size_t j = 0; j < i; ++j)
      if (res[j].kind == BoxResolution::Kind::TextBox && d.ax_same(res[j].element, e)) taken = true;
    if (taken) {
      skip("Two sections point at the same box; not pasted");
      continue;
    }
    r.kind = BoxResolution::Kind::TextBox;
    r.element = e;
    r.point = use;
    if (auto f = element_frame(d, e)) {
      r.frame = *f;
      r.frame_known = true;
      // Stored relative to the box's corner, so that check_box can follow the box when it moves.
      r.offset = {use.x - f->x, use.y - f->y};
    }
    r.label = element_label(d, e);
  }

  // 3. Lowest box first; on one row, the rightmost first.
  std::vector<size_t> order(groups.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A box that grows pushes down what stands below it, so working upwards leaves the unfilled ones
  // in place. Boxes at (50, 100), (50, 400) and (300, 400) are filled in the order third, second,
  // first. Equal positions keep their list order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto &ba = groups[a].box, &bb = groups[b].box;
    if (bb.y < ba.y) return true;
    if (ba.y < bb.y) return false;
    return bb.x < ba.x;
  });

  // 4. Filling.
  enum class Slot { Untried, Pasted, Failed };
  std::vector<Slot> slot(groups.size(), Slot::Untried);
  std::vector<std::string> failure(groups.size());
  // Holds the value of shift at the time a group was pasted. apply_page_shift works from the
  // difference between the two.
  std::vector<Point> own_shift(groups.size());
  Point shift{0, 0};
  std::optional<std::string> stop_text;

  for (size_t gi : order) {
    const FillGroup& g = groups[gi];
    const std::string label = emr::group_log_label(g.keys);
    const std::string name = emr::group_box_name(g);
    BoxResolution& r = res[gi];
    // Yields nothing when the text was pasted, otherwise the failure. Its stop flag decides
    // whether the groups after this one are still tried.
    auto outcome = [&]() -> std::optional<FillFailure> {
      if (stop_text) {
        log(label, "fill: not tried (stopped earlier)");
        return FillFailure::skipping(*stop_text);
      }
      if (r.kind == BoxResolution::Kind::Skipped) return r.failure;
      apply_page_shift(d, r, label, shift, own_shift[gi]);
      // The window is looked up again for every group. The resolved points belong to the old
      // position, so a move of more than 2 points or a change of size ends the run.
      auto now = current_window_bounds(d, window.number);
      if (!now) return FillFailure::stopping("The EMR window closed or was minimized, so nothing more was pasted.");
      if (window_moved(*now, rect)) return FillFailure::stopping("The EMR window moved, so nothing more was pasted.");
      if (!emr_in_front(d, pid)) {
        d.activate_app(pid);
        wait_front(d, pid);
      }
      // Taken before check_box overwrites r.frame, so the distance between the remembered and the
      // newly found place can be worked out after the paste.
      const bool frame_known_before = r.frame_known;
      const Frame frame_before = r.frame;
      bool reclicked = false;
      Point clicked{};
      for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!emr_in_front(d, pid)) d.activate_app(pid);
        // Runs on both attempts, because the first click may have made the page replace the box;
        // the second then aims at the new element.
        auto point = check_box(d, pid, *now, r, name, label);
        if (!point) return point.error();
        clicked = *point;
        bool ready = false, never_front = false;
        std::string focus = "unknown";
        // Clicks go only into the EMR window, while it is active and on top there.
        if (!window_in_front_at(d, window, clicked.x, clicked.y)) {
          d.activate_app(pid);
          wait_front(d, pid);
        }
        // Tested again after the activation, which may have failed or left another window on top.
        // Without a yes here no click is made.
        if (window_in_front_at(d, window, clicked.x, clicked.y)) {
          if (auto c = paste::click_at_point(app, clicked.x, clicked.y); !c) return FillFailure::skipping(c.error());
          if (r.kind == BoxResolution::Kind::TextBox) {
            int misses = 0;
            for (int counter = 0;; counter += 50) {
              if (emr_in_front(d, pid) && d.ax_same(focused_element(d), r.element)) {
                ready = true;
                break;
              }
              // A miss means the element has no frame or a different text box stands at the point.
              // Three in a row are needed, as a page that is redrawing may answer wrongly for a
              // moment. Finding no text box at the point is not a miss by itself.
              AxElement there = text_box_at_point(d, pid, clicked.x, clicked.y);
              bool miss = !element_frame(d, r.element) || (there && !d.ax_same(there, r.element));
              misses = miss ? misses + 1 : 0;
              if (misses >= 3) {
                log(label, "check: the page re-created the box after the click; clicking the new one");
                break;
              }
              if (counter > 2499) break;
              sleep(50ms);
            }
          } else {
            never_front = !wait_front(d, pid);
            // With no element to compare the focus with, a pause comes first and then
            // blind_point_ready is polled for about 2.5 s.
            sleep(150ms);
            if (!never_front) {
              for (int counter = 0; !blind_point_ready(d, pid, clicked.x, clicked.y) && counter <= 2499;
                   counter += 50)
                sleep(50ms);
              // Asked once more because the loop ends both on success and on running out of time.
              ready = blind_point_ready(d, pid, clicked.x, clicked.y);
            }
          }
        } else {
          never_front = !emr_in_front(d, pid);
        }
        AxElement f = focused_element(d);
        if (f && r.kind == BoxResolution::Kind::TextBox && d.ax_same(f, r.element)) focus = "the box";
        else if (f) focus = "another element: " + describe_element(d, f);
        log(label, "attempt " + std::to_string(attempt) + ": clicked " + pt(clicked.x, clicked.y) + "; EMR in front " +
                       (emr_in_front(d, pid) ? "true" : "false") + "; focus " + focus + "; ready " +
                       (ready ? "true" : "false"));
        // The first failed attempt is repeated. After the second, a known box without focus or a
        // window that did not come forward stops the run, while a blind point with the focus
        // elsewhere costs only this group.
        if (!ready) {
          if (attempt == 1) continue;
          if (r.kind == BoxResolution::Kind::TextBox)
            return FillFailure::stopping("The cursor did not go into the " + name +
                                         " box, so nothing was pasted there.");
          if (never_front)
            return FillFailure::stopping("The EMR window did not come to the front, so nothing was pasted.");
          return FillFailure::skipping("The cursor stayed in another box, not the " + name +
                                       " box, so nothing was pasted there.");
        }
        // 7. The insertion point to the end of the box's text.
        if (auto c = paste::key_chord_on_main(app, g.multi_line); !c) return FillFailure::skipping(c.error());
        // Gives the key press time to act before the focus is tested again. That test is the last
        // one before the paste, so text does not go to a box that took the focus meanwhile.
        sleep(60ms);
        bool still;
        if (r.kind == BoxResolution::Kind::TextBox)
          still = emr_in_front(d, pid) && d.ax_same(focused_element(d), r.element);
        else
          still = emr_in_front(d, pid) && blind_point_ready(d, pid, clicked.x, clicked.y);
        if (!still) {
          if (r.kind == BoxResolution::Kind::BlindPoint || reclicked)
            return FillFailure::stopping("The cursor left the " + name + " box before pasting, so nothing was pasted there.");
          log(label, "check: the cursor left the box before the paste; clicking it again");
          sleep(500ms);
          reclicked = true;
          // The loop's increment turns this into attempt 1, giving two fresh attempts. reclicked
          // allows this once, so a group gets at most four clicks.
          attempt = 0;
          continue;
        }
        // 9. The paste.
        auto count = [&] {
          return r.kind == BoxResolution::Kind::TextBox
                     ? value_char_count(string_attribute(d, r.element, "AXValue"))
                     : std::pair<bool, size_t>{false, 0};
        };
        // The counts before and after the paste go to the log and decide nothing. A blind point
        // shows as unreadable.
        auto before = count();
        if (auto p = paste_text(app, g.text); !p) return FillFailure::skipping(p.error());
        sleep(250ms);
        auto after = count();
        log(label, "paste: clipboard + " + std::string(d.key_names() == platform::KeyNames::Words ? "Ctrl+V" : "Cmd+V") +
                       " (" + std::to_string(char_count(g.text)) + " chars); box chars before " +
                       count_text(before.first, before.second) + ", after " + count_text(after.first, after.second));
        // 10. The page shift.
        if (r.kind == BoxResolution::Kind::TextBox && frame_known_before && r.frame_known) {
          double dx = r.frame.x - frame_before.x, dy = r.frame.y - frame_before.y;
          if (std::abs(dx) > 3 || std::abs(dy) > 3) shift = {shift.x + dx, shift.y + dy};
        }
        own_shift[gi] = shift;
        return std::nullopt;
      }
      return FillFailure::skipping("Not pasted");
    }();
    if (!outcome) {
      slot[gi] = Slot::Pasted;
      log(label, "fill: pasted");
      continue;
    }
    slot[gi] = Slot::Failed;
    failure[gi] = outcome->text;
    // Groups refused because of an earlier stop carry the same text and were already logged as not
    // tried.
    if (!stop_text || outcome->text != *stop_text)
      log(label, std::string("fill: ") + (outcome->stop ? "STOP" : "skipped") + " (" +
                     log_reason(outcome->text, g.field_label) + ")");
    if (outcome->stop && !stop_text) {
      std::string lower = platform::ascii_lower(outcome->text);
      // A text that already says nothing more was pasted is used as it is. "The Plan box is
      // covered or moved" becomes "Stopped: The Plan box is covered or moved. Nothing more was
      // pasted." Full stops at the end are removed first, so none is doubled.
      stop_text = lower.find("nothing more was pasted") != std::string::npos
                      ? outcome->text
                      : "Stopped: " + strip_full_stops(outcome->text) + ". Nothing more was pasted.";
    }
  }

  // 5. Results.
  std::vector<FillResult> results;
  for (size_t i = 0; i < groups.size(); ++i) {
    FillResult fr;
    fr.keys = groups[i].keys;
    if (slot[i] == Slot::Untried) fr.failure = "Not pasted";
    else if (slot[i] == Slot::Failed) fr.failure = failure[i];
    // The page may have replaced the element after the paste, so the box is located once more and
    // the current element goes to read_back. A failed check is ignored here, because the text is
    // already pasted.
    if (slot[i] == Slot::Pasted && res[i].kind == BoxResolution::Kind::TextBox) {
      const std::string label = emr::group_log_label(groups[i].keys) + " read-back";
      apply_page_shift(d, res[i], label, shift, own_shift[i]);
      if (auto now = current_window_bounds(d, window.number))
        (void)check_box(d, pid, *now, res[i], emr::group_box_name(groups[i]), label);
      fr.element = res[i].element;
    }
    results.push_back(std::move(fr));
  }
  return results;
}

// Expects the groups given to fill_targets and its results, unchanged in order. Every group needs
// at least one key, since the first one names its entry in the map.
emr::ReadBackMap read_back(core::Handle& app, const std::vector<FillGroup>& groups,
                           const std::vector<FillResult>& results) {
  Desktop& d = app.desktop();
  // All values are read before any comparison, because each text is also looked for in the other
  // groups' boxes.
  std::vector<std::optional<std::string>> values(groups.size());
  for (size_t i = 0; i < groups.size() && i < results.size(); ++i)
    if (results[i].element) values[i] = string_attribute(d, results[i].element, "AXValue");
  std::vector<std::optional<TextPresence>> held(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    if (values[i]) held[i] = box_holds_text(*values[i], groups[i].text);
    auto [readable, n] = value_char_count(values[i]);
    log(emr::group_log_label(groups[i].keys), "read back: box has " + count_text(readable, n) + " chars, " +
                                                 std::to_string(char_count(groups[i].text)) + " pasted, holds it " +
                                                 (held[i] ? presence_text(*held[i]) : "?"));
  }
  // Names the first other box that holds the text. whole_only leaves out boxes with just its
  // beginning or end.
  auto other_holding = [&](size_t i, bool whole_only) -> std::optional<std::string> {
    for (size_t j = 0; j < groups.size(); ++j) {
      if (j == i || !values[j]) continue;
      TextPresence p = box_holds_text(*values[j], groups[i].text);
      if (p == TextPresence::All || (!whole_only && p == TextPresence::Part)) return emr::group_box_name(groups[j]);
    }
    return std::nullopt;
  };
  emr::ReadBackMap map;
  for (size_t i = 0; i < groups.size() && i < results.size(); ++i) {
    if (results[i].failure) continue;
    const std::string& key = groups[i].keys.front();
    if (held[i] == TextPresence::All) {
      map[key] = {emr::ReadBack::Kind::All, ""};
    } else if (held[i] == TextPresence::Part) {
      // Part of the text in its own box gives way only to another box holding all of it; a second
      // partial find would prove nothing.
      auto other = other_holding(i, true);
      map[key] = other ? emr::ReadBack{emr::ReadBack::Kind::OtherBox, *other} : emr::ReadBack{emr::ReadBack::Kind::Part, ""};
    } else {
      // Here the own box holds none of it or could not be read, so a partial find elsewhere is
      // enough. An unreadable box with no find gets no entry, and that gap makes
      // pending_screen_checks pick the group up.
      auto other = other_holding(i, false);
      if (other) map[key] = {emr::ReadBack::Kind::OtherBox, *other};
      else if (held[i]) map[key] = {emr::ReadBack::Kind::Missing, ""};
    }
  }
  return map;
}

// Takes the groups that were pasted but have no entry in the map, such as blind pastes whose text
// turned up in no other box.
std::vector<ScreenCheck> pending_screen_checks(const std::vector<FillGroup>& groups,
                                               const std::vector<FillResult>& results,
                                               const emr::ReadBackMap& read_back) {
  std::vector<ScreenCheck> out;
  for (size_t i = 0; i < groups.size() && i < results.size(); ++i)
    if (!results[i].failure && !read_back.count(groups[i].keys.front()))
      out.push_back({groups[i], results[i].element});
  return out;
}

size_t count_misplaced(const emr::ReadBackMap& read_back) {
  return size_t(std::count_if(read_back.begin(), read_back.end(),
                              [](const auto& e) { return e.second.kind == emr::ReadBack::Kind::OtherBox; }));
}

// Takes the results by value so that keys and failure texts can be moved out; the elements are
// dropped, and the order stays.
std::vector<emr::FillOutcome> results_to_outcomes(std::vector<FillResult> results) {
  std::vector<emr::FillOutcome> out;
  for (auto& r : results) out.push_back({std::move(r.keys), std::move(r.failure)});
  return out;
}

}  // namespace mivo::emr_os
