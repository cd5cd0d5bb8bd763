#include "app/actions.h"

#include <glib.h>

#include "core/app_state.h"
#include "app/main_window.h"
#include "app/windows.h"
#include "assist/assist.h"
#include "diag/diag.h"
#include "emr/send.h"
#include "note/paste_note.h"
#include "paste/front_window.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace mivo::app {

std::string_view action_name(AppAction action) {
  switch (action) {
    case AppAction::Open: return "Open";
    case AppAction::NewVisit: return "NewVisit";
    case AppAction::Settings: return "Settings";
    case AppAction::Paste: return "Paste";
    case AppAction::SendToEmr: return "SendToEmr";
    case AppAction::EmrAssist: return "EmrAssist";
  }
  return "Open";
}

namespace {
std::string unicode_lower(std::string_view s) {
  if (s.empty()) return {};
  if (!platform::is_valid_utf8(s)) return platform::ascii_lower(s);
  gchar* lowered = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string out = lowered ? lowered : "";
  g_free(lowered);
  return out;
}
}  // namespace

std::optional<AppAction> parse_action_word(std::string_view word) {
  while (!word.empty() && word.front() == '/') word.remove_prefix(1);
  while (!word.empty() && word.back() == '/') word.remove_suffix(1);
  const std::string w = unicode_lower(word);
  if (w.empty() || w == "open") return AppAction::Open;
  if (w == "new" || w == "newvisit" || w == "new-visit") return AppAction::NewVisit;
  if (w == "settings") return AppAction::Settings;
  if (w == "paste") return AppAction::Paste;
  if (w == "sendtoemr" || w == "send-to-emr") return AppAction::SendToEmr;
  if (w == "emrassist" || w == "emr-assist") return AppAction::EmrAssist;
  return std::nullopt;
}

std::optional<AppAction> parse_launch_arg(std::string_view argument) {
  std::string_view rest;
  if (argument.size() >= 2 && argument.starts_with("--"))
    rest = argument.substr(2);
  else if (argument.starts_with("/"))
    rest = argument.substr(1);
  else
    return std::nullopt;
  if (rest.empty()) return std::nullopt;
  return parse_action_word(rest);
}

InstanceRequest read_instance_args(const std::vector<std::string>& arguments) {
  InstanceRequest r;
  for (size_t i = 1; i < arguments.size(); ++i)
    if (auto a = parse_launch_arg(arguments[i])) r.actions.push_back(*a);
  for (const auto& arg : arguments) {
    if (arg.size() >= 5 && platform::ascii_lower(arg.substr(0, 5)) == "mivo:") {
      r.has_link = true;
      break;
    }
  }
  return r;
}

void handle_instance_args(core::Handle& app, const std::vector<std::string>& arguments, const std::string&) {
  const InstanceRequest r = read_instance_args(arguments);
  if (!r.has_link && r.actions.empty()) {
    show_main_window(app, false);
    return;
  }
  for (AppAction a : r.actions) run_action(app, a);
}

void run_action(core::Handle& app, AppAction action) {
  diag::diag_log("action: " + std::string(action_name(action)));
  switch (action) {
    case AppAction::Settings: open_settings_window(app); break;
    case AppAction::Paste: start_paste_action(app); break;
    case AppAction::SendToEmr: emr::send_to_emr(app, paste::capture_front_window(app.desktop())); break;
    case AppAction::EmrAssist: assist::assist_start(app, assist::AssistMode::Run); break;
    case AppAction::Open: show_main_window(app, false); break;
    case AppAction::NewVisit: show_main_window(app, true); break;
  }
}

void quit_app(core::Handle& app, std::string_view source) {
  diag::diag_log("quit (" + std::string(source) + ")");
  diag::flush_log();
  app.shell().quit(0);
}

void start_paste_action(core::Handle& app) {
  if (core::app_state(app).paste_busy.exchange(true)) return;
  platform::spawn_detached("paste-note", [&app] { note::paste_note(app); });
}

}  // namespace mivo::app
