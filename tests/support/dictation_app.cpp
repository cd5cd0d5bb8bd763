/*
 * Builds the simulated application for dictation tests and reads back what was sent to the page
 * engine. Commands are recovered from the scripts recorded on the main window, so the constructor
 * creates that window, and each query reads the window's scripts again.
 */
#include "support/dictation_app.h"

#include <optional>

#include "dictation/settings_follow.h"

namespace mivo::test {

using platform::Json;

namespace {

const std::string kCommandHead = "window.__mivoPtt&&window.__mivoPtt.command(";

// The command's JSON text inside "window.__mivoPtt&&window.__mivoPtt.command(...)".
std::optional<std::string> command_text(const std::string& script) {
  if (!script.starts_with(kCommandHead)) return std::nullopt;
  // Drops the head and the closing parenthesis: with {"type":"x"} as the argument, 13 characters
  // follow the head and the first 12 are returned.
  return script.substr(kCommandHead.size(), script.size() - kCommandHead.size() - 1);
}

}  // namespace

platform::Monitor retina_screen(const std::string& name) {
  platform::Monitor m;
  m.name = name;
  m.size = {2880, 1800};
  m.work_position = {0, 50};
  m.work_size = {2880, 1750};
  m.scale_factor = 2;
  return m;
}

// The base class sets up the application first; the screen and main window are in place before the
// bar is built.
DictationApp::DictationApp(bool auto_advance, settings::Settings s) : ShellApp(auto_advance, std::move(s)) {
  desktop.add_app({kEpicPid, "Epic", "com.epic.hyperspace", "epic"});
  desktop.set_frontmost(kEpicPid);
  shell.set_monitors({retina_screen()});
  (void)shell.create_window({.label = "main", .url = "https://app.mivo.test/"});
  dictation::build_ptt_hud(handle);
  ptt().session.with([](dictation::PttSession& s) { s.enabled = s.known = s.signedIn = true; });
}

dictation::PttState& DictationApp::ptt() { return handle.state<dictation::PttState>(); }

dictation::HudState DictationApp::hud() { return ptt().hud.get(); }

std::vector<Json> DictationApp::engine_commands() {
  std::vector<Json> out;
  const auto main = shell.window("main");
  // Scripts that do not start with the command head are skipped, so other scripts in the window do
  // no harm.
  for (const auto& s : main->scripts)
    if (auto text = command_text(s)) out.push_back(Json::parse(*text));
  return out;
}

std::vector<Json> DictationApp::engine_commands_of(const std::string& type) {
  std::vector<Json> out;
  for (auto& c : engine_commands())
    if (c["type"] == type) out.push_back(c);
  return out;
}

// Parsing serves only to match the type. The text is returned unparsed, so a test can compare
// details such as key order.
std::string DictationApp::engine_command_text(const std::string& type) {
  const auto main = shell.window("main");
  for (const auto& s : main->scripts)
    if (auto text = command_text(s); text && Json::parse(*text)["type"] == type) return *text;
  return "";
}

}  // namespace mivo::test
