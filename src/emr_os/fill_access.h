#pragma once
// Accessibility access for filling the EMR's text boxes: the element under a
// screen point and whether it is a text box of the EMR process, an element's
// frame, label and value, the focused element, and a log description that never
// carries the field's own words. Read-only; calls are made from the worker.
#include <optional>
#include <string>

#include "emr/plan.h"
#include "platform/desktop.h"

namespace mivo::emr_os {

using platform::AxElement;
using platform::Desktop;

struct RoleClass {
  enum class Kind : uint8_t { TextInput, Control, Other };
  Kind kind = Kind::Other;
  std::string role;  // Control: the role name as read
};

struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
};

AxElement system_wide_element(Desktop& d);
std::optional<platform::AxValue> element_attribute(Desktop& d, const AxElement& e, const std::string& name);
std::optional<std::string> string_attribute(Desktop& d, const AxElement& e, const std::string& name);
std::optional<Frame> element_frame(Desktop& d, const AxElement& e);
AxElement focused_element(Desktop& d);
std::optional<std::string> element_label(Desktop& d, const AxElement& e);
RoleClass classify_role(const std::optional<std::string>& role);
// The class of the element's role; a password box is never text input.
RoleClass element_role_class(Desktop& d, const AxElement& e);
RoleClass role_class_at_point(Desktop& d, double x, double y);
AxElement text_box_at_point(Desktop& d, platform::Pid pid, double x, double y);
bool focus_outside_point(Desktop& d, double x, double y);
std::string describe_element(Desktop& d, const AxElement& e);
std::string role_class_text(const RoleClass& c);
std::string rect_text(double x, double y, double w, double h);
bool frame_contains(const Frame& f, double x, double y);  // bounds count as inside
double frame_iou(const Frame& a, const Frame& b);

// After a click at a point with no known box: the focused element is an
// editable text box of the EMR's process whose frame holds the point. Nothing
// focused is not ready.
bool blind_point_ready(Desktop& d, platform::Pid pid, double x, double y);

// The focused box is this group's (the scroll step of the screenshot check).
bool element_matches_group(Desktop& d, const AxElement& focused, const std::optional<Frame>& focused_frame,
                           const emr::ScreenRect& window, uint32_t image_width, uint32_t image_height,
                           const emr::FillGroup& group, const AxElement& group_element);

// The old box's label against a new element's (the page re-created the box).
bool same_box_label(Desktop& d, const AxElement& new_element, const std::optional<std::string>& stored_label,
                    bool old_element_answers);

// The screen lock: the desktop's answer; where no service answers, the
// desktop's rule (logged once when that counts as unlocked).
bool screen_is_locked(Desktop& d);

}  // namespace mivo::emr_os
