/*
 * Reports the app's state as JSON and applies settings changes that come in. get_state and
 * get_ptt_state build each answer anew from the stored settings, the managed records and questions
 * put to the shell and desktop, and keep nothing between calls. A save first restores the fields
 * the app maintains itself, then goes through settings::apply_settings and answers with a fresh
 * get_state. OrderedJson keeps members in the order they are assigned, so moving an assignment
 * changes the output.
 */
#include "app/state_commands.h"

#include "core/app_state.h"
#include "app/main_window.h"
#include "config/context.h"
#include "dictation/dictation.h"
#include "dictation/hud.h"
#include "dictation/hud_state.h"
#include "hotkey/hotkeys.h"
#include "settings/apply.h"
#include "settings/settings_file.h"
#include "shortcuts/ptt_key.h"

namespace mivo::app {

using platform::OrderedJson;

namespace {

// Null means that no permission is needed, and get_ptt_state turns it into a JSON null. Without a
// default case, compilers can warn when a new permission is not handled.
const char* key_needs(shortcuts::PttKeyPermission p) {
  switch (p) {
    case shortcuts::PttKeyPermission::Accessibility: return "accessibility";
    case shortcuts::PttKeyPermission::InputMonitoring: return "inputMonitoring";
    case shortcuts::PttKeyPermission::Both: return "both";
    case shortcuts::PttKeyPermission::None: break;
  }
  return nullptr;
}
}  // namespace

// Builds a command line for a POSIX shell. Spaces are covered by the double quotes; the four
// characters escaped below keep a special meaning inside them. The path /opt/a$b/mivo becomes
// "/opt/a\$b/mivo" --new-visit.
std::string launch_command_line(const std::filesystem::path& program) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" --new-visit";
}

OrderedJson get_state(core::Handle& app) {
  core::AppState& st = core::app_state(app);
  // One copy serves the whole answer, so the hotkey labels match the settings sent beside them.
  const settings::Settings s = st.settings.get();
  // Only the note's presence is reported, not its text. An empty string still counts as a note.
  const bool has_note = st.note.with([](const core::NoteStore& n) { return n.text.has_value(); });
  OrderedJson o = OrderedJson::object();
  o["settings"] = settings::settings_to_json(s);
  o["version"] = config::kVersion;
  o["platform"] = app.shell().os_name();
  // Asked on each call, so a permission granted while the app runs shows in the next answer.
  o["accessibility"] = app.desktop().permission_granted(platform::Permission::Accessibility);
  o["hasNote"] = has_note;
  o["openLabel"] = hotkey::shortcut_display_text(app, s.hotkeys.open);
  o["pasteLabel"] = hotkey::shortcut_display_text(app, s.hotkeys.paste);
  o["configPath"] = st.settings_path.string();
  o["commandLine"] = launch_command_line(app.shell().executable_path());
  return o;
}

// Guards against a sender with an older copy: if the stored language has changed since the sender
// read the settings, the stored one wins. A new field that the app updates by itself must be added
// here, or the next save puts the sender's old value back.
settings::Settings keep_maintained_fields(settings::Settings received, const settings::Settings& stored) {
  auto& d = received.dictation;
  const auto& k = stored.dictation;
  d.language = k.language;
  d.kind = k.kind;
  d.lastTemplateId = k.lastTemplateId;
  d.lastClinicalTemplateId = k.lastClinicalTemplateId;
  d.hudPositions = k.hudPositions;
  d.onboarded = k.onboarded;
  d.bar = k.bar;
  d.visitTemplate = k.visitTemplate;
  // Approvals therefore cannot be changed by a save; whatever list arrives is replaced by the
  // stored one.
  received.emr.approved = stored.emr.approved;
  return received;
}

std::expected<OrderedJson, std::string> save_settings(core::Handle& app, settings::Settings received) {
  const settings::Settings stored = core::app_state(app).settings.get();
  auto applied = settings::apply_settings(app, keep_maintained_fields(std::move(received), stored));
  if (!applied) return std::unexpected(applied.error());
  // Built again after applying, so the caller sees the settings as stored, not as it sent them.
  return get_state(app);
}

// A changed environment goes through apply_settings with the rest of the settings untouched. The
// same environment skips that and only points the main window again.
std::expected<void, std::string> set_environment(core::Handle& app, settings::Environment environment) {
  settings::Settings s = core::app_state(app).settings.get();
  if (s.environment != environment) {
    s.environment = environment;
    return settings::apply_settings(app, std::move(s));
  }
  settings::point_main_window(app, std::nullopt);
  return {};
}

OrderedJson session_json(const dictation::PttSession& session) {
  OrderedJson o = OrderedJson::object();
  o["known"] = session.known;
  o["signedIn"] = session.signedIn;
  o["enabled"] = session.enabled;
  o["templates"] = dictation::templates_json(session.templates);
  o["language"] = platform::ordered_or_null(session.language);
  // The member called "id" carries the session's account.
  o["id"] = platform::ordered_or_null(session.account);
  return o;
}

// The session, bar state, microphone check and settings are read one after another, not under a
// common lock, so they may be moments apart.
OrderedJson get_ptt_state(core::Handle& app) {
  const settings::Settings s = settings::settings_snapshot(app);
  const shortcuts::PttKey key = shortcuts::parse_ptt_key(s.dictation.hotkey);
  auto& ptt = app.state<dictation::PttState>();
  const dictation::PttSession session = ptt.session.get();
  // The bar state in its own member order (the page reads it as the bar does).
  OrderedJson hud = dictation::serialize_hud_state(dictation::hud_state_snapshot(app));
  // Only a chord is held as a string in the key variant, and only a chord can be registered with
  // the shell. For the other kinds the pointer is null and chord_registered stays false.
  const auto* chord = std::get_if<std::string>(&key);
  const bool chord_registered = chord && app.shell().is_shortcut_registered(*chord);
  const auto mic = ptt.mic_check.get();
  const bool tap_running = shortcuts::key_tap_running();
  const bool ax = app.desktop().permission_granted(platform::Permission::Accessibility);
  const bool im = app.desktop().permission_granted(platform::Permission::InputMonitoring);
  // Uses the same two permission readings that are reported below, so "keyNeeds" cannot contradict
  // them within one answer.
  const auto needs = shortcuts::ptt_key_permission(key, session.enabled, tap_running, ax, im);
  const auto& d = s.dictation;
  // Radiology has its own last template, and the other kinds share the clinical one. This is a
  // reference into s, which must stay in scope until it is used.
  const auto& current = d.kind == settings::DictationKind::Radiology ? d.lastTemplateId : d.lastClinicalTemplateId;

  OrderedJson o = OrderedJson::object();
  o["account"] = session_json(session);
  o["hud"] = std::move(hud);
  o["keyLabel"] = shortcuts::ptt_key_label(key, app.desktop().key_names());
  o["hotkey"] = d.hotkey;
  o["boxKeyLabel"] = hotkey::shortcut_display_text(app, d.hudHotkey);
  o["mode"] = std::string(settings::dictation_mode_name(d.mode));
  o["currentTemplate"] = platform::ordered_or_null(current);
  o["accessibility"] = ax;
  o["inputMonitoring"] = im;
  // Either route is enough: a registered chord counts without the key tap, and a running tap
  // counts without a chord.
  o["keyWatch"] = chord_registered || tap_running;
  o["keyIsModifier"] = shortcuts::is_modifier_key(key);
  const char* n = key_needs(needs);
  // The null case is built explicitly, because making a JSON string from a null char pointer is
  // undefined behaviour.
  o["keyNeeds"] = n ? OrderedJson(n) : OrderedJson(nullptr);
  o["mic"] = platform::ordered_or_null(mic);
  o["platform"] = app.shell().os_name();
  o["language"] = d.language;
  return o;
}

void open_mivo(core::Handle& app, bool new_visit) { show_main_window(app, new_visit); }

}  // namespace mivo::app
