/*
 * Drives the EMR window from model answers: assist_model_loop captures the window, asks run.model
 * for one action, carries it out through perform_action and turns the StepResult into a history
 * entry or the end of the job. State travels in AssistRun; assist_gate refreshes its bounds, which
 * click_at needs for its margin test. Steps that succeed pass through performed, which counts them
 * and collects what save_recipe stores. save_recipe therefore belongs after the loop, when
 * learned, touched_labels and forbidden_requests are complete.
 */
#include "assist/model_loop.h"

#include <algorithm>

#include "assist/assist.h"
#include "platform/text.h"

namespace mivo::assist {

namespace {

constexpr int kFrontAttempts = 7;
constexpr auto kFrontWait = std::chrono::milliseconds(500);
constexpr int kFocusWaits = 15;
constexpr auto kFocusWait = std::chrono::milliseconds(100);
constexpr double kMargin = 4;

bool is_go(const LoopEnd& e) { return std::holds_alternative<std::monostate>(e); }

void log(AssistRun& run, const std::string& line) {
  if (run.log) run.log(line);
}

// The edges are exclusive: in a window at x 100 with width 500, an x of 104 is refused and 105
// passes. A window 8 points wide or less has no accepted point.
bool inside_margin(const WindowLook& w, double x, double y) {
  return x > w.x + kMargin && x < w.x + w.width - kMargin && y > w.y + kMargin && y < w.y + w.height - kMargin;
}

StepAnchor anchor_of(const EmrControl& c) { return {c.label, c.kind, c.container, std::nullopt}; }

// Must run only after the window call succeeded, since what it appends to learned becomes the
// recipe. Key and scroll steps pass no label and leave touched_labels alone.
StepResult performed(AssistRun& run, RecipeStep learned, const std::string& label = {}) {
  ++run.actions;
  run.learned.push_back(std::move(learned));
  if (!label.empty()) run.touched_labels.push_back(label);
  return StepOk{};
}

StepResult click_at(AssistRun& run, double x, double y) {
  if (!inside_margin(run.bounds, x, y)) return StepFailed{"outside the EMR window"};
  auto control = run.emr_window->control_at(x, y);
  if (!control) return StepFailed{"nothing there"};
  if (auto r = click_refusal({control->label, control->kind, control->ancestor_labels}))
    return refuse_click(run, *r, control->label);
  if (auto done = run.emr_window->click(x, y); !done) return StepFailed{done.error()};
  // The recipe keeps the click as a fraction of the control, independent of where the control
  // sits: x 120 on a control at 100 with width 80 gives 0.25. A size under 1 counts as 1 to avoid
  // dividing by zero.
  const double w = std::max(control->width, 1.0), h = std::max(control->height, 1.0);
  ClickStep step{anchor_of(*control), {std::clamp((x - control->x) / w, 0.0, 1.0), std::clamp((y - control->y) / h, 0.0, 1.0)}};
  return performed(run, step, control->label);
}

// Types into the control that already has the focus, so the model has to focus the field in an
// earlier action.
StepResult type_value(AssistRun& run, const std::string& placeholder) {
  auto fill = fill_placeholder(run.flow, run.values, placeholder);
  if (!fill) return StepFailed{fill.error()};
  if (select_field_label(run.flow, fill->first)) return StepFailed{"{" + fill->first + "} is a dropdown: use select"};
  auto focused = run.emr_window->focused();
  // With nothing focused the guard gets no kind and must refuse, because *focused is read further
  // down without another test.
  if (auto r = typing_refusal(focused ? std::optional(focused->kind) : std::nullopt, focused && focused->editable))
    return StepFailed{*r};
  if (auto done = run.emr_window->type_text(fill->second); !done) return StepFailed{done.error()};
  // The step stores the placeholder key, not the text typed, so this job's value stays out of the
  // recipe.
  return performed(run, TypeStep{anchor_of(*focused), fill->first}, focused->label);
}

StepResult select_value(AssistRun& run, const std::string& placeholder) {
  auto fill = fill_placeholder(run.flow, run.values, placeholder);
  if (!fill) return StepFailed{fill.error()};
  auto label = select_field_label(run.flow, fill->first);
  if (!label) return StepFailed{"{" + fill->first + "} is not a dropdown"};
  auto controls = run.emr_window->controls();
  auto it = std::find_if(controls.begin(), controls.end(), [&](const EmrControl& c) { return c.label == *label; });
  if (it == controls.end()) return StepAnchorMissing{*label};
  if (auto r = click_refusal({it->label, it->kind, it->ancestor_labels})) return refuse_click(run, *r, it->label);
  if (auto done = run.emr_window->click(it->x + it->width * 0.5, it->y + it->height * 0.5); !done)
    return StepFailed{done.error()};
  // A click that returns without error does not prove the dropdown has the focus, so typing waits
  // for the expected label and the Select kind together. A mismatch is reset on each pass;
  // otherwise the control from the last poll would pass the test after the loop and receive the
  // value.
  std::optional<EmrControl> focused;
  for (int i = 0; i < kFocusWaits; ++i) {
    run.emr_window->sleep(kFocusWait);
    focused = run.emr_window->focused();
    if (focused && focused->label == *label && focused->kind == FieldKind::Select) break;
    focused.reset();
  }
  if (!focused) {
    auto now = run.emr_window->focused();
    log(run, "assist: dropdown '" + *label + "' did not take the focus; focused now: " + (now ? now->label : "nothing"));
    return StepFailed{"'" + *label + "' did not take the focus"};
  }
  // Typed into the open dropdown, the value picks its entry; no Enter follows.
  if (auto done = run.emr_window->type_text(fill->second); !done) return StepFailed{done.error()};
  return performed(run, SelectStep{anchor_of(*it), fill->first}, it->label);
}

}  // namespace

// One forbidden request is enough for save_recipe to reject the whole job, even when later steps
// succeed. Other refusals just return their text.
StepResult refuse_click(AssistRun& run, const ClickRefusal& r, const std::string& label) {
  if (r.forbidden) {
    ++run.forbidden_requests;
    log(run, "assist: refused a click on a forbidden control (" + label + ")");
  }
  return StepFailed{r.text};
}

// Reports the step in progress: with 3 actions counted, the number is 4.
void report_step(AssistRun& run, const std::string& text) {
  if (run.progress) run.progress({std::nullopt, text, run.actions + 1});
}

// Runs before the capture and again inside perform_action, since Esc may be held or the chart
// switched while the model is answering. A monostate result means bounds was just refreshed.
LoopEnd assist_gate(AssistRun& run) {
  if (run.stop->load()) return Stopped{};
  if (run.emr_window->esc_held()) {
    // Setting the shared flag makes the stop outlast the key press: a later gate returns Stopped
    // even after Esc is released.
    run.stop->store(true);
    log(run, "assist: Esc held, stopping");
    return Stopped{};
  }
  if (run.actions >= kMaxActionsPerJob) return "Stopped after " + std::to_string(kMaxActionsPerJob) + " actions";
  for (int attempt = 1; attempt <= kFrontAttempts; ++attempt) {
    auto look = run.emr_window->look();
    if (!look) return std::string("The EMR window was closed");
    run.bounds = *look;
    if (!run.first_look) run.first_look = *look;
    // A change is remembered in window_changed, so going back to the first chart does not let the
    // job continue.
    if (look->title != run.first_look->title || look->document != run.first_look->document) run.window_changed = true;
    if (run.window_changed) return std::string("The EMR window changed (another chart?); nothing more was typed");
    if (run.emr_window->in_front()) return std::monostate{};
    if (attempt == 1) {
      run.emr_window->bring_to_front();
      if (run.emr_window->in_front()) return std::monostate{};
    }
    log(run, "assist: EMR not in front, waiting (" + std::to_string(attempt) + " of " + std::to_string(kFrontAttempts) + ")");
    report_step(run, "Waiting for the EMR window to come to the front…");
    run.emr_window->sleep(kFrontWait);
    if (run.stop->load()) return Stopped{};
  }
  return std::string("Another window stayed in front of the EMR; nothing was typed");
}

StepResult perform_action(AssistRun& run, const Action& action) {
  LoopEnd gate = assist_gate(run);
  // Gate failures become StepFatal, so the loop ends instead of feeding them back to the model.
  if (std::holds_alternative<Stopped>(gate)) return StepFatal{std::nullopt};
  if (auto* text = std::get_if<std::string>(&gate)) return StepFatal{*text};
  return std::visit(
      [&](const auto& a) -> StepResult {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ClickAction>) {
          // Model coordinates are capture pixels, bounds are screen points. With an image 1000
          // wide and a window 500 wide at x 100, pixel 400 lands at 400 * 500 / 1000 + 100 = 300.
          // The gate above has just read bounds, so a window moved since the capture is still hit
          // at the matching spot.
          const double iw = run.image_width ? run.image_width : 1, ih = run.image_height ? run.image_height : 1;
          return click_at(run, a.x * run.bounds.width / iw + run.bounds.x, a.y * run.bounds.height / ih + run.bounds.y);
        } else if constexpr (std::is_same_v<T, TypeAction>) {
          return type_value(run, a.placeholder);
        } else if constexpr (std::is_same_v<T, SelectAction>) {
          return select_value(run, a.placeholder);
        } else if constexpr (std::is_same_v<T, KeyAction>) {
          if (a.name == KeyName::Enter && !run.emr_window->list_open()) {
            log(run, "assist: refused Enter outside an open list");
            return StepFailed{"Enter is only for picking from an open list"};
          }
          if (auto done = run.emr_window->press(a.name); !done) return StepFatal{done.error()};
          return performed(run, KeyStep{a.name});
        } else if constexpr (std::is_same_v<T, ScrollAction>) {
          if (auto done = run.emr_window->scroll(a.dy); !done) return StepFatal{done.error()};
          return performed(run, ScrollStep{a.dy});
        } else {
          return StepOk{};
        }
      },
      action);
}

namespace {

std::string action_card_text(const Action& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ClickAction>) return "Clicking";
        else if constexpr (std::is_same_v<T, TypeAction>) return "Typing {" + placeholder_key(a.placeholder) + "}";
        else if constexpr (std::is_same_v<T, SelectAction>) return "Choosing {" + placeholder_key(a.placeholder) + "}";
        else if constexpr (std::is_same_v<T, KeyAction>) return "Pressing " + std::string(key_name_word(a.name));
        else return "Scrolling";
      },
      action);
}

// The history entry of a blocked action: the feedback in place of its reason.
Action blocked_entry(const Action& action, const std::string& feedback) {
  Action entry = action_history_entry(action);
  std::visit(
      [&](auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, FailAction>) a.why = feedback;
        else if constexpr (!std::is_same_v<T, KeyAction> && !std::is_same_v<T, ScrollAction>) a.why = feedback;
      },
      entry);
  return entry;
}

}  // namespace

LoopEnd assist_model_loop(AssistRun& run) {
  if (!run.model) return std::string("Learn mode is off for this account");
  size_t blocked = 0;
  for (;;) {
    LoopEnd gate = assist_gate(run);
    if (!is_go(gate)) return gate;
    report_step(run, "Reading the EMR window…");
    auto capture = run.emr_window->capture();
    if (!capture) return capture.error();
    // perform_action converts the model's pixels with these sizes, so they must belong to the
    // capture sent in this request.
    run.image_width = capture->width;
    run.image_height = capture->height;
    report_step(run, "Asking MIVO for the next step…");
    auto action = (*run.model)(StepRequest{run.emr, run.flow.id, *capture, run.history});
    if (!action) return "MIVO did not answer: " + action.error();
    log(run, "assist: model says " + std::string(action_word(*action)));
    if (std::holds_alternative<DoneAction>(*action)) return std::monostate{};
    if (auto* fail = std::get_if<FailAction>(&*action)) return "MIVO stopped: " + fail->why;
    if (run.progress) run.progress({std::nullopt, action_card_text(*action), run.actions + 1});
    StepResult result = perform_action(run, *action);
    if (std::holds_alternative<StepOk>(result)) {
      run.history.push_back(action_history_entry(*action));
      blocked = 0;
      continue;
    }
    if (auto* fatal = std::get_if<StepFatal>(&result)) {
      if (!fatal->text) return Stopped{};
      return *fatal->text;
    }
    // What remains is StepFailed or StepAnchorMissing, both recoverable; the latter gives just the
    // missing label as text.
    const std::string text = std::holds_alternative<StepFailed>(result) ? std::get<StepFailed>(result).text
                                                                         : std::get<StepAnchorMissing>(result).label;
    log(run, "assist: action blocked (" + text + ")");
    // The test comes before the increment: with a limit of N, N blocked actions in a row go into
    // the history and the next one ends the job.
    if (blocked >= kMaxBlockedInARow) return "Stopped: " + text;
    // Blocked actions use up the action limit too; performed runs on success alone and has not
    // counted this one.
    ++run.actions;
    run.history.push_back(blocked_entry(*action, platform::utf8_prefix("BLOCKED: " + text, kHistoryTextChars)));
    ++blocked;
  }
}

// The forbidden test comes first, so a replay that met such a control also returns the error. A
// false result is no failure: there was nothing to store.
std::expected<bool, std::string> save_recipe(AssistRun& run, bool replay_only) {
  bool forbidden = run.forbidden_requests != 0;
  for (const auto& l : run.touched_labels) forbidden = forbidden || forbidden_control_word(l);
  if (forbidden) return std::unexpected(std::string("A forbidden control was asked for; the recipe was not saved"));
  if (replay_only || run.learned.empty()) return false;
  Recipe recipe{run.emr, std::nullopt, run.flow.id, run.learned, std::string("desktop-learn")};
  if (auto stored = run.put_recipe(recipe); !stored) return std::unexpected("Could not save the recipe: " + stored.error());
  return true;
}

}  // namespace mivo::assist
