#pragma once
// Field filling: each planned group's text box is found under its located point,
// clicked, checked to hold the cursor, and pasted into with the paste keys, from
// the bottom of the window upwards. The fill stops for every later group when
// the window closes, moves or the cursor cannot be brought into a box. After
// the clipboard is restored, read_back decides per section whether the text is
// in its box; the boxes it cannot read go to the screenshot check.
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "emr/plan.h"
#include "emr/verify.h"
#include "emr_os/fill_access.h"

namespace mivo::emr_os {

// The approved EMR window: screen points, origin top-left.
struct FillWindow {
  emr::ScreenRect rect;
  uint64_t number = 0;
  platform::Pid owner_pid = 0;
};

struct FillFailure {
  std::string text;
  bool stop = false;
  static FillFailure stopping(std::string t) { return {std::move(t), true}; }
  static FillFailure skipping(std::string t) { return {std::move(t), false}; }
};

struct BoxResolution {
  enum class Kind : uint8_t { BlindPoint, TextBox, Skipped };
  Kind kind = Kind::BlindPoint;
  emr::Point point;  // screen point to click
  AxElement element;
  bool frame_known = false;
  Frame frame;
  std::optional<std::string> label;
  emr::Point offset;  // the point from the frame's top-left corner
  FillFailure failure;
};

struct FillResult {
  AxElement element;  // a pasted TextBox group's box after the fill
  std::vector<std::string> keys;
  std::optional<std::string> failure;
};

std::vector<FillResult> fill_targets(core::Handle& app, const FillWindow& window, uint32_t image_width,
                                     uint32_t image_height, const std::vector<emr::FillGroup>& groups);
emr::ReadBackMap read_back(core::Handle& app, const std::vector<emr::FillGroup>& groups,
                           const std::vector<FillResult>& results);

struct ScreenCheck {
  emr::FillGroup group;
  AxElement element;
};
std::vector<ScreenCheck> pending_screen_checks(const std::vector<emr::FillGroup>& groups,
                                               const std::vector<FillResult>& results,
                                               const emr::ReadBackMap& read_back);
size_t count_misplaced(const emr::ReadBackMap& read_back);
std::vector<emr::FillOutcome> results_to_outcomes(std::vector<FillResult> results);

// The window with this number as it is on screen now; none when it is gone.
std::optional<emr::ScreenRect> current_window_bounds(platform::Desktop& d, uint64_t number);
// More than 2 points in any of x, y, width, height.
bool window_moved(const emr::ScreenRect& now, const emr::ScreenRect& before);
// The window is the active one and the topmost window at the point.
bool window_in_front_at(platform::Desktop& d, const FillWindow& w, double x, double y);

std::expected<emr::Point, FillFailure> check_box(platform::Desktop& d, platform::Pid pid,
                                                 const emr::ScreenRect& window, BoxResolution& res,
                                                 const std::string& box_name, const std::string& log_label);

// The clipboard's write and the paste keys; on a pasteboard whose data is
// fetched after the keys, waits (bounded) until the pasting application has
// read it, so the next text or the restored clipboard is never what it gets.
std::expected<void, std::string> paste_text(core::Handle& app, const std::string& text);
inline constexpr std::chrono::milliseconds kPasteReadWait{1500};

// The field label in a failure text replaced by its log-safe form.
std::string log_reason(const std::string& text, const std::optional<std::string>& field_label);

}  // namespace mivo::emr_os
