#pragma once
// The Send to EMR run: its entry (send_to_emr, at most one run at a time), the
// worker thread, and the run up to the working card: window, gate and approval
// question, the visit's note, the values-to-check stop, the sections and the
// patient key. What follows the working card (screenshot, locate, fill,
// verify, summary) is the place step, called through a seam.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/handle.h"
#include "emr/records.h"
#include "emr/window_choice.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "settings/settings.h"

namespace mivo::emr {

enum class SendStart { Started, Busy, Off };

// front: the other application captured in front when the action started.
// Off: Send to EMR is turned off (the status says so); Busy: a run is under way.
SendStart send_to_emr(core::Handle& app, std::optional<platform::Pid> front);
void run_send_thread(core::Handle& app, std::optional<platform::Pid> front);
// Nothing (the run ended on its own card, or quietly) or the error card's text.
std::expected<void, std::string> run_send(core::Handle& app, platform::MonoTime start,
                                          std::optional<platform::Pid> front);

// The visit whose note the next run asks for (the visit flow sets it).
void set_emr_visit_id(core::Handle& app, std::optional<std::string> visit_id);

// The note's sections with their row keys.
std::vector<SendSection> send_sections(std::string_view note);
// The row keys of headings in note order: letters and digits, "-" for the
// rest, at most 32; "s{}" for none; repeats numbered, never a key given out.
std::vector<std::string> section_keys(const std::vector<std::string>& headings);
// "visit:{}" with a visit id, else "note:{}" with the note's SipHash-1-3.
std::string patient_key(const std::optional<std::string>& visit_id, std::string_view note);

// Everything a run knows when the working card shows.
struct SendRun {
  platform::MonoTime start{};
  settings::Settings settings;
  platform::Pid own_pid = 0;
  WindowFrame window;
  EmrIdentity identity;
  std::optional<std::string> visit_id;
  std::optional<std::string> source_label;
  std::vector<SendSection> sections;
  std::string patient_key;
  std::optional<Patient> expected_patient;
  // The note came from a search (the newest visit): the clinician confirms the
  // patient on screen whatever the locate answer says.
  bool ask_patient = false;
};

// The steps after the working card. Tests and the fill put theirs in; none
// restores the built-in one.
using PlaceStep = std::function<std::expected<void, std::string>(core::Handle&, const SendRun&)>;
void set_place_step(PlaceStep step);
std::expected<void, std::string> place_sections(core::Handle& app, const SendRun& run);

// The card's question with its card (placed at the frame): true for yes; no,
// no answer within 120 s or a dropped sender give false.
bool ask_on_card(core::Handle& app, platform::Pid about, const WindowFrame& frame, EmrCard card);
EmrCard plain_card(std::string phase, std::string title, std::string detail, uint64_t elapsed = 0);

// The clinician closed the card: a run stops before its next step.
bool run_closed(core::Handle& app);
// Ends a run quietly after a close; true when it did.
bool stop_if_closed(core::Handle& app);

// The final status of a run from its counts: "Sent to EMR · review and sign
// there" when something was placed, else the copy-only wording.
std::string send_final_status(size_t placed, size_t rows);

}  // namespace mivo::emr
