/*
 * Reads the accessibility tree to tell which element lies under a screen point or holds the
 * cursor, and whether text may go into it. Attribute reads go through element_attribute, which
 * turns a null element or a failed read into an empty optional, so the functions built on it meet
 * one kind of absence. classify_role sorts role names into text input, control and other, and the
 * point and focus checks combine that class with the element's process or frame. The one state
 * kept between calls is the flag in screen_is_locked that limits its log line to one.
 */
#include "emr_os/fill_access.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "diag/diag.h"
#include "emr_os/compare_text.h"
#include "platform/text.h"
#include "sections/sections.h"

namespace mivo::emr_os {

using platform::AxValue;

// On macOS a messaging timeout set on the system-wide element holds for the whole process, so a
// hung application cannot block later calls for long. A null element is returned as it is, without
// a timeout.
AxElement system_wide_element(Desktop& d) {
  AxElement e = d.ax_system_wide();
  if (e) d.ax_set_messaging_timeout(e, 0.5);
  return e;
}

std::optional<AxValue> element_attribute(Desktop& d, const AxElement& e, const std::string& name) {
  if (!e) return std::nullopt;
  auto v = d.ax_attribute(e, name);
  if (!v) return std::nullopt;
  return *v;
}

// A value of another type counts as absent, the same as a failed read.
std::optional<std::string> string_attribute(Desktop& d, const AxElement& e, const std::string& name) {
  auto v = element_attribute(d, e, name);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

std::optional<Frame> element_frame(Desktop& d, const AxElement& e) {
  auto pos = element_attribute(d, e, "AXPosition");
  auto size = element_attribute(d, e, "AXSize");
  if (!pos || !size) return std::nullopt;
  auto* p = std::get_if<platform::AxPoint>(&*pos);
  auto* s = std::get_if<platform::AxSize>(&*size);
  // Written as !(width > 0) rather than width <= 0 so that NaN is refused too. A box without area
  // has no frame here, and callers treat it like one whose position cannot be read.
  if (!p || !s || !(s->width > 0) || !(s->height > 0)) return std::nullopt;
  return Frame{p->x, p->y, s->width, s->height};
}

AxElement focused_element(Desktop& d) {
  auto v = element_attribute(d, system_wide_element(d), "AXFocusedUIElement");
  if (!v) return nullptr;
  if (auto* e = std::get_if<AxElement>(&*v)) return *e;
  return nullptr;
}

std::optional<std::string> element_label(Desktop& d, const AxElement& e) {
  auto desc = string_attribute(d, e, "AXDescription");
  // The title is asked for only when there is no description at all; a description that is present
  // but blank ends as no label. The text is returned untrimmed, so same_box_label trims both sides
  // before comparing.
  std::optional<std::string> chosen = desc ? desc : string_attribute(d, e, "AXTitle");
  if (!chosen || platform::trim_unicode(*chosen).empty()) return std::nullopt;
  return chosen;
}

// Names are matched exactly, case included. A missing or unlisted role becomes Other, and the
// difference from Control matters to text_box_at_point: Other lets its climb go on to the parent,
// Control ends it.
RoleClass classify_role(const std::optional<std::string>& role) {
  static const char* const text[] = {"AXTextField", "AXTextArea", "AXComboBox", "Edit", "Document"};
  static const char* const controls[] = {
      "AXButton", "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXMenuButton", "AXMenuItem", "AXMenuBarItem",
      "AXLink", "AXTab", "AXTabGroup", "AXToolbar", "AXSlider", "AXIncrementor", "AXDisclosureTriangle", "Button",
      "CheckBox", "RadioButton", "MenuItem", "TabItem", "Hyperlink"};
  if (!role) return {};
  for (const char* t : text)
    if (*role == t) return {RoleClass::Kind::TextInput, ""};
  for (const char* c : controls)
    if (*role == c) return {RoleClass::Kind::Control, *role};
  return {};
}

RoleClass element_role_class(Desktop& d, const AxElement& e) {
  RoleClass c = classify_role(string_attribute(d, e, "AXRole"));
  // The subrole is read only once the role says text input, which spares a call for other
  // elements. An empty optional never equals the literal, so a box without a subrole stays text
  // input.
  if (c.kind == RoleClass::Kind::TextInput && string_attribute(d, e, "AXSubrole") == "AXSecureTextField")
    return {};
  return c;
}

RoleClass role_class_at_point(Desktop& d, double x, double y) {
  // Called for the timeout it sets; the returned element is not needed.
  system_wide_element(d);
  auto e = d.ax_element_at(float(x), float(y));
  if (!e || !*e) return {};
  return element_role_class(d, *e);
}

// The hit may be a piece inside the box, such as a text run, so the search climbs from it: the hit
// itself and at most three ancestors are classed. With a plain group inside an AXTextArea, the
// first pass gives Other and the second returns the area. A control on the way ends the search, so
// a button is never taken for the text box around it. The process is compared for the hit, before
// the climb.
AxElement text_box_at_point(Desktop& d, platform::Pid pid, double x, double y) {
  system_wide_element(d);
  auto hit = d.ax_element_at(x, y);
  if (!hit || !*hit || d.ax_pid(*hit) != pid) return nullptr;
  AxElement e = *hit;
  for (int i = 0; i < 4 && e; ++i) {
    RoleClass c = element_role_class(d, e);
    if (c.kind == RoleClass::Kind::TextInput) return e;
    if (c.kind == RoleClass::Kind::Control) return nullptr;
    auto parent = element_attribute(d, e, "AXParent");
    auto* p = parent ? std::get_if<AxElement>(&*parent) : nullptr;
    e = p ? *p : nullptr;
  }
  return nullptr;
}

bool frame_contains(const Frame& f, double x, double y) {
  return x >= f.x && x <= f.x + f.width && y >= f.y && y <= f.y + f.height;
}

double frame_iou(const Frame& a, const Frame& b) {
  return emr::intersection_over_union({a.x, a.y, a.width, a.height}, {b.x, b.y, b.width, b.height});
}

// True only when a focused element with a readable frame lies elsewhere. False therefore also
// covers no focus and no frame, and does not prove that the cursor is at the point;
// blind_point_ready takes those same unknowns as not ready.
bool focus_outside_point(Desktop& d, double x, double y) {
  AxElement f = focused_element(d);
  if (!f) return false;
  auto frame = element_frame(d, f);
  return frame && !frame_contains(*frame, x, y);
}

bool blind_point_ready(Desktop& d, platform::Pid pid, double x, double y) {
  AxElement f = focused_element(d);
  if (!f || d.ax_pid(f) != pid) return false;
  if (element_role_class(d, f).kind != RoleClass::Kind::TextInput) return false;
  auto frame = element_frame(d, f);
  return frame && frame_contains(*frame, x, y);
}

std::string rect_text(double x, double y, double w, double h) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.0f,%.0f w%.0f h%.0f", x, y, w, h);
  return buf;
}

// The description passes through section_key_of_heading and the other attributes through
// log_token, so no raw attribute text is joined into the line. Unreadable attributes become empty
// strings and an unreadable frame becomes "-", so a null element still gives a line.
std::string describe_element(Desktop& d, const AxElement& e) {
  std::string role = string_attribute(d, e, "AXRole").value_or("");
  std::string sub = string_attribute(d, e, "AXSubrole").value_or("");
  auto desc = string_attribute(d, e, "AXDescription");
  auto frame = element_frame(d, e);
  return diag::log_token(role) + "/" + diag::log_token(sub) + " id=" + diag::log_token(string_attribute(d, e, "AXIdentifier").value_or("")) +
         " class=" + diag::log_token(string_attribute(d, e, "AXDOMClassList").value_or("")) +
         " name=" + sections::section_key_of_heading(desc.value_or("")) + " writable=? at " +
         (frame ? rect_text(frame->x, frame->y, frame->width, frame->height) : "-");
}

std::string role_class_text(const RoleClass& c) {
  switch (c.kind) {
    case RoleClass::Kind::TextInput: return "text";
    case RoleClass::Kind::Control: return diag::log_token(c.role);
    case RoleClass::Kind::Other: return "unknown control";
  }
  return "unknown control";
}

bool element_matches_group(Desktop& d, const AxElement& focused, const std::optional<Frame>& focused_frame,
                           const emr::ScreenRect& window, uint32_t image_width, uint32_t image_height,
                           const emr::FillGroup& group, const AxElement& group_element) {
  // The length is counted after trimming: 60 characters are refused, 61 go on.
  if (!group.multi_line || trim_chars(to_chars(group.text)).size() <= 60) return false;
  // A known element settles the question by identity; the geometry below serves only groups
  // without one.
  if (group_element) return d.ax_same(group_element, focused);
  if (!focused_frame) return false;
  emr::Point click = emr::to_screen(group.click, window, image_width, image_height);
  emr::Point tl = emr::to_screen({group.box.x, group.box.y}, window, image_width, image_height);
  emr::Point br = emr::to_screen({group.box.x + group.box.width, group.box.y + group.box.height}, window,
                                 image_width, image_height);
  // The group's box is held in image pixels, so both corners are converted to screen points before
  // it is compared. If the box is 400 by 100 and the focused frame covers it at 400 by 200, the
  // overlap is 40000 / 80000 = 0.5 and passes; at 400 by 210 it is about 0.48 and fails.
  Frame box{tl.x, tl.y, br.x - tl.x, br.y - tl.y};
  return frame_contains(*focused_frame, click.x, click.y) && frame_iou(box, *focused_frame) >= 0.5;
}

bool same_box_label(Desktop& d, const AxElement& new_element, const std::optional<std::string>& stored_label,
                    bool old_element_answers) {
  std::optional<std::string> label = new_element ? element_label(d, new_element) : std::nullopt;
  // With no stored label there is nothing to compare, so a match needs the new element to be
  // unlabelled as well and the old one to still answer.
  if (!stored_label) return !label && old_element_answers;
  if (!label) return false;
  std::string a = platform::trim_unicode(*label), b = platform::trim_unicode(*stored_label);
  // Surrounding blanks and ASCII case are ignored, so " Plan " matches "plan"; "Plan" and "Plans"
  // differ in size and do not.
  return a.size() == b.size() && platform::ascii_iequals(a, b);
}

bool screen_is_locked(Desktop& d) {
  switch (d.screen_lock_state()) {
    case Desktop::ScreenLock::Locked: return true;
    case Desktop::ScreenLock::Unlocked: return false;
    case Desktop::ScreenLock::Unknown: break;
  }
  if (d.unknown_lock_means_locked()) return true;
  static std::atomic<bool> said{false};
  // exchange sets the flag and returns its former value in one step, so with several threads here
  // only the first one logs.
  if (!said.exchange(true))
    diag::diag_log("emr: screen lock not known (no screen saver or login session answers); counted as unlocked");
  return false;
}

}  // namespace mivo::emr_os
