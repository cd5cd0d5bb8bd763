#include "app/actions.h"

#include <glib.h>

#include <string>

#include "app/app_state.h"
#include "diag/diag.h"
#include "note/paste_note.h"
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

std::optional<AppAction> parse_action_word(std::string_view word) {
  while (!word.empty() && word.front() == '/') word.remove_prefix(1);
  while (!word.empty() && word.back() == '/') word.remove_suffix(1);
  if (word.empty()) return AppAction::Open;
  gchar* lowered = g_utf8_strdown(word.data(), static_cast<gssize>(word.size()));
  std::string w = lowered ? lowered : "";
  g_free(lowered);
  if (w == "open") return AppAction::Open;
  if (w == "new" || w == "newvisit" || w == "new-visit") return AppAction::NewVisit;
  if (w == "settings") return AppAction::Settings;
  if (w == "paste") return AppAction::Paste;
  if (w == "sendtoemr" || w == "send-to-emr") return AppAction::SendToEmr;
  if (w == "emrassist" || w == "emr-assist") return AppAction::EmrAssist;
  return std::nullopt;
}

std::optional<AppAction> parse_launch_arg(std::string_view argument) {
  std::string_view word;
  if (argument.starts_with("--")) word = argument.substr(2);
  else if (argument.starts_with("/")) word = argument.substr(1);
  else return std::nullopt;
  if (word.empty()) return std::nullopt;
  return parse_action_word(word);
}

// Minimal until the app actions are built: a second launch changes nothing yet.
void handle_instance_args(Handle&, const std::vector<std::string>&, const std::string&) {}

// Minimal until the actions are built: only the log line.
void run_action(Handle&, AppAction action) { diag::diag_log(std::string("action: ").append(action_name(action))); }

// Minimal first body until the helper windows land: focus an existing window.
void open_settings_window(Handle& app) {
  if (app.shell().has_window("settings")) app.shell().focus("settings");
}

void start_paste_action(Handle& app) {
  if (app_state(app).paste_busy.exchange(true)) return;  // one paste at a time
  platform::spawn_detached("paste", [&app] { note::paste_note(app); });
}

}  // namespace mivo::app
