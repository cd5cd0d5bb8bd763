#include "app/card_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/status.h"
#include "assist/assist.h"
#include "emr/card.h"
#include "emr/emr_state.h"
#include "emr/window_choice.h"
#include "hotkey/hotkeys.h"
#include "paste/input.h"
#include "paste/pasteboard.h"

namespace mivo::app {

namespace {

constexpr auto kCopyLifetime = std::chrono::seconds(600);
constexpr double kCardWidth = 400, kMinHeight = 80, kMaxHeight = 700;

// Takes the card's waiting question out and answers it; nothing without one.
void answer_question(core::Handle& app, bool yes) {
  auto slot = app.state<emr::EmrState>().answer.exchange(nullptr);
  if (!slot) return;
  slot->send(platform::Json(yes));
  slot->close();
}

// A finite decimal number, the whole text.
std::optional<double> finite_number(const std::string& text) {
  // Read as a JSON number: the same in every locale and standard library.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (text.empty() || blank(text.front()) || blank(text.back())) return std::nullopt;
  auto parsed = platform::parse_strict(text);
  if (!parsed || !parsed->is_number()) return std::nullopt;
  double v = parsed->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

void copy_row(core::Handle& app, const std::optional<std::string>& key) {
  const auto now = app.clock().now();
  std::optional<std::string> text = app.state<emr::EmrState>().copy_stash.with([&](emr::CopyStash& s) {
    if (s.stored_at && now - *s.stored_at > kCopyLifetime) s.texts.clear();
    if (!key) return std::optional<std::string>();
    auto it = s.texts.find(*key);
    return it == s.texts.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  });
  if (text && paste::set_pasteboard_text(app.desktop(), *text)) {
    show_status(app, "Copied · click the EMR field and press " + hotkey::shortcut_display_text(app, paste::kPasteChord),
                true);
    return;
  }
  show_status(app, "Copy expired; send again", true);
}

void close_card(core::Handle& app) {
  auto& state = app.state<emr::EmrState>();
  state.copy_stash.with([](emr::CopyStash& s) { s.texts.clear(); });
  state.card.with([](emr::EmrCard& c) { c.phase = "closed"; });
  answer_question(app, false);
  emr::hide_emr_review(app);
}

void resize_card(core::Handle& app, const std::optional<std::string>& value) {
  if (!value) return;
  auto h = finite_number(*value);
  if (!h || !app.shell().has_window(emr::kReviewWindow)) return;
  (void)app.shell().set_size(emr::kReviewWindow, kCardWidth, std::clamp(*h, kMinHeight, kMaxHeight));
}

}  // namespace

void emr_action(core::Handle& app, const std::string& action, const std::optional<std::string>& value) {
  if (action == "confirm") return answer_question(app, true);
  if (action == "cancel") return answer_question(app, false);
  if (action == "chooseOther") {
    // The application the question was about is passed over by the watcher.
    const auto rejected = app.state<emr::EmrState>().asked_pid.get();
    answer_question(app, false);
    return emr::start_choose_emr_window(app, rejected);
  }
  if (action == "chooseWait") return emr::start_choose_emr_window(app);
  if (action == "changeApp") return emr::change_approved_app(app);
  if (action == "copy") return copy_row(app, value);
  if (action == "close") return close_card(app);
  if (action == "resize") return resize_card(app, value);
}

platform::OrderedJson get_emr_state(core::Handle& app) {
  return emr::emr_card_json(app.state<emr::EmrState>().card.get());
}

platform::OrderedJson get_assist_state(core::Handle& app) { return assist::get_assist_state(app); }
std::expected<platform::Json, std::string> receive_assist_values(core::Handle& app, const std::string& flow,
                                                                 const platform::Json& values,
                                                                 const platform::Json& context) {
  return assist::receive_assist_values(app, flow, values, context);
}

}  // namespace mivo::app
