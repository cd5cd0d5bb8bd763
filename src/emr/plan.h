#pragma once
// From the locate answer to the boxes to fill: what the answer lets the run do
// (go on, ask about the patient, stop with a card text), which located targets
// may be pasted into, and the grouping of sections that share one box.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emr/records.h"

namespace mivo::emr {

// One box to fill.
struct FillGroup {
  std::vector<std::string> keys;  // in note order, never empty
  std::string text;
  std::optional<std::string> field_label;
  EmrBox box;
  Point click;
  bool multi_line = true;
  bool existing_text = false;
};

// The EMR window on screen: points, origin top-left.
struct ScreenRect {
  double x = 0, y = 0, width = 0, height = 0;
};

enum class LocateStep { Proceed, Confirm, Stop };
// Only "proceed" with no stop codes goes on; "confirm" asks about the patient
// (and so does "proceed" while the note has no confirmed patient); anything else
// stops with the card of its stop codes.
LocateStep locate_step(const LocateResult& answer, bool has_expected_patient);

// (title, detail) by the first stop code of the table that the list holds.
std::pair<std::string, std::string> locate_stop_message(const std::vector<std::string>& stops);

// A target is pasted into only when it is sure enough of a text box it can show.
inline constexpr double kMinPasteConfidence = 0.5;
// None when the paste target may be used; else the reason code its row shows.
std::optional<std::string> paste_target_refusal(const Target& t, uint32_t image_width, uint32_t image_height);

// The sections that go into the locate request (the service takes at most 16);
// the rest stay copy rows.
std::vector<SendSection> locate_request_sections(const std::vector<SendSection>& sections);

std::vector<FillGroup> plan_groups(const std::vector<SendSection>& sections, const std::vector<Target>& targets,
                                   bool strip, uint32_t image_width, uint32_t image_height);

double intersection_over_union(const EmrBox& a, const EmrBox& b);

// A point of the screenshot on the screen.
Point to_screen(const Point& p, const ScreenRect& window, uint32_t image_width, uint32_t image_height);

std::string group_log_label(const std::vector<std::string>& keys);
std::string log_text_or_dash(const std::optional<std::string>& text);
std::string group_box_name(const FillGroup& g);

// "Filling {} field{}…"
std::string fill_progress_title(size_t groups);

}  // namespace mivo::emr
