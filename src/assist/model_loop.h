#pragma once
// The model's step loop over one job: before every action the gate (stop, held
// Esc, the action limit, the EMR window still there, unchanged and in front),
// then the action, every click through the click guard and every value only into
// editable text; blocked actions are fed back to the model. The EMR is reached
// only through AssistEmr, so the loop runs against any window layer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assist/assist_state.h"
#include "assist/guard.h"
#include "assist/records.h"

namespace mivo::assist {

// One capture of the EMR window: a PNG with its own size (64 to 2048 pixels a side).
struct AssistCapture {
  std::string png;
  uint32_t width = 0, height = 0;
  double scale = 1.0;
};

// The EMR window as a gate check sees it (frame in points).
struct WindowLook {
  double x = 0, y = 0, width = 0, height = 0;
  std::string title;
  std::string document;  // the chart's document name, when the EMR shows one
};

// One control of the EMR window.
struct EmrControl {
  std::string label;
  std::optional<std::string> container;
  double x = 0, y = 0, width = 0, height = 0;  // screen points
  FieldKind kind = FieldKind::Other;
  bool editable = false;
  std::vector<std::string> ancestor_labels;  // nearest first
};

class AssistEmr {
 public:
  virtual ~AssistEmr() = default;
  virtual std::optional<WindowLook> look() = 0;  // none: the window is gone
  virtual bool in_front() = 0;
  virtual void bring_to_front() = 0;
  virtual std::expected<AssistCapture, std::string> capture() = 0;
  virtual std::optional<EmrControl> control_at(double x, double y) = 0;
  virtual std::vector<EmrControl> controls() = 0;
  virtual std::optional<EmrControl> focused() = 0;
  virtual std::expected<void, std::string> click(double x, double y) = 0;
  virtual std::expected<void, std::string> type_text(const std::string& text) = 0;
  virtual std::expected<void, std::string> press(KeyName key) = 0;
  virtual std::expected<void, std::string> scroll(int64_t dy) = 0;
  virtual bool list_open() = 0;
  virtual bool esc_held() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
};

struct StepRequest {
  std::string emr;
  std::string flow;
  AssistCapture capture;
  std::vector<Action> history;
};

struct AssistProgress {
  std::optional<uint64_t> total;
  std::string detail;
  uint64_t step = 0;
};

using ModelHook = std::function<std::expected<Action, std::string>(const StepRequest&)>;
using RecipePutHook = std::function<std::expected<void, std::string>(const Recipe&)>;
using ProgressHook = std::function<void(const AssistProgress&)>;
using LogHook = std::function<void(const std::string&)>;

struct AssistRun {
  AssistEmr* emr_window = nullptr;
  std::string emr;
  Flow flow;
  FlowValues values;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::optional<ModelHook> model;
  RecipePutHook put_recipe;
  ProgressHook progress;
  LogHook log;
  // The window as the job found it: a new title or document name is another chart.
  std::optional<WindowLook> first_look;
  bool window_changed = false;
  WindowLook bounds;
  uint32_t image_width = 1, image_height = 1;
  std::vector<Action> history;
  std::vector<RecipeStep> learned;
  std::vector<std::string> touched_labels;
  uint64_t actions = 0;  // every action carried out or blocked
  uint64_t forbidden_requests = 0;
};

struct Stopped {};
// A failure text, or stopped.
using LoopEnd = std::variant<std::monostate, Stopped, std::string>;  // monostate: success

struct StepOk {};
struct StepFailed {
  std::string text;
};
struct StepAnchorMissing {
  std::string label;
};
struct StepFatal {
  std::optional<std::string> text;  // none: stopped
};
using StepResult = std::variant<StepOk, StepFailed, StepAnchorMissing, StepFatal>;

// go (monostate), Stopped, or a failure text.
LoopEnd assist_gate(AssistRun& run);
StepResult perform_action(AssistRun& run, const Action& action);
LoopEnd assist_model_loop(AssistRun& run);
// Success with whether a draft was stored, or the failure text.
std::expected<bool, std::string> save_recipe(AssistRun& run, bool replay_only);
void report_step(AssistRun& run, const std::string& text);
// A refused click as a step result: a forbidden word is counted and logged.
StepResult refuse_click(AssistRun& run, const ClickRefusal& refusal, const std::string& label);

}  // namespace mivo::assist
