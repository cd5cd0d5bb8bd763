#pragma once
// The part of a Send to EMR run from the first screenshot to the summary: the
// screenshot, the locate request and its decision (stop, patient question or
// go on), the plan, the checks before touching the EMR (Accessibility, screen
// lock, still the same chart), the fill with the clipboard saved and restored,
// reading back, the screenshot check and the rows of the review card. The card
// itself belongs to the run: it hands its card steps in.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "emr/records.h"
#include "emr/send.h"
#include "emr/verify.h"
#include "emr_os/fill.h"
#include "platform/clock.h"

namespace mivo::emr {

// The card steps the run offers. ask_patient shows the patient question and
// waits for the answer (true: yes), hiding the card on anything else.
struct SendCard {
  std::function<void(const std::string& title, const std::string& detail, const ScreenPatient& screen,
                     const std::optional<Patient>& expected)>
      stop;
  std::function<bool(const std::optional<std::string>& source_label, const ScreenPatient& screen)> ask_patient;
  std::function<void(const std::string& key, const Patient& p)> remember_patient;
  std::function<void(size_t groups)> fill_progress;
  std::function<void()> hide;
  std::function<void()> checking;
  std::function<void(const std::vector<EmrRow>& rows, size_t verified, const ScreenPatient& screen)> summary;
  std::function<void(std::map<std::string, std::string> texts)> stash;
  // The clinician closed the card: the run ends quietly before its next step.
  std::function<bool()> closed;
};

// The steps on the review card "emr-review", for this run.
SendCard review_card_steps(core::Handle& app, const SendRun& run);
// The window the run fills, as the fill reads it.
emr_os::FillWindow fill_window(const WindowFrame& frame);

// Card texts of the checks before the fill.
inline constexpr const char* kChartChangedTitle = "The chart changed";
inline constexpr const char* kChartChangedDetail =
    "The EMR window shows another chart than the one MIVO read. Nothing was pasted. Send again from the right chart.";

// Nothing, or the error text that ends the run on the error card.
std::expected<void, std::string> locate_and_fill(core::Handle& app, const SendRun& run, const SendCard& card);

// The window's title now (none when the window is gone).
std::optional<std::string> window_title(platform::Desktop& d, uint64_t number);

}  // namespace mivo::emr
