#pragma once
// Which window Send to EMR targets and whose it is: the window chooser, the
// identity of the application behind it, the gate against the account's
// approved EMR, the approvals kept in the settings, the choose card with its
// watcher, the menu's change and forget, and the one-line window check.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/handle.h"
#include "dictation/ptt_state.h"
#include "emr/records.h"
#include "paste/front_window.h"

namespace mivo::emr {

struct ChosenWindow {
  bool found = false;
  WindowFrame frame;  // meaningful when found
  std::string log_text;  // "chosen: {}; windows: {}"
};

struct EmrIdentity {
  std::string app;   // bundle identifier (or window class, or name), ASCII lower case
  std::string name;
  std::optional<std::string> host;  // the site of a browser window, when read
  bool browser = false;
  bool operator==(const EmrIdentity&) const = default;
};

enum class EmrGate { NoApproval = 0, Allowed = 1, OtherApp = 2, OtherHost = 3 };
std::string_view gate_name(EmrGate g);

// The application ids that count as browsers (macOS, Windows and Linux names).
const std::vector<std::string>& browser_names();
// "ok", "MIVO", "always on top", ...
std::string_view verdict_label(paste::WindowVerdict v);

std::vector<WindowFrame> list_window_frames(platform::Desktop& d);
// Candidates: the captured application, then the last other front application;
// both only when something was captured. Own windows never count.
ChosenWindow choose_target_window(platform::Desktop& d, bool found, platform::Pid captured, platform::Pid own);
// For a browser, the host of the page its front window shows, when the
// accessibility tree gives the document's address.
EmrIdentity emr_identity(platform::Desktop& d, platform::Pid pid);
std::string emr_identity_label(const EmrIdentity& identity);
EmrGate emr_gate(const std::optional<EmrIdentity>& approved, const EmrIdentity& current);
// (title, detail) of the refused card.
std::pair<std::string, std::string> gate_refusal_text(const EmrIdentity& approved, EmrGate gate);

dictation::PttSession read_ptt_account(core::Handle& app);
std::optional<EmrIdentity> load_emr_approval(core::Handle& app);
// Replaces the signed-in account's approval (none: forgets it); nothing while
// signed out. Saves through apply_settings and rebuilds the menu.
void store_emr_approval(core::Handle& app, const std::optional<EmrIdentity>& identity);

void show_choose_window_card(core::Handle& app);
// The "choosing" card and a watcher thread. rejected: the application the
// clinician just turned down, passed over until another one comes to the front.
void start_choose_emr_window(core::Handle& app, std::optional<platform::Pid> rejected = std::nullopt);
void watch_for_emr_window(core::Handle& app, std::optional<platform::Pid> rejected);
void change_approved_app(core::Handle& app);
void forget_approved_app(core::Handle& app);

// "x,y w W h H" in whole points.
std::string frame_text(const WindowFrame& f);

// "emr window check: in front {}; {}; identity: {}" (without the log prefix).
std::string window_check_line(platform::Desktop& d);

}  // namespace mivo::emr
