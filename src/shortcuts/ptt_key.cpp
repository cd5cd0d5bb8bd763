/*
 * Turns the push-to-talk text of the dictation settings into a variant, a modifier index or
 * accelerator text, and works out its label and missing permission. The current_ functions parse a
 * fresh settings snapshot on each call, so no parsed key is cached here. Parsing, labelling and
 * the permission rule work on their arguments alone; the live tap, permission and session states
 * are gathered separately and passed in.
 */
#include "shortcuts/ptt_key.h"

#include "dictation/ptt_state.h"
#include "hotkey/hotkeys.h"
#include "platform/text.h"
#include "settings/apply.h"
#include "shortcuts/key_watch.h"

namespace mivo::shortcuts {

PttKey parse_ptt_key(std::string_view text) {
  const std::string trimmed = platform::trim_unicode(text);
  std::string word;
  // Spelling variants collapse to one word: "Right-Option" and "right_option" both become
  // "rightoption". Only this copy is stripped; trimmed keeps its case and separators for an
  // accelerator.
  for (char c : platform::ascii_lower(trimmed))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '-' && c != '_') word.push_back(c);
  if (word == "rightalt" || word == "altright" || word == "rightoption" || word == "optionright")
    return ModifierKey{0};
  if (word == "rightcmd" || word == "rightcommand" || word == "metaright" || word == "rightsuper")
    return ModifierKey{1};
  if (word == "rightctrl" || word == "rightcontrol" || word == "controlright") return ModifierKey{2};
  if (word == "rightshift" || word == "shiftright") return ModifierKey{3};
  // Empty or unknown text is no error here: it comes back as accelerator text.
  return trimmed;
}

std::string ptt_key_label(const PttKey& key, platform::KeyNames names) {
  if (const auto* m = std::get_if<ModifierKey>(&key)) {
    static constexpr const char* kKeys[] = {"Alt", "Super", "Control", "Shift"};
    // The index is a plain uint8_t, so the bound keeps kKeys from being read past its end.
    return m->index < 4 ? "Right " + hotkey::shortcut_key_symbol(kKeys[m->index], names) : "";
  }
  return hotkey::shortcut_display_text(std::get<std::string>(key), names);
}

bool is_modifier_key(const PttKey& key) { return std::holds_alternative<ModifierKey>(key); }

PttKeyPermission ptt_key_permission(const PttKey& key, bool wanted, bool tap_running, bool accessibility,
                                    bool input_monitoring) {
  if (!is_modifier_key(key) || !wanted || tap_running) return PttKeyPermission::None;
  // None here means no permission is lacking, not that the tap works: it may still be starting.
  if (accessibility && input_monitoring) return PttKeyPermission::None;
  if (accessibility) return PttKeyPermission::InputMonitoring;
  if (input_monitoring) return PttKeyPermission::Accessibility;
  return PttKeyPermission::Both;
}

std::string permission_names(PttKeyPermission p) {
  switch (p) {
    case PttKeyPermission::Accessibility: return "Accessibility";
    case PttKeyPermission::InputMonitoring: return "Input Monitoring";
    case PttKeyPermission::Both: return "Accessibility and Input Monitoring";
    case PttKeyPermission::None: break;
  }
  return "";
}

PttKey current_ptt_key(core::Handle& app) { return parse_ptt_key(settings::settings_snapshot(app).dictation.hotkey); }

std::string current_ptt_key_label(core::Handle& app) {
  return ptt_key_label(current_ptt_key(app), app.desktop().key_names());
}

PttKeyPermission current_ptt_key_permission(core::Handle& app) {
  const PttKey key = current_ptt_key(app);
  auto* ptt = app.try_state<dictation::PttState>();
  // Without a PttState the key counts as not wanted, which gives None.
  const bool wanted = ptt && ptt->session.get().enabled;
  auto& d = app.desktop();
  return ptt_key_permission(key, wanted, key_tap_running(), d.permission_granted(platform::Permission::Accessibility),
                            d.permission_granted(platform::Permission::InputMonitoring));
}

bool key_tap_running() {
  // The local shared_ptr keeps the watch alive during the call even if another one is installed
  // meanwhile.
  std::shared_ptr<KeyWatch> w = key_watch();
  return w && w->tap_running();
}

}  // namespace mivo::shortcuts
