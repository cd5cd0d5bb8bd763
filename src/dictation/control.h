#pragma once
// Dictation control: carries out one dictation step (start, stop, cancel, busy,
// latched, pause, resume) decided by the key state machine, the bar or an engine
// event: it chooses and stores the application the report is for, sends the
// step's command to the page engine in the main window, puts the bar into the
// matching state and guards the run with two watchdogs (the engine must answer
// a start for its id within 5 s; a finishing dictation must end within 120 s).
// Also the error notices of a dictation, the language label and the report's
// visit link.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/handle.h"
#include "dictation/ptt_keys.h"
#include "platform/json.h"

namespace mivo::dictation {

// The engine must answer a start under its id within this time.
inline constexpr std::chrono::seconds kStartWatchdog{5};
// A stopped dictation gets the engine's own finish waits (at most 26 s) and the
// service's fill time before it counts as lost.
inline constexpr std::chrono::seconds kFinishingLimit{120};
// How long a stop waits for the selection read of its dictation.
inline constexpr std::chrono::milliseconds kSelectionWait{500};

// Runs on the caller's thread; step None does nothing.
void apply_ptt_event(core::Handle& app, PttEvent step, uint64_t id);
// The "start" command of a dictation {type, id, templateId, kind, language}.
platform::Json start_command(core::Handle& app, uint64_t id);

// Bodies of the watchdog threads of a start and of a stop.
void dictation_watchdog(core::Handle& app, uint64_t id);
void finishing_watchdog(core::Handle& app, uint64_t id);

// The key state is recording or finishing with this id.
bool dictation_is_current(core::Handle& app, uint64_t id);
// Sets the key state idle when it is recording or finishing with this id;
// answers whether it did.
bool end_dictation(core::Handle& app, uint64_t id);

// The error notice of a dictation error code, hidden after 6 s ("nothing-heard")
// or 8 s.
void dictation_error_notice(core::Handle& app, const std::string& code);

// The bar's language label: the setting, "account" meaning the account's own
// language ("eng" without one); "eng" and codes without a name give none.
std::optional<std::string> language_label(const std::string& setting, const std::optional<std::string>& account);
std::optional<std::string> current_language_label(core::Handle& app);

// Remembers the visit of the last saved report and sets the bar's canOpen;
// the status menu follows when a visit came or went.
void set_report_visit(core::Handle& app, std::optional<std::string> visit);

// The bar's kind switch: stores the kind, takes that kind's remembered template,
// starts a new report and tells the page engine.
void set_dictation_kind(core::Handle& app, settings::DictationKind kind);

}  // namespace mivo::dictation
