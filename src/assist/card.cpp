/*
 * Turns the assist status into the card's JSON, sends it to the card window, and places that
 * window on a screen. update_card is the path for a change: it edits the shared status, takes a
 * copy, and passes the copy through emit_assist_state and serialize_assist_state. Placement stands
 * apart from this and reads only the window and monitor data.
 */
#include "assist/card.h"

#include <cmath>

#include "emr/card.h"

namespace mivo::assist {

using platform::OrderedJson;

namespace {
OrderedJson texts(const std::vector<std::string>& v) {
  OrderedJson a = OrderedJson::array();
  for (const auto& t : v) a.push_back(t);
  return a;
}
}  // namespace

OrderedJson serialize_assist_state(const AssistStatus& s) {
  OrderedJson o = OrderedJson::object();
  o["phase"] = s.phase;
  o["mode"] = s.mode;
  o["flow"] = s.flow;
  o["title"] = s.title;
  o["detail"] = s.detail;
  o["step"] = s.step;
  o["total"] = s.total ? OrderedJson(*s.total) : OrderedJson(nullptr);
  OrderedJson flows = OrderedJson::array();
  for (const auto& f : s.flows) {
    OrderedJson e = OrderedJson::object();
    e["id"] = f.id;
    e["name"] = f.name;
    e["fields"] = texts(f.fields);
    e["placeholders"] = texts(f.placeholders);
    flows.push_back(std::move(e));
  }
  o["flows"] = std::move(flows);
  o["screenPatient"] = s.screen_patient ? emr::card_screen_patient_json(*s.screen_patient) : OrderedJson(nullptr);
  o["expectedPatient"] = s.expected_patient ? emr::card_patient_json(*s.expected_patient) : OrderedJson(nullptr);
  return o;
}

AssistStatus assist_status_payload(AssistState& state) { return state.status.get(); }

void emit_assist_state(core::Handle& app, const AssistStatus& status) {
  // The ordered object goes through text because emit_to is given a platform::Json, which is a
  // different type.
  auto payload = platform::Json::parse(platform::to_text(serialize_assist_state(status)));
  (void)app.shell().emit_to(kAssistCardLabel, kAssistStateEvent, payload);
}

void position_assist_card(core::Handle& app, std::optional<CardRect> emr_window) {
  auto& shell = app.shell();
  if (!shell.has_window(kAssistCardLabel)) return;
  std::optional<platform::Monitor> chosen;
  if (emr_window) {
    // The probe point is the middle of the window's width, 20 points below its top edge, so a
    // window spanning two screens goes to the one holding that point.
    const double px = emr_window->x + emr_window->width * 0.5, py = emr_window->y + 20;
    for (const auto& m : shell.monitors()) {
      // Monitor frames are in pixels, so the point is scaled by each monitor's own factor before
      // the test: 500 points become 1000 at a factor of 2.
      const double x = px * m.scale_factor, y = py * m.scale_factor;
      if (x >= m.position.x && x < double(m.position.x) + m.size.width && y >= m.position.y &&
          y < double(m.position.y) + m.size.height) {
        chosen = m;
        break;
      }
    }
  }
  if (!chosen) {
    auto current = shell.current_monitor(kAssistCardLabel);
    if (!current || !*current) return;
    chosen = **current;
  }
  const double s = chosen->scale_factor;
  const auto width = static_cast<int32_t>(360 * s), margin = static_cast<int32_t>(16 * s);
  // The 220-point height serves only when the card's real size can't be read.
  int32_t height = static_cast<int32_t>(220 * s);
  if (auto size = shell.outer_size(kAssistCardLabel)) height = static_cast<int32_t>(size->height);
  // With a factor of 2 and a work area 2880 wide starting at 0, x is 2880 - 720 - 32 = 2128.
  const int32_t x = chosen->work_position.x + static_cast<int32_t>(chosen->work_size.width) - width - margin;
  const int32_t y = chosen->work_position.y + static_cast<int32_t>(chosen->work_size.height) - height - margin;
  (void)shell.set_position(kAssistCardLabel, {x, y});
}

void update_card(core::Handle& app, const std::function<void(AssistStatus&)>& change) {
  // The lambda returns by value, so the copy is complete before the lock is released.
  auto copy = app.state<AssistState>().status.with([&](AssistStatus& s) {
    change(s);
    return s;
  });
  emit_assist_state(app, copy);
  if (app.shell().has_window(kAssistCardLabel)) (void)app.shell().show(kAssistCardLabel);
}

}  // namespace mivo::assist
