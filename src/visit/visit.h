#pragma once
// Visit recording from the dictation bar: the visit's life cycle (start, stop,
// the push-to-talk key in visit mode, the start and stop watchdogs), the bar's
// visit commands, and the page engine's visit events with their notices. The
// recorder itself runs in the page engine; engine commands go out through
// send_engine_command and come back as ptt_event events. Every event, notice,
// error and web visit id is taken only for the visit it names.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/handle.h"
#include "dictation/hud_state.h"
#include "platform/json.h"
#include "shortcuts/key_watch.h"
#include "visit/visit_state.h"

namespace mivo::visit {

inline constexpr std::chrono::seconds kStartWatchdog{6};
inline constexpr std::chrono::seconds kStopWatchdog{30};
inline constexpr std::chrono::seconds kSetupAfterCheck{5};

// ---- the life cycle
// The push-to-talk key and the bar work for visits.
bool visit_bar_active(core::Handle& app);
// A dictation is recording or finishing.
bool dictation_recording(core::Handle& app);
// The key event of on_ptt_key while the visit bar is active and no dictation runs.
void on_visit_key(core::Handle& app, shortcuts::PttKeyEvent event);
struct StepId {
  VisitStep step = VisitStep::None;
  uint64_t id = 0;
  bool operator==(const StepId&) const = default;
};
// The start/stop decision; run under the run lock.
StepId visit_toggle_step(VisitRun& run);
void run_visit_step(core::Handle& app, VisitStep step, uint64_t id);
void visit_setup(core::Handle& app);
// carry: the id of a dictation whose audio so far begins the visit. False when
// the command could not be handed to the page (the run is idle again).
bool visit_start(core::Handle& app, uint64_t id, std::optional<uint64_t> carry);
// The run is already stopping.
void visit_stop(core::Handle& app, uint64_t id);
void visit_watchdog(core::Handle& app, uint64_t id);
void visit_stop_watchdog(core::Handle& app, uint64_t id);
void visit_setup_after_check(core::Handle& app, uint64_t generation);
void set_emr_visit_id(core::Handle& app, std::optional<std::string> visit_id);
// Wall clock, ms since the Unix epoch (0 before it).
uint64_t now_ms(core::Handle& app);
// Ends the current recording stretch: its monotonic span joins elapsedMs.
void stop_clock(VisitRun& run, platform::MonoTime now);
// When HudVisit.template is set, the name of its template.
std::optional<std::string> visit_template_name(const dictation::HudState& bar);
// The run as the bar shows it.
struct BarRun {
  bool locked = false;
  uint64_t elapsedMs = 0;
  std::optional<int64_t> runningSince;
  bool paused = false;
};
BarRun bar_run(core::Handle& app);
// Copies the run into the bar's visit fields, applies change under the bar
// lock, then emits.
void sync_bar_run(core::Handle& app, const std::function<void(dictation::HudState&)>& change = {});
// Starting, recording or stopping (an install waits for these).
bool visit_under_way(core::Handle& app);
// Visit mode is on for the account (false without the visit record).
bool visit_state_flag(core::Handle& app);
// Turns visit mode on or off from the engine's ready event.
void set_visit_mode(core::Handle& app, bool on);

// ---- the bar's visit commands
bool visit_bar_command(core::Handle& app, const std::string& action, const std::optional<std::string>& value);
struct NoteLanguageId {
  bool ok = false;
  int64_t id = 0;
};
NoteLanguageId parse_note_language(const std::optional<std::string>& value);

// ---- the engine's visit events and notices
// The visit branch of ptt_event, for every type beginning with "visit".
void handle_visit_event(core::Handle& app, const platform::Json& event);
void visit_error_notice(core::Handle& app, const std::string& code);
// page_loaded of "main" with no status or one below 500.
void mark_visit_lost(core::Handle& app);

}  // namespace mivo::visit
