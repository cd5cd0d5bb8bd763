#pragma once
// The plain records Send to EMR shares between its run, its review card and the
// page requests: patients, the window frame, the card with its rows, the texts
// kept for the card's Copy buttons; and the records exchanged with the page
// engine: the locate and verify request bodies (members in ascending byte
// order) and strict readers of their answers. A reader skips members it does
// not name, fails on a member given twice (the page command's text is read by
// the strict parser), on a missing required member and on a wrong type; a record
// may also come as an array of its members in table order (a box as [x, y,
// width, height]). Any failure makes the request fail with "Unexpected answer".
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/handle.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/json.h"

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

// One note section prepared for a run.
struct SendSection {
  std::string key;      // the row key, unique in the run
  std::string heading;
  std::string body;     // plain text, without the heading line
  std::string full;     // plain text, with the heading line
  bool operator==(const SendSection&) const = default;
};

inline constexpr const char* kUnexpectedAnswer = "Unexpected answer";
inline constexpr std::chrono::seconds kLocateTimeout{60}, kVerifyTimeout{60};

// Rectangles and points in pixels of the screenshot sent, origin top-left.
struct EmrBox {
  double x = 0, y = 0, width = 0, height = 0;
};
struct Point {
  double x = 0, y = 0;
};

struct Target {
  std::string key;
  std::string action;  // "paste" or "copy"
  std::optional<std::string> reason;
  std::optional<std::string> field_label;
  std::string kind;  // "multi_line", "single_line", "not_text"
  std::optional<EmrBox> box;
  std::optional<Point> click;
  bool has_existing_text = false;
  double confidence = 0;
};

struct LocateResult {
  std::string decision;
  std::vector<std::string> stops;
  ScreenPatient patient;
  std::string layout;
  std::vector<Target> targets;
  uint64_t duration_ms = 0;
};

struct VerifyItem {
  std::string key;
  bool landed = false;
  bool partial = false;
  bool partly_visible = false;
};

// Readers: none on any failure.
std::optional<ScreenPatient> read_screen_patient(const platform::Json& v);
std::optional<EmrBox> read_box(const platform::Json& v);
std::optional<Point> read_point(const platform::Json& v);
std::optional<Target> read_target(const platform::Json& v);
std::optional<LocateResult> read_locate_result(const platform::Json& v);
std::optional<std::vector<VerifyItem>> read_verify_result(const platform::Json& v);
// The same from the answer's text, through the strict parser.
std::optional<LocateResult> read_locate_result_text(std::string_view text);

// Value readers: a JSON value as a non-negative integer that fits 64 bits
// (never a fraction, never a float), and as a float (any JSON number).
std::expected<uint64_t, std::string> u64_from_json(const platform::Json& v);
std::expected<double, std::string> f64_from_json(const platform::Json& v);

// Writers.
platform::Json serialize_patient(const Patient& p);
// The date of birth as the service takes it (YYYY-MM-DD); none when the text is
// not a date it can be written as.
std::optional<std::string> iso_birth_date(std::string_view text);
// multiLine: the pasted text, trimmed, holds a line feed or passes 120 characters.
bool section_is_multi_line(const SendSection& s, bool strip);
std::vector<platform::Json> locate_sections_json(const std::vector<SendSection>& sections, bool strip);
platform::Json box_json(const EmrBox& b);

// Labels the service takes: at most 80 characters.
inline constexpr size_t kMaxLabelChars = 80;
std::string service_label(std::string_view text);

// The service takes at most this many sections in one locate request.
inline constexpr size_t kMaxLocateSections = 16;

// The requests: error texts of the bridge pass unchanged; an answer that does not
// read gives "Unexpected answer".
std::expected<LocateResult, std::string> emr_locate(core::Handle& app, const platform::Json& body);
std::expected<std::vector<VerifyItem>, std::string> emr_verify(core::Handle& app, const platform::Json& body);

}  // namespace mivo::emr
