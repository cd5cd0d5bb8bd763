/*
 * Plays a window and its controls from plain fields that a test sets, with no waiting and no real
 * input. Clicks, typed text, keys and scrolls are appended to inputs in call order, while focus
 * moves by a click or by the test. sleep() returns at once and gives the test a hook to change the
 * scene between steps.
 */
#pragma once
// A stand-in EMR window for EMR Assist's step engine: controls at fixed places,
// one focused control, and a record of every input it got.
#include <functional>
#include <string>
#include <vector>

#include "assist/model_loop.h"

namespace mivo::test {

using namespace mivo::assist;

struct FakeEmr : AssistEmr {
  WindowLook window{100, 100, 800, 600, "Chart - Ann", "ann.chart"};
  bool gone = false, front = true, comes_front = true, esc = false, open_list = false;
  std::vector<EmrControl> list;
  // Index into list; focused() uses at(), so an index past the end throws.
  std::optional<size_t> focus;
  std::vector<std::string> inputs;
  int sleeps = 0;
  std::function<void()> on_sleep;

  std::optional<WindowLook> look() override { return gone ? std::nullopt : std::optional(window); }
  bool in_front() override { return front; }
  // comes_front = false plays a window that refuses to come forward.
  void bring_to_front() override { front = comes_front; }
  std::expected<AssistCapture, std::string> capture() override { return AssistCapture{"png", 400, 300, 2.0}; }
  std::optional<EmrControl> control_at(double x, double y) override {
    // The right and bottom edges are outside: x = 10 with width 20 covers 10 up to, not including,
    // 30. The first match in list order is returned.
    for (const auto& c : list)
      if (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height) return c;
    return std::nullopt;
  }
  std::vector<EmrControl> controls() override { return list; }
  std::optional<EmrControl> focused() override { return focus ? std::optional(list.at(*focus)) : std::nullopt; }
  std::expected<void, std::string> click(double x, double y) override {
    // Recorded even when no control is hit, in which case focus stays; coordinates are cut to
    // whole numbers, 12.9 to 12.
    inputs.push_back("click " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    for (size_t i = 0; i < list.size(); ++i)
      if (x >= list[i].x && x < list[i].x + list[i].width && y >= list[i].y && y < list[i].y + list[i].height) focus = i;
    return {};
  }
  std::expected<void, std::string> type_text(const std::string& t) override {
    inputs.push_back("type " + t);
    return {};
  }
  std::expected<void, std::string> press(KeyName k) override {
    inputs.push_back("key " + std::string(key_name_word(k)));
    return {};
  }
  std::expected<void, std::string> scroll(int64_t dy) override {
    inputs.push_back("scroll " + std::to_string(dy));
    return {};
  }
  bool list_open() override { return open_list; }
  bool esc_held() override { return esc; }
  void sleep(std::chrono::milliseconds) override {
    ++sleeps;
    if (on_sleep) on_sleep();
  }
};

}  // namespace mivo::test
