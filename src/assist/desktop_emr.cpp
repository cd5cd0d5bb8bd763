/*
 * Reads and operates one EMR window through the desktop's window, accessibility and input calls.
 * The window number selects the frame, title and picture, while the owner's process id decides
 * whether a focused or hit element belongs to the EMR. Controls found by point, by focus or by
 * walking the tree are all described by control_of, so the click and typing guards get the same
 * form each time. Clicks and scrolls first check that the window is in front at their point; text
 * and keys carry no point, so the focus must be settled before they are sent.
 */
#include "assist/desktop_emr.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "emr/send_fill.h"
#include "emr/site_host.h"
#include "emr_os/fill.h"
#include "emr_os/fill_access.h"
#include "emr_os/screenshot.h"
#include "paste/input.h"

namespace mivo::assist {

using platform::AxElement;
using platform::Desktop;

namespace {

// A window's tree is walked this far and no further.
constexpr size_t kMaxElements = 2000;
// This bounds the climb in ancestor_labels as well as the descent in controls, so a parent chain
// that loops still ends.
constexpr int kMaxDepth = 40;
// Above the element under a point, the control it belongs to is this close.
constexpr int kPointAncestors = 4;

// A missing attribute, a value of another type and a null element all give none, so a result can
// be used without a further null test.
std::optional<AxElement> element_of(Desktop& d, const AxElement& e, const char* name) {
  auto v = emr_os::element_attribute(d, e, name);
  if (!v) return std::nullopt;
  if (auto* el = std::get_if<AxElement>(&*v); el && *el) return *el;
  return std::nullopt;
}

std::vector<AxElement> children_of(Desktop& d, const AxElement& e) {
  auto v = emr_os::element_attribute(d, e, "AXChildren");
  if (!v) return {};
  if (auto* list = std::get_if<std::vector<AxElement>>(&*v)) return *list;
  return {};
}

// These roles end the upward walks. An element whose role can't be read does not match, and the
// walk goes on past it.
bool is_window_or_app(Desktop& d, const AxElement& e) {
  auto role = emr_os::string_attribute(d, e, "AXRole");
  return role == "AXWindow" || role == "AXApplication" || role == "AXSystemWide";
}

FieldKind kind_of(Desktop& d, const AxElement& e) {
  const auto role = emr_os::string_attribute(d, e, "AXRole");
  // Dropdown roles are tested before the general role class, so they stay Select whatever class
  // they would get there.
  if (role == "AXPopUpButton" || role == "AXComboBox") return FieldKind::Select;
  const emr_os::RoleClass c = emr_os::element_role_class(d, e);
  if (c.kind == emr_os::RoleClass::Kind::TextInput) return FieldKind::Text;
  // Toolbars and tab groups hold controls rather than being one to click. As Other they are left
  // out of controls(), and control_at climbs past them.
  if (c.kind == emr_os::RoleClass::Kind::Control && c.role != "AXToolbar" && c.role != "AXTabGroup")
    return FieldKind::Button;
  return FieldKind::Other;
}

// The labels of the elements that hold e, nearest first, up to its window.
std::vector<std::string> ancestor_labels(Desktop& d, const AxElement& e) {
  std::vector<std::string> out;
  std::optional<AxElement> at = element_of(d, e, "AXParent");
  // Holders without a label are skipped, and the window's own label is not included. A button in
  // group "Plan" inside group "Visit" gives {"Plan", "Visit"}.
  for (int depth = 0; at && depth < kMaxDepth && !is_window_or_app(d, *at); ++depth) {
    if (auto label = emr_os::element_label(d, *at)) out.push_back(*label);
    at = element_of(d, *at, "AXParent");
  }
  return out;
}

std::optional<EmrControl> control_of(Desktop& d, const AxElement& e, std::vector<std::string> ancestors) {
  auto frame = emr_os::element_frame(d, e);
  // Without a frame there is no place to act on, so the element is dropped. A missing label is
  // kept as an empty string, which click_refusal turns down.
  if (!frame) return std::nullopt;
  EmrControl c;
  c.label = emr_os::element_label(d, e).value_or("");
  c.kind = kind_of(d, e);
  c.x = frame->x, c.y = frame->y, c.width = frame->width, c.height = frame->height;
  auto enabled = emr_os::element_attribute(d, e, "AXEnabled");
  // Only an explicit false disables the control; a missing AXEnabled or one of another type counts
  // as enabled.
  const bool disabled = enabled && std::holds_alternative<bool>(*enabled) && !std::get<bool>(*enabled);
  c.editable = c.kind == FieldKind::Text && !disabled;
  // The nearest label must be copied out before the list is moved away on the next step.
  if (!ancestors.empty()) c.container = ancestors.front();
  c.ancestor_labels = std::move(ancestors);
  return c;
}

// The window's element in the application's tree: the focused one, else the first.
std::optional<AxElement> window_element(Desktop& d, platform::Pid pid) {
  const AxElement app = d.ax_application(pid);
  if (!app) return std::nullopt;
  return emr::front_window_element(d, app);
}

uint16_t keycode_of(KeyName k) {
  switch (k) {
    case KeyName::Enter: return platform::keycode::kReturn;
    case KeyName::Tab: return platform::keycode::kTab;
    case KeyName::Escape: return platform::keycode::kEscape;
    case KeyName::Backspace: return platform::keycode::kDelete;
  }
  return platform::keycode::kEscape;
}

}  // namespace

DesktopEmr::DesktopEmr(core::Handle& app, const emr::WindowFrame& window) : app_(app), window_(window) {}

// The frame is read anew at each call, so a moved window is followed. Only a missing frame gives
// none; an unreadable title or document becomes an empty string.
std::optional<WindowLook> DesktopEmr::look() {
  Desktop& d = app_.desktop();
  auto bounds = emr_os::current_window_bounds(d, window_.number);
  if (!bounds) return std::nullopt;
  return WindowLook{bounds->x, bounds->y, bounds->width, bounds->height,
                    emr::window_title(d, window_.number).value_or(""),
                    emr::window_document(d, window_.owner_pid).value_or("")};
}

// This compares processes, not windows: another window of the same application also counts as in
// front, which is why click and scroll test their point as well.
bool DesktopEmr::in_front() { return app_.desktop().frontmost_app_pid() == window_.owner_pid; }

void DesktopEmr::bring_to_front() { (void)app_.desktop().activate_app(window_.owner_pid); }

std::expected<AssistCapture, std::string> DesktopEmr::capture() {
  Desktop& d = app_.desktop();
  auto shot = emr_os::capture_window_png(d, window_.number, kAssistMaxImageSide);
  if (!shot) return std::unexpected(shot.error());  // a side below 64 pixels is refused there too
  // Pixels of the picture per point of the window.
  const auto bounds = emr_os::current_window_bounds(d, window_.number);
  // A picture 1600 pixels wide of a window 800 points wide gives 2. When the frame is gone or has
  // no width the scale is NaN, which compares unequal to everything, so a caller has to test for
  // it with isnan.
  const double scale = bounds && bounds->width > 0 ? shot->width / bounds->width : std::nan("");
  return AssistCapture{std::move(shot->png), shot->width, shot->height, scale};
}

std::optional<EmrControl> DesktopEmr::control_at(double x, double y) {
  Desktop& d = app_.desktop();
  auto hit = d.ax_element_at(x, y);
  // An element of another process at this point, such as an overlay, gives none.
  if (!hit || !*hit || d.ax_pid(*hit) != window_.owner_pid) return std::nullopt;
  // The control the element belongs to: itself or one of its nearest holders.
  AxElement e = *hit, at = *hit;
  // The four rounds test the element itself and up to three holders. For an image in a group in a
  // button, the third round settles on the button. If no round matches, e is still the element
  // that was hit, and it is reported as Other.
  for (int i = 0; i < kPointAncestors; ++i) {
    if (kind_of(d, at) != FieldKind::Other) {
      e = at;
      break;
    }
    auto parent = element_of(d, at, "AXParent");
    if (!parent || is_window_or_app(d, *parent)) break;
    at = *parent;
  }
  // The labels are collected from the chosen control up to the window, beyond the four rounds
  // above, so the click guard also sees distant holders.
  return control_of(d, e, ancestor_labels(d, e));
}

std::vector<EmrControl> DesktopEmr::controls() {
  Desktop& d = app_.desktop();
  std::vector<EmrControl> out;
  auto window = window_element(d, window_.owner_pid);
  if (!window) return out;
  // Depth first in the tree's order, so like controls keep their order on screen.
  struct Item {
    AxElement e;
    std::vector<std::string> ancestors;
    int depth;
  };
  std::vector<Item> stack;
  for (auto& c : children_of(d, *window)) stack.push_back({c, {}, 1});
  // The stack is popped from its back, so children A, B, C are stored as C, B, A and visited as A,
  // B, C. The reverse iteration further down does the same for deeper levels.
  std::reverse(stack.begin(), stack.end());
  size_t seen = 0;
  // Each visited element counts, listed or not. At the limit the controls found so far are
  // returned, without an error.
  while (!stack.empty() && seen < kMaxElements) {
    Item item = std::move(stack.back());
    stack.pop_back();
    ++seen;
    // An element of kind Other is not listed, but its children are still walked, so buttons inside
    // plain groups are found.
    if (kind_of(d, item.e) != FieldKind::Other)
      if (auto c = control_of(d, item.e, item.ancestors)) out.push_back(std::move(*c));
    if (item.depth >= kMaxDepth) continue;
    std::vector<std::string> inner = item.ancestors;
    // Inserting at the front keeps the nearest holder first, the order ancestor_labels gives and
    // control_of relies on for the container.
    if (auto label = emr_os::element_label(d, item.e)) inner.insert(inner.begin(), *label);
    auto kids = children_of(d, item.e);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, inner, item.depth + 1});
  }
  return out;
}

std::optional<EmrControl> DesktopEmr::focused() {
  Desktop& d = app_.desktop();
  AxElement e = emr_os::focused_element(d);
  if (!e || d.ax_pid(e) != window_.owner_pid) return std::nullopt;
  // Unlike control_at, this does not climb to a holder: the focused element itself is described,
  // since it is the one that receives typed text.
  return control_of(d, e, ancestor_labels(d, e));
}

std::expected<void, std::string> DesktopEmr::click(double x, double y) {
  const emr_os::FillWindow w = emr::fill_window(window_);
  // A click lands only in the EMR window, while it is active and on top there.
  if (!emr_os::window_in_front_at(app_.desktop(), w, x, y))
    return std::unexpected(std::string("another window covers that point"));
  return paste::click_at_point(app_, x, y);
}

std::expected<void, std::string> DesktopEmr::type_text(const std::string& text) {
  // The lambda keeps its own copy of the text because it runs on the main thread, not here.
  return paste::input_on_main(app_, [text](platform::InputSession& s) { return s.type_text(text); });
}

std::expected<void, std::string> DesktopEmr::press(KeyName key) {
  const uint16_t code = keycode_of(key);
  return paste::input_on_main(app_, [code](platform::InputSession& s) -> paste::Reply {
    // The release is sent only after a press that succeeded; a failed press is returned as the
    // error.
    if (auto down = s.key(code, true); !down) return down;
    return s.key(code, false);
  });
}

std::expected<void, std::string> DesktopEmr::scroll(int64_t dy) {
  auto bounds = emr_os::current_window_bounds(app_.desktop(), window_.number);
  if (!bounds) return std::unexpected(std::string("The EMR window was closed"));
  // The wheel acts at the window's centre, taken from the current frame: a window at (100, 200)
  // sized 800 by 600 is scrolled at (500, 500).
  const double x = bounds->x + bounds->width * 0.5, y = bounds->y + bounds->height * 0.5;
  if (!emr_os::window_in_front_at(app_.desktop(), emr::fill_window(window_), x, y))
    return std::unexpected(std::string("another window covers that point"));
  return paste::input_on_main(app_, [x, y, dy](platform::InputSession& s) { return s.scroll(x, y, dy); });
}

bool DesktopEmr::list_open() {
  // An open dropdown holds the focus on its list or one of its entries.
  Desktop& d = app_.desktop();
  // Only the focus is examined, so a list that is on screen without holding the focus reads as
  // closed.
  AxElement e = emr_os::focused_element(d);
  if (!e || d.ax_pid(e) != window_.owner_pid) return false;
  const auto role = emr_os::string_attribute(d, e, "AXRole");
  return role == "AXList" || role == "AXMenu" || role == "AXMenuItem" || role == "AXCell";
}

bool DesktopEmr::esc_held() { return app_.desktop().key_held(platform::keycode::kEscape); }

void DesktopEmr::sleep(std::chrono::milliseconds d) { app_.clock().sleep_for(d); }

}  // namespace mivo::assist
