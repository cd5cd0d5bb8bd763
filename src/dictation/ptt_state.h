#pragma once
// dictation::PttState: the push-to-talk record (key state, engine session, bar
// state, target application, pending results). The dictation module fills it in;
// setup_app registers it second, after AppState. Each part has its own lock or is
// atomic; no code holds two of them at once.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictation/followup_records.h"
#include "dictation/hud_state.h"
#include "hotkey/hotkeys.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/json.h"
#include "platform/locked.h"
#include "settings/settings.h"

namespace mivo::dictation {

// What the page engine's "ready" event reported about the account.
struct PttSession {
  std::vector<TemplateRef> templates;
  std::optional<std::string> language;
  std::optional<std::string> account;  // the account id, non-empty
  bool known = false;
  bool signedIn = false;
  bool enabled = false;  // dictation is on for this account
  bool operator==(const PttSession&) const = default;
};

// The push-to-talk key's state machine.
struct PttKeyState {
  uint64_t next_id = 0;   // the id the next start takes
  uint8_t state = 0;      // 0 idle, 1 recording, 2 finishing
  bool latched = false;   // hands-free: the key is not held to talk
  bool paused = false;
  uint64_t current_id = 0;
  uint64_t press_time = 0;  // key_clock_ms at the start press
  bool toggle_mode = false;  // dictation.mode "toggle"
  bool held = false;
  bool stop_on_release = false;  // this press came while latched or in toggle mode
  bool other_key_seen = false;   // another key went down while held in a latched dictation
  bool operator==(const PttKeyState&) const = default;
};
inline constexpr uint8_t kKeyIdle = 0, kKeyRecording = 1, kKeyFinishing = 2;

// A hotkey registered for push-to-talk or the dictation box, as registered.
struct RegisteredKey {
  std::string accelerator;
  hotkey::Hotkey hotkey;
};

// Where and when the application itself last moved the bar window.
struct BarPlacement {
  int32_t x = 0, y = 0;
  platform::MonoTime at{};
};
// The bar's right and bottom edges, physical pixels.
struct BarAnchor {
  int32_t right = 0, bottom = 0;
  bool operator==(const BarAnchor&) const = default;
};

// The application a report or note is for.
struct PttTarget {
  std::optional<std::string> name;
  platform::Pid pid = 0;
  bool operator==(const PttTarget&) const = default;
};

// The selection read at a dictation's start for a voice edit: whose it is,
// whether it is still under way, and what it found.
struct SelectionRead {
  uint64_t id = 0;
  bool pending = false;
  std::optional<std::string> text;
  bool operator==(const SelectionRead&) const = default;
};

struct PttState {
  PttState() = default;
  // A few starting values come from the loaded dictation settings.
  explicit PttState(const settings::DictationSettings& d) {
    key.with([&](PttKeyState& k) { k.toggle_mode = d.mode == settings::DictationMode::Toggle; });
    hud.with([&](HudState& h) {
      h.kind = d.kind == settings::DictationKind::Clinical ? "clinical" : "radiology";
      h.hold = d.mode != settings::DictationMode::Toggle;
    });
  }

  // Press times count milliseconds from here (key_clock_ms).
  const platform::MonoTime clock_origin = platform::clock().now();
  platform::Locked<PttKeyState> key;
  platform::Locked<PttSession> session;
  // The bar's whole state, the "ptt-hud" payload.
  platform::Locked<HudState> hud;
  // Bumped before every bar notice; a hide timer acts only while it is unchanged.
  std::atomic<uint64_t> generation{0};
  platform::Locked<std::optional<PttTarget>> target;
  // The push-to-talk chord and the dictation box key currently registered.
  platform::Locked<std::optional<RegisteredKey>> registered_key;
  platform::Locked<std::optional<RegisteredKey>> registered_box_key;
  // The visit id of the last saved report: the menu's "open last" item.
  platform::Locked<std::optional<std::string>> report_visit;
  // The last microphone check the engine reported ("ok" or an error code).
  platform::Locked<std::optional<std::string>> mic_check;
  // Bar geometry (logical points): what the page needs now (bar plus open
  // menus), the bar alone, its anchor and the application's own last move.
  platform::Locked<double> bar_height{76.0};
  platform::Locked<double> bar_width{784.0};
  platform::Locked<double> collapsed_height{76.0};
  platform::Locked<std::optional<BarAnchor>> anchor;
  platform::Locked<std::optional<BarPlacement>> last_placement;
  std::atomic<uint64_t> move_counter{0};
  // Bumped on each focus change of the main window.
  std::atomic<uint64_t> focus_counter{0};
  std::atomic<bool> main_window_focused{false};
  // The main window is focused, shown and not minimized: the idle bar steps aside.
  std::atomic<bool> main_window_in_front{false};
  // The "key-off" notice was shown for the current loss of the key.
  std::atomic<bool> key_off_notice{false};
  std::atomic<bool> menu_below{false};
  std::atomic<bool> bar_dragged{false};
  // The other application in front when the bar was last revealed, and the one
  // in front when the bar took the keyboard for its template picker.
  platform::Locked<std::optional<platform::Pid>> bar_opener;
  platform::Locked<std::optional<platform::Pid>> focus_target;
  std::atomic<bool> picker_open{false};
  std::atomic<bool> hidden_by_user{false};
  // The bar as it was when "Discard this dictation?" was asked.
  platform::Locked<std::optional<HudState>> discard_saved;
  // A dictation discarded from the bar while it was being written: its result
  // is dropped when it comes back.
  platform::Locked<std::optional<uint64_t>> discarded_id;

  // ---- one dictation's run
  // Set by every engine event, cleared at each start.
  platform::Locked<std::optional<platform::MonoTime>> engine_answered;
  // The running dictation the engine answered for under its own id: the start
  // watchdog counts only these, so an event of an older dictation or one
  // without an id does not vouch for this one.
  platform::Locked<std::optional<uint64_t>> answered_id;
  platform::Locked<std::optional<platform::MonoTime>> release_time;
  platform::Locked<SelectionRead> selection;
  // The engine fell back to the default microphone; taken by the next listening view.
  std::atomic<bool> mic_fallback{false};
  // The label of the microphone the engine reported as chosen.
  platform::Locked<std::optional<std::string>> mic_label;
  std::atomic<bool> visits_available{false};
  std::atomic<bool> guide_opened{false};
  // Starts so far, and their count when the bar opener was last recorded: the
  // opener speaks for a dictation only when recorded during it.
  std::atomic<uint64_t> starts{0};
  std::atomic<uint64_t> bar_opener_start{0};

  // ---- finished reports and what follows them
  // Where the previous report went; cleared at each start.
  platform::Locked<std::optional<paste::PasteInsertion>> last_insertion;
  // The guard of the last report whose values need checking.
  platform::Locked<std::optional<platform::Json>> held_guard;
  platform::Locked<std::optional<UseOriginalRecord>> use_original;
  platform::Locked<std::optional<RememberedPaste>> macro_undo;
  // The edit a selection became, waiting for the clinician's Replace.
  platform::Locked<std::optional<PendingEdit>> pending_edit;
  // The focused text field of the target, noted after a start or release.
  platform::Locked<platform::AxElement> noted_text_field;
};

}  // namespace mivo::dictation
