/*
 * Turns accelerator texts into comparable hotkeys, registers the application's own with the shell
 * and runs the matching action on a press. register_hotkeys validates the settings, registers them
 * and writes refusals to a table guarded by a mutex. A delayed check on its own thread reads that
 * table, stores the failure record in the app state and decides whether to tell the user. A
 * generation counter in the app state lets the newest scheduled check void the earlier ones.
 * Presses come in through on_global_shortcut, which compares parsed forms with the current
 * settings.
 */
#include "hotkey/hotkeys.h"

#include <mutex>

#include "app/actions.h"
#include "core/app_state.h"
#include "app/status.h"
#include "diag/diag.h"
#include "hotkey/hotkey_hooks.h"
#include "paste/front_window.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "settings/apply.h"

namespace mivo::hotkey {

using namespace std::chrono_literals;

const char* shortcut_kind_name(ShortcutKind k) {
  switch (k) {
    case ShortcutKind::Open: return "Open MIVO";
    case ShortcutKind::Paste: return "Paste latest note";
    case ShortcutKind::SendToEmr: return "Send to EMR";
    case ShortcutKind::Dictation: return "Dictation";
    case ShortcutKind::DictationBox: return "Dictation box";
  }
  return "";
}

namespace {

// Gives the one canonical name that Hotkey equality relies on: "v" and "KeyV" both become "V",
// "esc" and "Escape" both become "Escape". An empty result means the key is unknown, and
// parse_hotkey turns it into an error.
std::string key_name(const std::string& part) {
  std::string l = platform::ascii_lower(part);
  if (l.size() == 1 && ((l[0] >= 'a' && l[0] <= 'z') || (l[0] >= '0' && l[0] <= '9')))
    return std::string(1, static_cast<char>(std::toupper(l[0])));
  if (l.size() == 4 && l.starts_with("key") && l[3] >= 'a' && l[3] <= 'z')
    return std::string(1, static_cast<char>(std::toupper(l[3])));
  if (l.size() == 6 && l.starts_with("digit") && l[5] >= '0' && l[5] <= '9') return std::string(1, l[5]);
  if (l.size() >= 2 && l[0] == 'f') {
    bool digits = true;
    for (size_t i = 1; i < l.size(); ++i) digits &= l[i] >= '0' && l[i] <= '9';
    if (digits) {
      int n = std::stoi(l.substr(1));
      if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
  }
  static const std::map<std::string, std::string> named = {
      {"space", "Space"},       {"enter", "Enter"},     {"return", "Enter"},       {"tab", "Tab"},
      {"escape", "Escape"},     {"esc", "Escape"},      {"backspace", "Backspace"}, {"delete", "Delete"},
      {"up", "Up"},             {"arrowup", "Up"},      {"down", "Down"},          {"arrowdown", "Down"},
      {"left", "Left"},         {"arrowleft", "Left"},  {"right", "Right"},        {"arrowright", "Right"},
      {"home", "Home"},         {"end", "End"},         {"pageup", "PageUp"},      {"pagedown", "PageDown"},
      {"insert", "Insert"},     {"minus", "Minus"},     {"-", "Minus"},            {"equal", "Equal"},
      {"=", "Equal"},           {"comma", "Comma"},     {",", "Comma"},            {"period", "Period"},
      {".", "Period"},          {"slash", "Slash"},     {"/", "Slash"},            {"semicolon", "Semicolon"},
      {";", "Semicolon"},       {"quote", "Quote"},     {"'", "Quote"},            {"backquote", "Backquote"},
      {"`", "Backquote"},       {"bracketleft", "BracketLeft"}, {"[", "BracketLeft"},
      {"bracketright", "BracketRight"}, {"]", "BracketRight"}, {"backslash", "Backslash"}, {"\\", "Backslash"}};
  auto it = named.find(l);
  return it == named.end() ? std::string() : it->second;
}

// Guards the table below. Both functions that touch the table take it for their whole body.
std::mutex table_mutex;
// Holds at most one failure per kind. The map's key order is what gives failed_hotkeys its stable
// order.
std::map<ShortcutKind, ShortcutFailure> table;

}  // namespace

std::expected<Hotkey, std::string> parse_hotkey(const std::string& accelerator) {
  Hotkey h;
  bool have_key = false;
  size_t start = 0;
  for (;;) {
    size_t plus = accelerator.find('+', start);
    std::string part = accelerator.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    std::string l = platform::ascii_lower(part);
    if (part.empty()) {
      // An empty last part means the key is missing, so "Control+" gives "no key given". An empty
      // part before a plus, as in "Control++V", gets the other message.
      if (plus == std::string::npos || accelerator.empty()) return std::unexpected(std::string("no key given"));
      return std::unexpected(std::string("empty part in the shortcut"));
    }
    uint32_t mod = 0;
    if (l == "shift") mod = kShift;
    else if (l == "ctrl" || l == "control") mod = kControl;
    else if (l == "alt" || l == "option") mod = kAlt;
    else if (l == "cmd" || l == "command" || l == "super" || l == "meta") mod = kSuper;
    else if (l == "commandorcontrol" || l == "cmdorctrl" || l == "cmdorcontrol" || l == "commandorctrl") mod = kControl;
    if (mod) {
      // Modifiers must come before the key: "Control+V" parses, "V+Control" is refused.
      if (have_key) return std::unexpected("modifier \"" + part + "\" after the key");
      // Setting bits makes order and repetition irrelevant, so "Ctrl+Control+V" equals
      // "Control+V".
      h.modifiers |= mod;
    } else {
      if (have_key) return std::unexpected("more than one key: \"" + h.key + "\" and \"" + part + "\"");
      h.key = key_name(part);
      if (h.key.empty()) return std::unexpected("unknown key \"" + part + "\"");
      have_key = true;
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // Reached by texts made of modifiers alone, such as "Control+Alt".
  if (!have_key) return std::unexpected(std::string("no key given"));
  return h;
}

std::vector<ShortcutFailure> failed_hotkeys() {
  std::lock_guard l(table_mutex);
  std::vector<ShortcutFailure> out;
  for (auto& [_, f] : table) out.push_back(f);
  return out;
}

void update_shortcut_table(const std::vector<ShortcutKind>& kinds, const std::vector<ShortcutFailure>& failures) {
  std::lock_guard l(table_mutex);
  // Clears the kinds that were just tried and then adds the ones that failed, under one lock, so a
  // reader cannot see the table half updated. Kinds not listed keep their entries: the call from
  // register_hotkeys leaves Dictation and DictationBox alone.
  for (auto k : kinds) table.erase(k);
  for (auto& f : failures) table[f.kind] = f;
}

std::string shortcut_key_symbol(const std::string& part, platform::KeyNames names) {
  const bool words = names == platform::KeyNames::Words;
  std::string l = platform::ascii_lower(part);
  if (l == "commandorcontrol" || l == "cmdorctrl") return words ? "Ctrl" : "\u2318";
  if (l == "cmd" || l == "command" || l == "meta" || l == "super") return words ? "Super" : "\u2318";
  if (l == "shift") return words ? "Shift" : "\u21e7";
  if (l == "alt" || l == "option") return words ? "Alt" : "\u2325";
  if (l == "ctrl" || l == "control") return words ? "Ctrl" : "\u2303";
  if (part.starts_with("Key")) return part.substr(3);
  if (part.starts_with("Digit")) return part.substr(5);
  return part;
}

std::string shortcut_display_text(const std::string& accelerator, platform::KeyNames names) {
  const char* between = names == platform::KeyNames::Words ? "+" : "";
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t plus = accelerator.find('+', start);
    out += shortcut_key_symbol(accelerator.substr(start, plus == std::string::npos ? std::string::npos : plus - start),
                               names);
    if (plus == std::string::npos) break;
    out += between;
    start = plus + 1;
  }
  return out;
}

std::string shortcut_display_text(core::Handle& app, const std::string& accelerator) {
  return shortcut_display_text(accelerator, app.desktop().key_names());
}

std::expected<void, std::string> register_hotkeys(core::Handle& app, const settings::Settings& s) {
  // Parsing and clash checks all come before the shell is touched, so settings refused here leave
  // the present registrations working.
  auto open = parse_hotkey(s.hotkeys.open);
  if (!open) return std::unexpected("Open hotkey \"" + s.hotkeys.open + "\": " + open.error());
  auto paste = parse_hotkey(s.hotkeys.paste);
  if (!paste) return std::unexpected("Paste hotkey \"" + s.hotkeys.paste + "\": " + paste.error());
  // Compares parsed forms, so "Ctrl+V" and "Control+KeyV" count as the same hotkey.
  if (*open == *paste) return std::unexpected(std::string("The two hotkeys must be different."));
  // While sending is disabled its hotkey is neither parsed nor compared, so a bad text there does
  // not block the other two.
  if (s.emr.enabled) {
    auto emr = parse_hotkey(s.emr.hotkey);
    if (!emr) return std::unexpected("Send to EMR hotkey \"" + s.emr.hotkey + "\": " + emr.error());
    if (*emr == *open || *emr == *paste)
      return std::unexpected(std::string("The Send to EMR hotkey must differ from the others."));
  }
  platform::Shell& shell = app.shell();
  // This drops the push-to-talk keys as well, which is why they are registered again at the end.
  shell.unregister_all_shortcuts();
  std::vector<std::pair<ShortcutKind, std::string>> wanted = {{ShortcutKind::Open, s.hotkeys.open},
                                                               {ShortcutKind::Paste, s.hotkeys.paste}};
  if (s.emr.enabled) wanted.emplace_back(ShortcutKind::SendToEmr, s.emr.hotkey);
  std::vector<ShortcutFailure> failures;
  for (auto& [kind, acc] : wanted) {
    // A refusal by the shell does not stop the loop or fail the function. It goes to the table and
    // the log, and the caller still gets success.
    if (auto r = shell.register_shortcut(acc); !r) {
      failures.push_back({acc, r.error(), kind});
      diag::diag_log(std::string("hotkey ") + shortcut_kind_name(kind) + " (" + acc + ") not available: " + r.error());
    }
  }
  // SendToEmr is listed even when it is disabled, so a failure from the time it was enabled does
  // not linger.
  update_shortcut_table({ShortcutKind::Open, ShortcutKind::Paste, ShortcutKind::SendToEmr}, failures);
  // Exactly one side schedules the check: the push-to-talk path when its state exists, otherwise
  // this call.
  if (!register_ptt_key_if_managed(app)) schedule_hotkey_check(app, false);
  return {};
}

void schedule_hotkey_check(core::Handle& app, bool retry) {
  // fetch_add returns the old value, so the sum is this check's own number. With the counter at 4
  // this check gets 5. If another is scheduled during its wait the counter reads 6, and check 5
  // ends without a word.
  uint64_t gen = core::app_state(app).hotkey_check_generation.fetch_add(1) + 1;
  // The thread is detached and keeps app by reference, so app must outlive the wait.
  auto t = platform::spawn_thread("hotkey-check", [&app, gen, retry] { hotkey_check(app, gen, retry); });
  if (t) t->detach();
  // Without a thread the failures stay in the table and the log.
}

// Needs at least one item, since the last one is read unconditionally. Three items give "A, B and
// C", two give "A and B".
static std::string join_list(const std::vector<std::string>& items) {
  if (items.size() == 1) return items[0];
  std::string head;
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (i) head += ", ";
    head += items[i];
  }
  return head + " and " + items.back();
}

std::pair<std::string, std::string> hotkey_failure_texts(const std::vector<ShortcutFailure>& failures,
                                                         const std::optional<std::string>& other_copy,
                                                         platform::KeyNames names) {
  std::vector<std::string> shown;
  for (auto& f : failures) shown.push_back(shortcut_display_text(f.accelerator, names));
  bool one = failures.size() == 1;
  std::string title = join_list(shown) + (one ? " is" : " are") + " used by another app";
  // The size counts bytes, not characters, and a key symbol such as ⌃ takes three in UTF-8.
  if (title.size() > 100) title = "Some hotkeys are used by another app";
  std::string detail =
      other_copy ? *other_copy + " is also running and has " + (one ? "it" : "them") +
                       ". Quit it from its tray icon, then choose Retry."
                 : std::string("Probably another copy of MIVO Desktop. Quit it from its tray icon, then choose Retry.");
  return {title, detail};
}

void hotkey_check(core::Handle& app, uint64_t generation, bool retry) {
  // Blocks the calling thread, so this belongs on the thread that schedule_hotkey_check starts. A
  // retry waits less because the user asked for it.
  platform::clock().sleep_for(retry ? 300ms : 2500ms);
  core::AppState& state = core::app_state(app);
  // Tested after the wait, so that a check scheduled meanwhile replaces this one.
  if (state.hotkey_check_generation.load() != generation) return;
  auto failures = failed_hotkeys();
  std::optional<core::HotkeyFailure> record;
  if (!failures.empty()) {
    auto [title, detail] =
        hotkey_failure_texts(failures, other_running_copy(app), app.desktop().key_names());
    record = core::HotkeyFailure{title, detail};
  }
  // The exchange hands back the old record, so the menu is rebuilt only when the title or detail
  // really changed.
  auto previous = state.hotkey_failure.exchange(record);
  if (previous != record) hotkey_failure_changed(app);

  if (failures.empty()) {
    // Empties the list of failures already told. If it was empty there is no bad news to take
    // back, and good news is shown only after a retry.
    auto told = state.hotkeys_last_told.exchange({});
    if (told.empty() && !retry) return;
    diag::diag_log("hotkeys: all registered");
    show_hotkeys_ready_notice(app, retry);
    return;
  }
  std::vector<std::string> accelerators;
  for (auto& f : failures) accelerators.push_back(f.accelerator);
  // The same failures are told once, not at every check. The lists can be compared directly
  // because both come in kind order. A retry tells them again, so the user gets an answer.
  if (!retry && state.hotkeys_last_told.get() == accelerators) return;
  diag::diag_log("hotkeys: " + record->title + ". " + record->detail);
  if (!show_hotkey_failure_notice(app, record->title, record->detail)) return;  // the bar is busy: tell next time
  state.hotkeys_last_told.set(accelerators);
}

void on_global_shortcut(core::Handle& app, const std::string& accelerator, platform::ShortcutState state) {
  auto pressed = parse_hotkey(accelerator);
  if (!pressed) return;
  // Push-to-talk goes first because it needs the release as well as the press. The hotkeys below
  // act on the press alone.
  if (dispatch_ptt_shortcut(app, *pressed, state)) return;
  if (state == platform::ShortcutState::Released) return;
  // Settings are read at each press, so the match follows the current texts.
  settings::Settings s = settings::settings_snapshot(app);
  auto matches = [&](const std::string& acc) {
    // A text that does not parse matches nothing.
    auto h = parse_hotkey(acc);
    return h && *h == *pressed;
  };
  if (s.emr.enabled && matches(s.emr.hotkey)) {
    // Read at the press and handed on, so the front window is settled before the send begins.
    auto front = paste::capture_front_window(app.desktop());
    start_send_to_emr(app, front);
    return;
  }
  if (matches(s.hotkeys.paste)) {
    app::start_paste_action(app);
    return;
  }
  // Each match above returns, so one press runs at most one action.
  if (matches(s.hotkeys.open)) toggle_main_window_from_hotkey(app);
}

}  // namespace mivo::hotkey
