#pragma once
// The review card "emr-review": its JSON payload, the emit, the window's
// placement beside the EMR, hiding it, and the one way writers change the card
// (lock, replace, copy, unlock, emit the copy, show without focus).
#include <functional>
#include <optional>
#include <string>

#include "core/handle.h"
#include "emr/records.h"
#include "platform/json.h"

namespace mivo::emr {

inline constexpr const char* kReviewWindow = "emr-review";
inline constexpr const char* kCardEvent = "emr-state";

// The patients as both cards show them: {name, dateOfBirth, healthCard} and,
// read on screen, {name, dateOfBirth, healthCard, confidence} (null when not
// finite).
platform::OrderedJson card_patient_json(const Patient& p);
platform::OrderedJson card_screen_patient_json(const ScreenPatient& p);
// {phase, title, detail, screenPatient, expectedPatient, rows, undoHint, elapsedMs}.
platform::OrderedJson emr_card_json(const EmrCard& card);
// To "emr-review" only; a failed emit is ignored.
void emit_emr_state(core::Handle& app, const EmrCard& card);
// Moves "emr-review" to the top-right corner of the work area of the monitor
// under the frame's top centre (none, or no such monitor: the primary one).
// Neither shows nor focuses it.
void show_emr_review(core::Handle& app, const std::optional<WindowFrame>& frame);
void hide_emr_review(core::Handle& app);

// Replaces fields of the card, then emits the copy and shows the window.
void change_card(core::Handle& app, const std::function<void(EmrCard&)>& change);
// A whole new card; placed first (show_emr_review) when place is true.
void set_card(core::Handle& app, bool place, const std::optional<WindowFrame>& frame, EmrCard card);
std::string card_phase(core::Handle& app);

// The window position show_emr_review picks, or none to leave the window be.
std::optional<platform::PhysicalPosition> review_card_position(const std::vector<platform::Monitor>& monitors,
                                                               const std::optional<WindowFrame>& frame);

}  // namespace mivo::emr
