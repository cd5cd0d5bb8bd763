/*
 * Decides what a locate answer allows and turns it into boxes to fill. The answer is first reduced
 * to a step or a stop message; plan_groups then drops the targets that paste_target_refusal
 * rejects, merges sections whose boxes largely overlap and builds one text per box. The other
 * functions map screenshot points to the screen and word the log and progress texts. Nothing here
 * keeps state.
 */
#include "emr/plan.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "sections/sections.h"

namespace mivo::emr {

// "confirm" wins even when stop codes came with it, whereas "proceed" with a stop code stops the
// run.
LocateStep locate_step(const LocateResult& answer, bool has_expected_patient) {
  if (answer.decision == "confirm") return LocateStep::Confirm;
  if (answer.decision != "proceed" || !answer.stops.empty()) return LocateStep::Stop;
  return has_expected_patient ? LocateStep::Proceed : LocateStep::Confirm;
}

// The order of the tests decides, not the order of the list: NO_NOTE_FIELD followed by
// PATIENT_MISMATCH still gives "Different patient". An empty or unknown list falls through to the
// last message.
std::pair<std::string, std::string> locate_stop_message(const std::vector<std::string>& stops) {
  auto has = [&](const char* code) { return std::find(stops.begin(), stops.end(), code) != stops.end(); };
  if (has("PATIENT_MISMATCH"))
    return {"Different patient", "The chart on screen is not this visit's patient. Nothing was pasted."};
  if (has("PATIENT_UNREADABLE"))
    return {"Can't confirm the patient",
            "Open the patient's chart so the name and date of birth are visible, then try again."};
  if (has("NO_NOTE_FIELD"))
    return {"No note field", "Open a new encounter / progress note in the chart, then try again."};
  return {"No field found", "No text box could be placed safely. Copy the sections and paste them yourself."};
}

std::optional<std::string> paste_target_refusal(const Target& t, uint32_t image_width, uint32_t image_height) {
  if (t.reason && !t.reason->empty()) return t.reason;
  if (t.kind != "multi_line" && t.kind != "single_line") return std::string("NOT_TEXT_FIELD");
  // Written as a negated test so that NaN is refused too; exactly 0.5 is also refused.
  if (!(t.confidence > kMinPasteConfidence)) return std::string("LOW_CONFIDENCE");
  if (!t.box || !t.click) return std::string("NOT_FOUND");
  const EmrBox& b = *t.box;
  const Point& c = *t.click;
  // The box includes its far edges but the image does not: a click at x 110 fits a box from 10 to
  // 110, yet is refused in an image 110 wide.
  bool in_box = c.x >= b.x && c.x <= b.x + b.width && c.y >= b.y && c.y <= b.y + b.height;
  bool in_image = c.x >= 0 && c.y >= 0 && c.x < double(image_width) && c.y < double(image_height);
  if (!in_box || !in_image || !(b.width > 0) || !(b.height > 0)) return std::string("OUTSIDE_IMAGE");
  return std::nullopt;
}

std::vector<SendSection> locate_request_sections(const std::vector<SendSection>& sections) {
  if (sections.size() <= kMaxLocateSections) return sections;
  return {sections.begin(), sections.begin() + kMaxLocateSections};
}

// Two 100 by 20 boxes shifted sideways by 20 overlap in 80 * 20 = 1600 of a union of 2400, about
// 0.67, which is enough for plan_groups to merge them.
double intersection_over_union(const EmrBox& a, const EmrBox& b) {
  double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  if (!(w > 0) || !(h > 0)) return 0;
  double overlap = w * h;
  double uni = a.width * a.height + b.width * b.height - overlap;
  return uni > 0 ? overlap / uni : 0;
}

std::vector<FillGroup> plan_groups(const std::vector<SendSection>& sections, const std::vector<Target>& targets,
                                   bool strip, uint32_t image_width, uint32_t image_height) {
  std::vector<FillGroup> groups;
  for (const auto& s : sections) {
    auto t = std::find_if(targets.begin(), targets.end(),
                          [&](const Target& t) { return t.key == s.key && t.action == "paste"; });
    if (t == targets.end() || !t->box || !t->click) continue;
    if (paste_target_refusal(*t, image_width, image_height)) continue;
    auto joined = std::find_if(groups.begin(), groups.end(),
                               [&](const FillGroup& g) { return intersection_over_union(g.box, *t->box) > 0.6; });
    // A joining section adds only its key. The group keeps the box, click, label and kind of its
    // first section, and later sections are compared with that first box.
    if (joined != groups.end()) {
      joined->keys.push_back(s.key);
      continue;
    }
    groups.push_back({{s.key}, "", t->field_label, *t->box, *t->click, t->kind != "single_line", t->has_existing_text});
  }
  for (auto& g : groups) {
    std::vector<const SendSection*> found;
    for (const auto& key : g.keys) {
      auto s = std::find_if(sections.begin(), sections.end(), [&](const SendSection& s) { return s.key == key; });
      if (s != sections.end()) found.push_back(&*s);
    }
    // The bare body is used only when a section has the box to itself; sections sharing a box keep
    // their full text, trimmed and parted by a blank line.
    if (strip && found.size() == 1) {
      g.text = found[0]->body;
    } else {
      std::string text;
      for (const SendSection* s : found) {
        if (!text.empty()) text += "\n\n";
        text += platform::trim_unicode(s->full);
      }
      g.text = text;
    }
    if (g.existing_text) g.text = "\n" + g.text;
  }
  return groups;
}

// Scales by window size over image size, then adds the window origin: x 500 in an image 2000 wide,
// for a window 1000 wide at x 200, becomes 450. Neither image size may be zero.
Point to_screen(const Point& p, const ScreenRect& w, uint32_t image_width, uint32_t image_height) {
  return {p.x * w.width / double(image_width) + w.x, p.y * w.height / double(image_height) + w.y};
}

std::string group_log_label(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += "+";
    out += sections::section_key_of_heading(k);
  }
  return out;
}

std::string log_text_or_dash(const std::optional<std::string>& text) {
  return text ? sections::section_key_of_heading(*text) : "-";
}

// Without a label this relies on keys not being empty; plan_groups opens each group with one key.
std::string group_box_name(const FillGroup& g) { return g.field_label ? *g.field_label : g.keys.front(); }

std::string fill_progress_title(size_t groups) {
  return "Filling " + std::to_string(groups) + " field" + (groups == 1 ? "" : "s") + "…";
}

}  // namespace mivo::emr
