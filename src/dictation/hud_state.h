#pragma once
// HudState: everything the dictation bar draws, kept in dictation::PttState
// behind its own lock and sent whole as the payload of "ptt-hud". The JSON form
// writes the keys in the bar's wire order; small enumerations go out as their
// strings and absent optional values as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace mivo::dictation {

// One dictation template of the account.
struct TemplateRef {
  std::string id;
  std::string name;
  std::string kind;  // "radiology" or "clinical"
  bool operator==(const TemplateRef&) const = default;
};

struct Microphone {
  std::string id;
  std::string label;
  bool operator==(const Microphone&) const = default;
};

// One run of a voice edit's word diff; kind "same", "removed" or "added".
struct DiffPart {
  std::string text;
  std::string kind;
  bool operator==(const DiffPart&) const = default;
};

struct VisitTemplate {
  std::string value;
  std::string name;
  std::string group;  // "favorites", "builtIn" or "custom"
  bool operator==(const VisitTemplate&) const = default;
};

struct NoteLanguage {
  int64_t id = 0;
  std::string label;
  bool operator==(const NoteLanguage&) const = default;
};

enum class VisitAudio : uint8_t { InPerson = 0, Virtual = 1, Phone = 2 };
enum class AudioSupport : uint8_t { Ready = 0, Permission = 1, OldMacos = 2, Unsupported = 3 };
enum class AudioNotice : uint8_t { Permission = 0, OldMacos = 1, Unsupported = 2, Failed = 3 };

// The visit bar's data.
struct HudVisit {
  bool loaded = false;
  bool signedIn = false;
  std::vector<VisitTemplate> templates;
  std::optional<std::string> template_value;  // "template"
  std::vector<Microphone> microphones;
  std::optional<std::string> microphone;
  std::vector<NoteLanguage> noteLanguages;
  std::optional<int64_t> noteLanguage;
  bool consent = false;
  bool consented = false;
  uint64_t elapsedMs = 0;
  std::optional<int64_t> runningSince;  // ms since the Unix epoch
  bool paused = false;
  bool locked = false;
  uint64_t verifyCount = 0;
  VisitAudio audio = VisitAudio::InPerson;
  std::optional<AudioSupport> audioSupport;
  std::optional<AudioNotice> audioNotice;
  std::optional<std::string> locale;
  bool operator==(const HudVisit&) const = default;
};

struct HudState {
  bool maintenance = false;
  bool visible = false;
  std::string phase;
  std::string tone = "neutral";  // "neutral", "ok", "done", "warn", "error", "info"
  std::string title;
  std::string detail;
  std::optional<TemplateRef> template_ref;  // "template"
  bool byVoice = false;
  std::optional<int64_t> startedAt;  // ms since the Unix epoch
  uint64_t elapsedMs = 0;
  bool paused = false;
  bool minimized = false;
  bool latched = false;
  bool canOpen = false;
  std::string keyLabel;
  bool hold = true;
  std::vector<TemplateRef> templates;
  std::string kind = "radiology";  // "radiology" or "clinical"
  std::vector<std::string> actions;
  std::string bar = "dictation";  // "visit" or "dictation"
  bool bars = false;
  bool wide = false;
  HudVisit visit;
  std::vector<Microphone> microphones;
  std::optional<std::string> microphone;
  std::optional<std::string> micDefault;
  std::string style = "smart";  // "smart" or "verbatim"
  std::vector<DiffPart> diff;
  bool operator==(const HudState&) const = default;
};

// A deep copy (the record holds only values); taken under the bar lock.
inline HudState clone_hud_state(const HudState& source) { return source; }

const char* visit_audio_name(VisitAudio a);      // "inPerson", "virtual", "phone"
const char* audio_support_name(AudioSupport s);  // "ready", "permission", "old-macos", "unsupported"
const char* audio_notice_name(AudioNotice n);    // "permission", "old-macos", "unsupported", "failed"

// The JSON object in wire order.
platform::OrderedJson serialize_hud_state(const HudState& state);
// The templates as [{id, name, kind}], as the bar and the page read them.
platform::OrderedJson templates_json(const std::vector<TemplateRef>& list);

}  // namespace mivo::dictation
