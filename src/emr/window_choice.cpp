/*
 * Picks the window a send will read, works out which application and site stand behind it, and
 * compares that identity with the one stored for the signed-in account. The chooser asks for a
 * usable window of a captured application, emr_identity turns its process id into an identity, and
 * emr_gate decides between that and the approval held in the settings. Without an approval the
 * choose card leads to a detached watcher, which polls the front window and hands what it finds to
 * send_to_emr. The card's phase is the state shared with that thread: a phase other than
 * "choosing" ends the watch.
 */
#include "emr/window_choice.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/status.h"
#include "app/tray.h"
#include "diag/diag.h"
#include "emr/card.h"
#include "emr/emr_state.h"
#include "emr/send.h"
#include "emr/site_host.h"
#include "hotkey/hotkeys.h"
#include "paste/ax_text.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "settings/apply.h"

namespace mivo::emr {

namespace {

// A look every 250 ms for 30 s makes about 120 rounds before the watcher gives up.
constexpr auto kWatchFor = std::chrono::seconds(30);
constexpr auto kWatchEvery = std::chrono::milliseconds(250);
constexpr size_t kLoggedWindows = 12;

// Infinity and NaN have no whole number for llround to return, so they print as "0". Halves round
// away from zero: 10.5 gives "11".
std::string whole_points(double v) {
  if (!std::isfinite(v)) return "0";
  return std::to_string(static_cast<long long>(std::llround(v)));
}

bool signed_in(core::Handle& app) { return read_ptt_account(app).account.has_value(); }

}  // namespace

std::string_view gate_name(EmrGate g) {
  switch (g) {
    case EmrGate::NoApproval: return "NoApproval";
    case EmrGate::Allowed: return "Allowed";
    case EmrGate::OtherApp: return "OtherApp";
    case EmrGate::OtherHost: return "OtherHost";
  }
  return "NoApproval";
}

// Entries must be lower case and complete, because emr_identity lowers its id and looks for an
// exact match: "chromium" does not cover "chromium-browser". An id missing here is treated as an
// ordinary application, and its site is not read.
const std::vector<std::string>& browser_names() {
  static const std::vector<std::string> names = {
      "msedge", "chrome", "firefox", "brave", "opera", "vivaldi", "iexplore", "com.microsoft.edgemac",
      "com.google.chrome", "org.mozilla.firefox", "com.apple.safari", "com.brave.browser", "com.vivaldi.vivaldi",
      // Window classes and programs of the browsers on Linux.
      "firefox-esr", "navigator", "chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
      "brave-browser", "microsoft-edge", "microsoft-edge-stable", "vivaldi-stable", "vivaldi-bin"};
  return names;
}

std::string_view verdict_label(paste::WindowVerdict v) {
  using V = paste::WindowVerdict;
  switch (v) {
    case V::Usable: return "ok";
    case V::OwnApp: return "MIVO";
    case V::AlwaysOnTop: return "always on top";
    case V::ToolWindow: return "tool window";
    case V::Shell: return "shell";
    case V::Untitled: return "untitled";
    case V::TooSmall: return "too small";
    case V::RemoteOrMeeting: return "remote or meeting tool";
  }
  return "ok";
}

std::vector<WindowFrame> list_window_frames(platform::Desktop& d) {
  std::vector<WindowFrame> out;
  for (const auto& w : paste::list_onscreen_windows(d))
    if (!w.raised_layer) out.push_back({w.x, w.y, w.width, w.height, w.number, w.owner_pid});
  return out;
}

// The outer loop runs over the candidates, so a usable window of the captured application wins
// even when the other application's window comes earlier in the list. With found false there are
// no candidates and nothing is chosen, but the log text is still built.
ChosenWindow choose_target_window(platform::Desktop& d, bool found, platform::Pid captured, platform::Pid own) {
  const auto windows = paste::list_onscreen_windows(d);
  std::vector<platform::Pid> candidates;
  if (found) {
    candidates.push_back(captured);
    if (const platform::Pid last = paste::last_other_front_pid(); last > 0) candidates.push_back(last);
  }
  const paste::WindowInfo* chosen = nullptr;
  for (platform::Pid c : candidates) {
    if (c == own) continue;
    for (const auto& w : windows)
      if (w.owner_pid == c && paste::classify_target_window(w, own) == paste::WindowVerdict::Usable) {
        chosen = &w;
        break;
      }
    if (chosen) break;
  }
  ChosenWindow out;
  std::string list;
  // Names at most 12 windows. A chosen window further down the list still appears after "chosen:"
  // but gets no arrow.
  for (size_t i = 0; i < windows.size() && i < kLoggedWindows; ++i) {
    const auto& w = windows[i];
    if (i) list += ", ";
    list += w.owner_name + " [" + std::string(verdict_label(paste::classify_target_window(w, own))) + "]";
    if (chosen && w.number == chosen->number) list += " <- chosen";
  }
  out.log_text = "chosen: " + (chosen ? chosen->owner_name : std::string("none")) + "; windows: " + list;
  if (chosen) {
    out.found = true;
    out.frame = {chosen->x, chosen->y, chosen->width, chosen->height, chosen->number, chosen->owner_pid};
  }
  return out;
}

// The application id comes from the bundle identifier, else the localized name, else the
// executable name, else a text such as "app 4321". It is lowered so that stored approvals and the
// browser list compare evenly. The host stays empty for other applications and for a browser whose
// site could not be read.
EmrIdentity emr_identity(platform::Desktop& d, platform::Pid pid) {
  EmrIdentity id;
  const auto running = d.running_app(pid);
  const std::string fallback = "app " + std::to_string(pid);
  id.name = running && running->localized_name && !running->localized_name->empty() ? *running->localized_name
                                                                                      : fallback;
  std::string app = id.name;
  if (running && running->bundle_identifier && !running->bundle_identifier->empty())
    app = *running->bundle_identifier;
  else if (!running || !running->localized_name || running->localized_name->empty())
    if (running && running->executable_name && !running->executable_name->empty()) app = *running->executable_name;
  id.app = platform::ascii_lower(app);
  const auto& names = browser_names();
  id.browser = std::find(names.begin(), names.end(), id.app) != names.end();
  if (id.browser) id.host = browser_site_host(d, pid);
  return id;
}

std::string emr_identity_label(const EmrIdentity& identity) {
  if (!identity.host) return identity.name;
  return identity.name + " · " + *identity.host;
}

// The application is compared before the site. An approval with a host refuses a window whose host
// is unknown, just as it refuses a different one, since an unread site cannot be shown to match.
// An approval without a host passes when neither side is a browser.
EmrGate emr_gate(const std::optional<EmrIdentity>& approved, const EmrIdentity& current) {
  if (!approved) return EmrGate::NoApproval;
  if (!platform::ascii_iequals(approved->app, current.app)) return EmrGate::OtherApp;
  // A browser approval names one site; one without a site covers nothing, so
  // the clinician is asked again.
  if (!approved->host) return approved->browser || current.browser ? EmrGate::NoApproval : EmrGate::Allowed;
  if (!current.host) return EmrGate::OtherHost;
  if (!platform::ascii_iequals(*approved->host, *current.host)) return EmrGate::OtherHost;
  return EmrGate::Allowed;
}

std::pair<std::string, std::string> gate_refusal_text(const EmrIdentity& approved, EmrGate gate) {
  std::string title = "Open your " + approved.name + " chart first";
  const std::string label = emr_identity_label(approved);
  if (gate == EmrGate::OtherHost)
    return {title, approved.name + " is open on another site. Send to EMR reads only your EMR: " + label +
                       ". Nothing was read."};
  return {title, "Send to EMR reads only your EMR: " + label +
                     ". Nothing was read. To use another app, choose Change EMR window in the tray menu."};
}

dictation::PttSession read_ptt_account(core::Handle& app) { return app.state<dictation::PttState>().session.get(); }

std::optional<EmrIdentity> load_emr_approval(core::Handle& app) {
  const auto account = read_ptt_account(app).account;
  if (!account) return std::nullopt;
  const auto settings = settings::settings_snapshot(app);
  for (const auto& a : settings.emr.approved)
    if (a.account == *account) return EmrIdentity{a.app, a.name, a.host, a.browser};
  return std::nullopt;
}

// The account's old entry is removed before the new one is added, which leaves one approval per
// account and keeps those of other accounts. With no identity the removal is the whole change.
void store_emr_approval(core::Handle& app, const std::optional<EmrIdentity>& identity) {
  const auto account = read_ptt_account(app).account;
  if (!account) return;
  auto next = settings::settings_snapshot(app);
  auto& list = next.emr.approved;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& a) { return a.account == *account; }),
             list.end());
  if (identity) list.push_back({*account, identity->app, identity->name, identity->host, identity->browser});
  (void)settings::apply_settings(app, std::move(next));
  app::rebuild_tray_menu(app);
}

void show_choose_window_card(core::Handle& app) {
  const std::string keys = hotkey::shortcut_display_text(app, settings::settings_snapshot(app).emr.hotkey);
  EmrCard card;
  card.phase = "choose";
  card.title = "Which window is your EMR?";
  card.detail = "Click your chart, then press " + keys + ". Or choose it now.";
  set_card(app, true, std::nullopt, std::move(card));
}

// The phase must read "choosing" before the thread starts, or the watcher would return on its
// first look. The card is changed under its lock and emitted from a copy. The detached thread
// keeps a reference to app, which therefore has to outlive it.
void start_choose_emr_window(core::Handle& app, std::optional<platform::Pid> rejected) {
  EmrCard copy = app.state<EmrState>().card.with([](EmrCard& c) {
    c.phase = "choosing";
    c.title = "Click your EMR chart now…";
    return c;
  });
  emit_emr_state(app, copy);
  auto& shell = app.shell();
  if (shell.has_window(kReviewWindow)) {
    (void)shell.show(kReviewWindow);
    (void)shell.focus(kReviewWindow);
  }
  platform::spawn_detached("emr-watch", [&app, rejected] { watch_for_emr_window(app, rejected); });
}

void watch_for_emr_window(core::Handle& app, std::optional<platform::Pid> rejected) {
  auto& clock = app.clock();
  auto& d = app.desktop();
  const auto deadline = clock.now() + std::chrono::duration_cast<platform::MonoTime>(kWatchFor);
  std::optional<platform::Pid> ignored = rejected;
  std::optional<platform::Pid> pending;  // a find that met a busy run
  while (clock.now() < deadline) {
    if (card_phase(app) != "choosing") return;
    // The rejected application is passed over until some third one, neither it nor this program,
    // is in front. After that it may be picked again, so going back to it counts as a new choice.
    if (ignored) {
      const auto front = d.frontmost_app_pid();
      if (front && *front != *ignored && *front != d.own_pid()) ignored.reset();
    }
    auto found = paste::capture_front_window(d);
    if (found && ignored && *found == *ignored) found.reset();
    if (found) pending = found;
    // A find survives a Busy answer and is tried again every round, even if the front window can
    // no longer be captured; a newer find takes its place. Another answer than Busy ends the
    // watch.
    if (pending) {
      if (send_to_emr(app, pending) != SendStart::Busy) return;
    }
    clock.sleep_for(kWatchEvery);
  }
  show_choose_window_card(app);
}

void change_approved_app(core::Handle& app) {
  if (!signed_in(app)) {
    app::show_status(app, "Sign in to MIVO first", true);
    return;
  }
  // The sign-in test has to come first, because store_emr_approval silently does nothing while
  // signed out and the card would then suggest a change that was not made.
  store_emr_approval(app, std::nullopt);
  diag::diag_log("emr: approved app cleared (change)");
  show_choose_window_card(app);
}

void forget_approved_app(core::Handle& app) {
  if (!signed_in(app)) {
    app::show_status(app, "Sign in to MIVO first", true);
    return;
  }
  store_emr_approval(app, std::nullopt);
  diag::diag_log("emr: approved app forgotten");
  app::show_status(app, "EMR window forgotten · the next send asks again", true);
}

std::string window_check_line(platform::Desktop& d) {
  const platform::Pid own = d.own_pid();
  const auto captured = paste::capture_front_window(d);
  // The 0 stands in for a missing process id and is not looked at, since found is false in that
  // case.
  const ChosenWindow chosen = choose_target_window(d, captured.has_value(), captured.value_or(0), own);
  std::string in_front = "none";
  if (const auto front = d.frontmost_app_pid())
    if (auto name = paste::app_name_of_pid(d, *front); name && !name->empty()) in_front = *name;
  std::string identity = "none";
  if (chosen.found) {
    const EmrIdentity id = emr_identity(d, chosen.frame.owner_pid);
    identity = "app " + id.app + " · site " + id.host.value_or("not read");
  }
  return "emr window check: in front " + in_front + "; " + chosen.log_text + "; identity: " + identity;
}

std::string frame_text(const WindowFrame& f) {
  return whole_points(f.x) + "," + whole_points(f.y) + " w " + whole_points(f.width) + " h " + whole_points(f.height);
}

}  // namespace mivo::emr
