/*
 * Brings a changed Settings value into effect in the running program. apply_settings checks and
 * registers the hotkeys first, then saves through store_settings_flag, and only after that updates
 * the window, dictation, keys and tray. An error up to the save leaves the stored value as it was,
 * and a refusal over hotkeys registers the old ones again. store_settings_flag is where the file
 * and AppState are both written, under one lock, while settings_snapshot hands out copies to work
 * with.
 */
#include "settings/apply.h"

#include <mutex>

#include "core/app_state.h"
#include "app/web_urls.h"
#include "app/main_window.h"
#include "app/tray.h"
#include "config/context.h"
#include "diag/diag.h"
#include "dictation/settings_follow.h"
#include "hotkey/hotkeys.h"
#include "platform/text.h"
#include "settings/settings_file.h"
#include "shortcuts/key_watch.h"

namespace mivo::settings {

namespace {

// Serialises "write the file, store the value" so the file and AppState never
// disagree when two changes overlap (apply_settings, the single-flag writes:
// both go through store_settings_flag).
std::mutex& write_mutex() {
  // The static is built on first use, which C++ makes thread-safe. The mutex is not recursive, so
  // a change callback running under it must not call store_settings_flag or apply_settings.
  static std::mutex m;
  return m;
}

bool hotkeys_differ(const Settings& a, const Settings& b) {
  // The EMR key is compared even while EMR is disabled, so editing it alone also leads to a new
  // registration and a new tray.
  return a.hotkeys.open != b.hotkeys.open || a.hotkeys.paste != b.hotkeys.paste || a.emr.enabled != b.emr.enabled ||
         a.emr.hotkey != b.emr.hotkey;
}

bool same_key(const std::string& a, const std::string& b) {
  auto pa = hotkey::parse_hotkey(a);
  auto pb = hotkey::parse_hotkey(b);
  // Two spellings that parse to the same key are equal. If either does not parse, only identical
  // text counts as the same.
  if (pa && pb) return *pa == *pb;
  return a == b;
}

// old's accelerator for the action of a taken key; none when old did not use it.
std::optional<std::string> old_accelerator(const Settings& old, hotkey::ShortcutKind kind) {
  switch (kind) {
    case hotkey::ShortcutKind::Open:
      return old.hotkeys.open;
    case hotkey::ShortcutKind::Paste:
      return old.hotkeys.paste;
    case hotkey::ShortcutKind::SendToEmr:
      // With EMR disabled the old settings held no key for it, so a failure to get the key now
      // counts as new.
      if (old.emr.enabled) return old.emr.hotkey;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool dictation_menu_differs(const DictationSettings& a, const DictationSettings& b) {
  // Fields left out here, such as hudPositions and barMinimized, change without a menu rebuild.
  return a.hotkey != b.hotkey || a.hudHotkey != b.hudHotkey || a.mode != b.mode ||
         a.lastTemplateId != b.lastTemplateId || a.lastClinicalTemplateId != b.lastClinicalTemplateId ||
         a.kind != b.kind || a.language != b.language;
}

}  // namespace

Settings settings_snapshot(core::Handle& app) { return core::app_state(app).settings.get(); }

void emit_settings(core::Handle& app) { (void)app.shell().emit_all("mivo-settings", nullptr); }

std::optional<std::string> other_copy_name(platform::Desktop& desktop, const std::string& identifier) {
  std::string sibling = config::sibling_identifier(identifier);
  platform::Pid own = desktop.own_pid();
  for (const auto& running : desktop.running_apps_with_bundle_id(sibling)) {
    // This process is never reported as the other copy, whatever the desktop lists for the sibling
    // identifier.
    if (running.pid == own) continue;
    return platform::ascii_lower(sibling).find("staging") != std::string::npos ? "MIVO Desktop Staging"
                                                                                 : "MIVO Desktop";
  }
  return std::nullopt;
}

void point_main_window(core::Handle& app, std::optional<app::AppAction> action) {
  if (!app.shell().has_window(app::kMainWindow)) return;
  bool production = settings_snapshot(app).environment == Environment::Production;
  (void)app.shell().set_title(app::kMainWindow, app::window_title(production));
  // The window opens the status page, which is given the web app address as its target. An empty
  // action, as apply_settings passes, is not NewVisit and so asks for no new visit.
  std::string target = app::web_app_url(production, action == app::AppAction::NewVisit);
  (void)app.shell().navigate(app::kMainWindow, app::status_page_url(production, target, std::nullopt));
}

std::expected<void, std::string> store_settings_flag(core::Handle& app,
                                                      const std::function<void(Settings&)>& change) {
  core::AppState& st = core::app_state(app);
  // The read belongs under the lock too. A copy taken before it could be stale and would undo a
  // change stored in between.
  std::lock_guard l(write_mutex());
  Settings s = st.settings.get();
  change(s);
  // The file goes first: if writing fails, AppState keeps the old value and readers never see one
  // that was not saved.
  if (auto w = write_settings_file(s, st.settings_path); !w) return std::unexpected(w.error());
  st.settings.set(std::move(s));
  return {};
}

std::expected<void, std::string> apply_settings(core::Handle& app, Settings next) {
  normalize_settings(next);
  const Settings old = settings_snapshot(app);

  // A conflict blocks the change only if the old settings had none. Settings whose keys already
  // collide can still be edited in other fields.
  if (auto fresh = check_box_key_conflict(next); !fresh && check_box_key_conflict(old))
    return std::unexpected(fresh.error());

  if (hotkeys_differ(next, old)) {
    if (auto r = hotkey::register_hotkeys(app, next); !r) {
      (void)hotkey::register_hotkeys(app, old);
      return std::unexpected(r.error());
    }
    // Registration can succeed as a whole while single keys were refused. A refused key that old
    // already used for the same action is accepted, since this change did not cause it; a newly
    // chosen one brings the old hotkeys back and ends in an error.
    for (const auto& taken : hotkey::failed_hotkeys()) {
      auto before = old_accelerator(old, taken.kind);
      if (before && same_key(*before, taken.accelerator)) continue;
      if (taken.kind != hotkey::ShortcutKind::Open && taken.kind != hotkey::ShortcutKind::Paste &&
          taken.kind != hotkey::ShortcutKind::SendToEmr)
        continue;
      (void)hotkey::register_hotkeys(app, old);
      auto other = other_copy_name(app.desktop(), config::kIdentifier);
      std::string reason = other ? *other + " is also running and probably has it" : "another app already uses it";
      return std::unexpected("Could not use " + hotkey::shortcut_display_text(app, taken.accelerator) + ": " + reason +
                             ".");
    }
  }

  if (next.sectionMode != old.sectionMode)
    core::app_state(app).note.with([](core::NoteStore& n) { n.section_index = 0; });

  if (auto w = store_settings_flag(app, [&](Settings& s) { s = next; }); !w)
    return std::unexpected("Could not save settings: " + w.error());

  // This must follow the save, because point_main_window reads the environment from AppState and
  // not from next.
  if (next.environment != old.environment) point_main_window(app, std::nullopt);
  if (next.dictation.mode != old.dictation.mode)
    dictation::set_toggle_mode(app, next.dictation.mode == DictationMode::Toggle);
  if (next.dictation.hotkey != old.dictation.hotkey || next.dictation.hudHotkey != old.dictation.hudHotkey)
    shortcuts::register_ptt_key(app);
  if (next.dictation.kind != old.dictation.kind) dictation::set_hud_kind(app, next.dictation.kind);

  // Changed hotkeys recreate the tray, changed dictation fields rebuild its menu, and in all other
  // cases only the check marks are refreshed.
  if (hotkeys_differ(next, old)) {
    (void)app::create_tray(app);
  } else if (dictation_menu_differs(next.dictation, old.dictation)) {
    app::rebuild_tray_menu(app);
  } else {
    app::update_menu_checks(app, next.environment, next.sectionMode);
  }
  emit_settings(app);
  return {};
}

}  // namespace mivo::settings
