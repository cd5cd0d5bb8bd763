/*
 * Turns the review card into JSON and keeps its window in step with the card held in EmrState.
 * Writers go through change_card, which edits the shared card under its lock, then sends a copy to
 * the window and shows it. set_card does the same with a whole new card and can place the window
 * first. The position is worked out apart from the move, from the monitors and frame handed in.
 */
#include "emr/card.h"

#include <cmath>
#include <limits>

#include "emr/emr_state.h"

namespace mivo::emr {

namespace {

using platform::OrderedJson;

// Truncated toward zero into 32 bits, clamped; NaN counts as 0.
int64_t trunc_i32(double v) {
  // NaN would pass both range tests below, and converting it to an integer is undefined, so it is
  // caught first.
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(v);
}

int32_t clamp_i32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// Left and top edges count as inside, right and bottom ones do not, so a point on the seam of two
// adjoining monitors matches just one.
bool holds(const platform::Monitor& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y && x < static_cast<double>(m.position.x) + m.size.width &&
         y < static_cast<double>(m.position.y) + m.size.height;
}

}  // namespace

OrderedJson card_patient_json(const Patient& p) {
  OrderedJson o = OrderedJson::object();
  o["name"] = p.name;
  o["dateOfBirth"] = platform::ordered_or_null(p.dateOfBirth);
  o["healthCard"] = platform::ordered_or_null(p.healthCard);
  return o;
}

OrderedJson card_screen_patient_json(const ScreenPatient& p) {
  OrderedJson o = OrderedJson::object();
  o["name"] = platform::ordered_or_null(p.name);
  o["dateOfBirth"] = platform::ordered_or_null(p.dateOfBirth);
  o["healthCard"] = platform::ordered_or_null(p.healthCard);
  o["confidence"] = std::isfinite(p.confidence) ? OrderedJson(p.confidence) : OrderedJson(nullptr);
  return o;
}

OrderedJson emr_card_json(const EmrCard& card) {
  OrderedJson j = OrderedJson::object();
  j["phase"] = card.phase;
  j["title"] = card.title;
  j["detail"] = card.detail;
  j["screenPatient"] = card.screenPatient ? card_screen_patient_json(*card.screenPatient) : OrderedJson(nullptr);
  j["expectedPatient"] = card.expectedPatient ? card_patient_json(*card.expectedPatient) : OrderedJson(nullptr);
  OrderedJson rows = OrderedJson::array();
  for (const auto& r : card.rows) {
    OrderedJson row = OrderedJson::object();
    row["key"] = r.key;
    row["heading"] = r.heading;
    row["status"] = r.status;
    row["field"] = platform::ordered_or_null(r.field);
    row["detail"] = r.detail;
    rows.push_back(std::move(row));
  }
  j["rows"] = std::move(rows);
  j["undoHint"] = card.undoHint;
  j["elapsedMs"] = card.elapsedMs;
  return j;
}

void emit_emr_state(core::Handle& app, const EmrCard& card) {
  (void)app.shell().emit_to(kReviewWindow, kCardEvent, platform::Json::parse(platform::to_text(emr_card_json(card))));
}

std::optional<platform::PhysicalPosition> review_card_position(const std::vector<platform::Monitor>& monitors,
                                                               const std::optional<WindowFrame>& frame) {
  const platform::Monitor* chosen = nullptr;
  if (frame) {
    // The probe point is multiplied by the factor of the monitor being tested. A frame at x 100, y
    // 50 and 800 wide gives (500, 70), tested as (1000, 140) where the factor is 2.
    const double px = frame->x + frame->width * 0.5, py = frame->y + 20;
    for (const auto& m : monitors)
      if (holds(m, px * m.scale_factor, py * m.scale_factor)) {
        chosen = &m;
        break;
      }
  }
  // The shell lists the primary monitor first.
  if (!chosen && !monitors.empty()) chosen = &monitors.front();
  if (!chosen) return std::nullopt;
  const double s = chosen->scale_factor;
  // With a work area from x 0, 2880 wide and factor 2, x is 2880 - 800 - 32 = 2048. The sums run
  // in 64 bits and are clamped only at the end.
  const int64_t x = int64_t{chosen->work_position.x} + chosen->work_size.width - trunc_i32(400 * s) - trunc_i32(16 * s);
  const int64_t y = int64_t{chosen->work_position.y} + trunc_i32(16 * s);
  return platform::PhysicalPosition{clamp_i32(x), clamp_i32(y)};
}

void show_emr_review(core::Handle& app, const std::optional<WindowFrame>& frame) {
  auto& shell = app.shell();
  if (!shell.has_window(kReviewWindow)) return;
  if (auto at = review_card_position(shell.monitors(), frame)) (void)shell.set_position(kReviewWindow, *at);
}

void hide_emr_review(core::Handle& app) {
  if (app.shell().has_window(kReviewWindow)) (void)app.shell().hide(kReviewWindow);
}

// The callback runs with the card locked, so it must not lock another EmrState field. The emit and
// the show use the copy, after the lock is released.
void change_card(core::Handle& app, const std::function<void(EmrCard&)>& change) {
  EmrCard copy = app.state<EmrState>().card.with([&](EmrCard& c) {
    change(c);
    return c;
  });
  emit_emr_state(app, copy);
  if (app.shell().has_window(kReviewWindow)) (void)app.shell().show(kReviewWindow);
}

// Placing comes first because change_card shows the window, which could otherwise appear at its
// old place and then jump.
void set_card(core::Handle& app, bool place, const std::optional<WindowFrame>& frame, EmrCard card) {
  if (place) show_emr_review(app, frame);
  change_card(app, [&](EmrCard& c) { c = std::move(card); });
}

std::string card_phase(core::Handle& app) {
  return app.state<EmrState>().card.with([](const EmrCard& c) { return c.phase; });
}

}  // namespace mivo::emr
