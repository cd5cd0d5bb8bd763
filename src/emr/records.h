#pragma once
// The plain records Send to EMR shares between its run, its review card and the
// page requests: patients, the window frame, the card with its rows, the texts
// kept for the card's Copy buttons.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/desktop.h"

namespace mivo::emr {

// Who a note is for, as the clinician confirmed it.
struct Patient {
  std::string name;
  std::optional<std::string> dateOfBirth;
  std::optional<std::string> healthCard;
  bool operator==(const Patient&) const = default;
};

// Who the service read on a screenshot.
struct ScreenPatient {
  std::optional<std::string> name;
  std::optional<std::string> dateOfBirth;
  std::optional<std::string> healthCard;
  double confidence = 0;
  bool operator==(const ScreenPatient&) const = default;
};

// One on-screen window of the normal layer, in points, top-left origin.
struct WindowFrame {
  double x = 0, y = 0, width = 0, height = 0;
  uint64_t number = 0;
  platform::Pid owner_pid = 0;
  bool operator==(const WindowFrame&) const = default;
};

struct EmrRow {
  std::string key;
  std::string heading;
  std::string status;  // "verified", "pasted" or "copy"
  std::optional<std::string> field;
  std::string detail;
  bool operator==(const EmrRow&) const = default;
};

// Everything the review card shows; the phase is "" before the first card.
struct EmrCard {
  std::string phase;
  std::string title;
  std::string detail;
  std::optional<ScreenPatient> screenPatient;
  std::optional<Patient> expectedPatient;
  std::vector<EmrRow> rows;
  std::string undoHint;
  uint64_t elapsedMs = 0;
  bool operator==(const EmrCard&) const = default;
};

// The texts of the rows that were not verified, for the card's Copy buttons.
struct CopyStash {
  std::map<std::string, std::string> texts;  // by row key
  std::optional<platform::MonoTime> stored_at;
};

}  // namespace mivo::emr
