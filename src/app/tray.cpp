/*
 * Builds the status item's menu from current state, shows it and carries out its clicks.
 * gather_tray_inputs collects everything the menu depends on, and tray_menu_from turns that into
 * rows without touching the application, so the same inputs give the same menu. The result is
 * stored in the shared tray model under its lock, and publish_tray hands the latest model to the
 * shell on the main thread. A click returns as an item id to on_menu_event, whose comparisons must
 * therefore match the ids given to the rows. Until create_tray has stored a model, rebuilds and
 * check updates change nothing.
 */
#include "app/tray.h"

#include <chrono>

#include "app/main_window.h"
#include "app/status.h"
#include "app/actions.h"
#include "app/windows.h"
#include "assist/assist.h"
#include "config/build_settings.h"
#include "diag/diag.h"
#include "dictation/dictation.h"
#include "emr/send.h"
#include "emr/window_choice.h"
#include "hotkey/hotkeys.h"
#include "paste/front_window.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "shortcuts/ptt_key.h"
#include "update/update_state.h"
#include "update/updater.h"

namespace mivo::app {

using platform::MenuItem;

// The table order is the order of the rows in the language submenu. Each code also becomes the end
// of a menu id and the value saved in the settings, so changing a code would leave saved choices
// without a matching row.
const std::vector<DictationLanguage>& dictation_languages() {
  static const std::vector<DictationLanguage> table = {
      {"detect", "Auto-detect (switches between languages)"},
      {"eng", "English"},
      {"cmn", "Mandarin (普通话)"},
      {"por", "Portuguese (Português)"},
      {"spa", "Spanish (Español)"},
      {"fra", "French (Français)"},
      {"jap", "Japanese (日本語)"},
  };
  return table;
}

// Returns nothing for a code outside the table, which lets language_items keep its default name,
// "English".
std::optional<std::string> language_name(std::string_view code) {
  for (const auto& l : dictation_languages())
    if (l.code == code) return std::string(l.label);
  return std::nullopt;
}

namespace {

MenuItem item(std::string id, std::string label, bool enabled = true) {
  MenuItem m;
  m.kind = MenuItem::Kind::Normal;
  m.id = std::move(id);
  m.label = std::move(label);
  m.enabled = enabled;
  return m;
}
MenuItem check(std::string id, std::string label, bool checked) {
  MenuItem m = item(std::move(id), std::move(label));
  m.kind = MenuItem::Kind::Check;
  m.checked = checked;
  return m;
}
MenuItem separator() {
  MenuItem m;
  m.kind = MenuItem::Kind::Separator;
  return m;
}
MenuItem submenu(std::string id, std::string label, std::vector<MenuItem> children) {
  MenuItem m = item(std::move(id), std::move(label));
  m.kind = MenuItem::Kind::Submenu;
  m.children = std::move(children);
  return m;
}
// The tab divides the label from the shortcut text within one string, as in "Open MIVO\t" followed
// by the key names.
std::string with_key(std::string label, const std::string& accelerator, platform::KeyNames names) {
  return label + "\t" + hotkey::shortcut_display_text(accelerator, names);
}

// An approval belongs to one account, so without an account there is no match even if approvals
// are stored. The first entry for the account wins and is returned as a copy, independent of the
// settings passed in.
std::optional<settings::EmrApproval> find_approved_app(const settings::Settings& s,
                                                       const std::optional<std::string>& account) {
  if (!account) return std::nullopt;
  for (const auto& a : s.emr.approved)
    if (a.account == *account) return a;
  return std::nullopt;
}

// An approval with a host reads as "Name · host", one without as the name alone.
std::string approval_label(const settings::EmrApproval& a) {
  if (a.host) return a.name + " · " + *a.host;
  return a.name;
}

// Templates of the current dictation kind come first, the rest under a disabled heading, both in
// the session's order. The check mark follows the id remembered for the current kind, since
// radiology and clinical dictation each keep their own last choice.
std::vector<MenuItem> template_items(const TrayInputs& in) {
  const auto& d = in.settings.dictation;
  const std::string kind(settings::dictation_kind_name(d.kind));
  const auto& chosen = d.kind == settings::DictationKind::Radiology ? d.lastTemplateId : d.lastClinicalTemplateId;
  // These point into in.session.templates, which stays unchanged while the rows are built; each
  // row then copies the id and name it needs.
  std::vector<const dictation::TemplateRef*> own, others;
  for (const auto& t : in.session.templates) (t.kind == kind ? own : others).push_back(&t);
  auto entry = [&](const dictation::TemplateRef* t) {
    return check("ptt-tpl:" + t->id, t->name, chosen.has_value() && *chosen == t->id);
  };
  std::vector<MenuItem> out;
  if (own.empty())
    out.push_back(item("ptt-none", "No dictation templates yet", false));
  else
    for (auto* t : own) out.push_back(entry(t));
  if (!others.empty()) {
    out.push_back(separator());
    out.push_back(item("ptt-others", "Other templates", false));
    for (auto* t : others) out.push_back(entry(t));
  }
  return out;
}

std::vector<MenuItem> language_items(const TrayInputs& in) {
  const std::string& chosen = in.settings.dictation.language;
  // The name stays "English" when the account reports no language or one that is not in the table.
  // This affects only the label; the setting itself remains "account".
  std::string account = "English";
  if (in.session.language)
    if (auto n = language_name(*in.session.language)) account = *n;
  std::vector<MenuItem> out;
  out.push_back(check("ptt-lang:account", "Same as my MIVO account (" + account + ")", chosen == "account"));
  out.push_back(separator());
  for (const auto& l : dictation_languages())
    out.push_back(check("ptt-lang:" + std::string(l.code), std::string(l.label), chosen == l.code));
  return out;
}

// Called only when the session has dictation enabled. It brings its own separators at both ends,
// so the rows around it stay divided.
void dictation_block(const TrayInputs& in, std::vector<MenuItem>& menu) {
  const auto& d = in.settings.dictation;
  const bool radiology = d.kind == settings::DictationKind::Radiology;
  menu.push_back(separator());
  // With a permission missing, the row can be clicked and on_menu_event opens the dictation guide.
  // Otherwise it is a disabled line that only tells how to use the key.
  if (in.missing_key_permission)
    menu.push_back(item("ptt-key-hint", "Dictation key off: allow " + *in.missing_key_permission + "…"));
  else
    menu.push_back(item("ptt-info",
                        std::string("Dictate: ") + (d.mode == settings::DictationMode::Toggle ? "press" : "hold or tap") +
                            " " + in.ptt_key_label,
                        false));
  menu.push_back(submenu("ptt-templates", radiology ? "Report template" : "Clinical template", template_items(in)));
  menu.push_back(submenu("ptt-languages", "Dictation language", language_items(in)));
  menu.push_back(item("ptt-box", with_key("Show or hide the dictation bar", d.hudHotkey, in.key_names)));
  // Enabled only when a report visit is stored, so there is something to open.
  menu.push_back(item("ptt-open-last", radiology ? "Open last report in MIVO" : "Open last note in MIVO",
                      in.has_last_result));
  menu.push_back(item("ptt-guide", "Dictation set-up…"));
  menu.push_back(separator());
}

void emr_block(const TrayInputs& in, std::vector<MenuItem>& menu) {
  // Both the session's account and the stored approvals decide these rows. Signed out, the window
  // shows as not chosen, and choosing or forgetting one is disabled.
  const auto approved = find_approved_app(in.settings, in.session.account);
  menu.push_back(item("send-emr", with_key("Send to EMR (beta)", in.settings.emr.hotkey, in.key_names)));
  menu.push_back(item("emr-app", "EMR window: " + (approved ? approval_label(*approved) : "not chosen yet"), false));
  menu.push_back(item("emr-change", approved ? "Change EMR window…" : "Choose EMR window…",
                      in.session.account.has_value()));
  menu.push_back(item("emr-forget", "Forget EMR window", approved.has_value()));
  // The submenu has an empty id because only its children are acted on; find_menu_item skips empty
  // ids.
  menu.push_back(submenu("", "EMR Assist",
                         {item("assist-learn", "Learn…"), item("assist-run", "Run…"), separator(),
                          item("assist-stop", "Stop")}));
}

// Goes down into submenus, because the environment rows sit one level below the top. Only check
// rows with the given id change, and an id that is not present is ignored.
void set_checked(std::vector<MenuItem>& menu, std::string_view id, bool on) {
  for (auto& m : menu) {
    if (m.kind == MenuItem::Kind::Check && m.id == id) m.checked = on;
    if (!m.children.empty()) set_checked(m.children, id, on);
  }
}

std::string web_app_host(bool production) { return production ? config::kWebAppHost : config::kStagingWebAppHost; }

// For menu clicks, which have no caller to hand an error to: the result of apply_settings is
// dropped here.
void apply_ignoring(core::Handle& app, settings::Settings next) { (void)settings::apply_settings(app, std::move(next)); }

}  // namespace

TrayInputs gather_tray_inputs(core::Handle& app) {
  TrayInputs in;
  in.settings = settings::settings_snapshot(app);
  // The dictation record may be missing in reduced set-ups (tools, tests).
  auto* ptt = app.try_state<dictation::PttState>();
  // Without a dictation record the session keeps its default value, and has_last_result below
  // becomes false because the null test comes first.
  if (ptt) in.session = ptt->session.get();
  if (auto* u = app.try_state<update::UpdateState>()) in.update_version = update::pending_update_version(*u);
  in.hotkey_failure = core::app_state(app).hotkey_failure.get();
  in.has_last_result = ptt && ptt->report_visit.get().has_value();
  const auto missing = shortcuts::current_ptt_key_permission(app);
  // The field is filled only when a permission is really missing, so its presence alone is what
  // switches the dictation row to the hint.
  if (missing != shortcuts::PttKeyPermission::None) in.missing_key_permission = shortcuts::permission_names(missing);
  in.ptt_key_label = shortcuts::current_ptt_key_label(app);
  in.key_names = app.desktop().key_names();
  in.production_host = web_app_host(true);
  in.staging_host = web_app_host(false);
  return in;
}

std::vector<MenuItem> tray_menu_from(const TrayInputs& in) {
  const auto& s = in.settings;
  std::vector<MenuItem> menu;
  // A hotkey failure puts its warning and the retry row above everything else; they are gone at
  // the next rebuild once the failure is cleared.
  if (in.hotkey_failure) {
    menu.push_back(item("hotkeys-taken", "⚠ " + in.hotkey_failure->title, false));
    menu.push_back(item("hotkeys-retry", "Retry hotkeys"));
    menu.push_back(separator());
  }
  menu.push_back(item("open", with_key("Open MIVO", s.hotkeys.open, in.key_names)));
  menu.push_back(item("new-visit", "New visit"));
  menu.push_back(item("paste", with_key("Paste latest note", s.hotkeys.paste, in.key_names)));
  if (in.session.enabled) dictation_block(in, menu);
  if (s.emr.enabled) emr_block(in, menu);
  menu.push_back(separator());
  menu.push_back(check("section-mode", "Section mode (S, O, A, P one at a time)", s.sectionMode));
  menu.push_back(item("clear-note", "Forget note now"));
  menu.push_back(separator());
  // One value drives both environment rows, with opposite signs, so exactly one of them is
  // checked.
  const bool production = s.environment == settings::Environment::Production;
  menu.push_back(submenu("", "Environment",
                         {check("env-production", "Production (" + in.production_host + ")", production),
                          check("env-staging", "Staging, for testing (" + in.staging_host + ")", !production)}));
  menu.push_back(item("settings", "Settings…"));
  menu.push_back(submenu("", "Help",
                         {item("diag-copy", "Copy diagnostics for MIVO support"),
                          item("diag-folder", "Open log folder")}));
  menu.push_back(separator());
  if (in.update_version) {
    menu.push_back(item("update-restart", "Restart to update to " + *in.update_version));
    menu.push_back(separator());
  }
  menu.push_back(item("quit", "Quit MIVO Desktop"));
  return menu;
}

std::expected<std::vector<MenuItem>, std::string> build_tray_menu(core::Handle& app) {
  return tray_menu_from(gather_tray_inputs(app));
}

// Shows the stored model and returns success when there is none yet. Callers change the model
// first and must have released the tray lock, since the model is read again here.
platform::Status publish_tray(core::Handle& app) {
  // The closure reads the model when it runs, so item changes from several
  // threads always end with the latest one shown.
  auto put = [&app]() -> platform::Status {
    auto model = core::app_state(app).tray.get();
    if (!model) return {};
    return app.shell().set_tray(model->model);
  };
  auto& shell = app.shell();
  // On the main thread the closure is run directly; queuing it and waiting would hold up the very
  // thread that has to run it.
  if (shell.on_main_thread()) return put();
  // Two failures are possible: r itself fails when the wait does, for instance after 3 s, while
  // the status inside it is the shell's own answer from set_tray.
  auto r = platform::run_on_main_wait<platform::Status>(shell, put, std::chrono::seconds(3), "Menu timed out");
  if (!r) return std::unexpected(r.error());
  return *r;
}

std::expected<void, std::string> create_tray(core::Handle& app) {
  auto menu = build_tray_menu(app);
  if (!menu) return std::unexpected(menu.error());
  core::TrayHandles handles;
  handles.model.id = kTrayId;
  handles.model.icon = kTrayIcon;
  handles.model.color_icon = kTrayColorIcon;
  handles.model.tooltip = "MIVO Desktop";
  handles.model.menu = std::move(*menu);
  // The new model has to be stored before publishing, because publish_tray takes what it shows
  // from there. The earlier one is kept so that a failed publish can put it back.
  auto previous = core::app_state(app).tray.exchange(std::move(handles));
  if (auto shown = publish_tray(app); !shown) {
    core::app_state(app).tray.set(std::move(previous));
    return std::unexpected(shown.error());
  }
  return {};
}

void rebuild_tray_menu(core::Handle& app) {
  // The menu is built before the tray lock is taken, as gathering the inputs reads several other
  // pieces of shared state. Only the finished rows are moved in under the lock; title, tooltip and
  // icons are left alone.
  auto menu = build_tray_menu(app);
  if (!menu) return;
  const bool has_item = core::app_state(app).tray.with([&](std::optional<core::TrayHandles>& tray) {
    if (!tray) return false;
    tray->model.menu = std::move(*menu);
    return true;
  });
  if (has_item) (void)publish_tray(app);
}

// Changes check marks in the existing rows without gathering inputs again, so labels and the set
// of rows stay as they were. Rows that appear or disappear need rebuild_tray_menu.
void update_menu_checks(core::Handle& app, settings::Environment environment, bool section_mode) {
  const bool has_item = core::app_state(app).tray.with([&](std::optional<core::TrayHandles>& tray) {
    if (!tray) return false;
    set_checked(tray->model.menu, "section-mode", section_mode);
    set_checked(tray->model.menu, "env-staging", environment == settings::Environment::Staging);
    set_checked(tray->model.menu, "env-production", environment == settings::Environment::Production);
    return true;
  });
  if (has_item) (void)publish_tray(app);
}

// Searches depth first, testing a row before its children. The pointer leads into the given menu
// and is valid only while that menu is neither changed nor destroyed; null means no row has the
// id.
const MenuItem* find_menu_item(const std::vector<MenuItem>& menu, std::string_view id) {
  for (const auto& m : menu) {
    if (!m.id.empty() && m.id == id) return &m;
    if (auto* c = find_menu_item(m.children, id)) return c;
  }
  return nullptr;
}

void set_dictation_language(core::Handle& app, const std::string& code) {
  auto next = settings::settings_snapshot(app);
  // Picking the language already in use stops here, so nothing is logged or applied.
  if (next.dictation.language == code) return;
  next.dictation.language = code;
  // The log records only whether the account's language or a specific one was picked, not which.
  diag::diag_log(std::string("dictation language set (") + (code == "account" ? "account" : "chosen") + ")");
  apply_ignoring(app, std::move(next));
}

void retry_hotkeys(core::Handle& app) {
  auto r = hotkey::register_hotkeys(app, settings::settings_snapshot(app));
  // A failed registration is logged and ends the retry; the follow-up check is scheduled only
  // after success.
  if (!r) {
    diag::diag_log("hotkeys: " + r.error());
    return;
  }
  hotkey::schedule_hotkey_check(app, true);
}

void change_approved_app(core::Handle& app) { emr::change_approved_app(app); }

void forget_approved_app(core::Handle& app) { emr::forget_approved_app(app); }

// Maps a clicked row's id to its action. An id that matches nothing falls through without effect,
// as with the disabled rows "ptt-info" and "emr-app".
void on_menu_event(core::Handle& app, const std::string& id) {
  using settings::Environment;
  if (id == "open") return show_main_window(app, false);
  if (id == "new-visit") return show_main_window(app, true);
  if (id == "paste") return start_paste_action(app);
  // The front window is captured while the click is being handled and passed along, so the send
  // works from the window seen at that moment.
  if (id == "send-emr") {
    (void)emr::send_to_emr(app, paste::capture_front_window(app.desktop()));
    return;
  }
  if (id == "settings") return open_settings_window(app);
  if (id == "ptt-guide" || id == "ptt-key-hint") return open_dictation_guide(app);
  if (id == "ptt-box") return dictation::toggle_dictation_bar(app);
  if (id == "ptt-open-last") return dictation::hud_action(app, "openReport", std::nullopt);
  // The prefix has 8 characters, so "ptt-tpl:42" passes "42" on. The menu is rebuilt afterwards to
  // draw the check marks from the current settings.
  if (id.starts_with("ptt-tpl:")) {
    dictation::hud_action(app, "setTemplate", id.substr(8));
    return rebuild_tray_menu(app);
  }
  // Here the prefix has 9 characters: "ptt-lang:spa" gives "spa", and "ptt-lang:account" gives the
  // special value "account".
  if (id.starts_with("ptt-lang:")) return set_dictation_language(app, id.substr(9));
  if (id == "hotkeys-retry") return retry_hotkeys(app);
  if (id == "emr-change") return change_approved_app(app);
  if (id == "emr-forget") return forget_approved_app(app);
  if (id == "assist-learn") return assist::assist_start(app, assist::AssistMode::Learn);
  if (id == "assist-run") return assist::assist_start(app, assist::AssistMode::Run);
  if (id == "assist-stop") return assist::request_assist_stop(app.state<assist::AssistState>());
  if (id == "section-mode") {
    // The new value comes from the settings, not from the row's check mark, so a mark that is out
    // of date cannot turn the switch the wrong way.
    auto next = settings::settings_snapshot(app);
    next.sectionMode = !next.sectionMode;
    return apply_ignoring(app, std::move(next));
  }
  if (id == "clear-note") {
    // Every field cleared, the section index back to 0.
    core::app_state(app).note.set(core::NoteStore{});
    return show_status(app, "Note forgotten", true);
  }
  // Both rows share one path: a fresh snapshot gets the chosen environment and goes through
  // apply_settings, even when that environment is already in use.
  if (id == "env-production" || id == "env-staging") {
    auto next = settings::settings_snapshot(app);
    next.environment = id == "env-production" ? Environment::Production : Environment::Staging;
    return apply_ignoring(app, std::move(next));
  }
  // The pasteboard write may wait; menu clicks arrive on the main thread.
  if (id == "diag-copy") return platform::spawn_detached("copy-diagnostics", [&app] { diag::copy_diagnostics(app); });
  if (id == "diag-folder") return diag::open_log_folder(app);
  if (id == "update-restart") return update::install_update_and_restart(app);
  if (id == "quit") return quit_app(app, "menu");
}

}  // namespace mivo::app
