#pragma once
// The user's settings: the Settings record with its parts, the defaults, the
// normalisation applied after every load and before every save, and the check that
// keeps the dictation box key apart from the other hotkeys. Member names are the
// JSON keys of settings.json. Reading and writing the file: settings/settings_file.h.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::settings {

enum class Environment { Production, Staging };
enum class DictationMode { Toggle, Hold };
enum class DictationKind { Radiology, Clinical };
enum class BarMode { Visit, Dictation };

// "production" / "staging", and so on for the other enumerations.
std::string_view environment_name(Environment e);
std::string_view dictation_mode_name(DictationMode m);
std::string_view dictation_kind_name(DictationKind k);
std::string_view bar_mode_name(BarMode b);
std::optional<Environment> parse_environment(std::string_view s);
std::optional<DictationMode> parse_dictation_mode(std::string_view s);
std::optional<DictationKind> parse_dictation_kind(std::string_view s);
std::optional<BarMode> parse_bar_mode(std::string_view s);

struct Hotkeys {
  std::string open = "Control+Alt+R";
  std::string paste = "Control+Alt+V";
  bool operator==(const Hotkeys&) const = default;
};

struct HudPosition {
  std::string monitor;
  double x = 0;
  double bottom = 0;
  bool operator==(const HudPosition&) const = default;
};

struct DictationSettings {
  std::string hotkey = "RightOption";
  DictationMode mode = DictationMode::Hold;
  std::optional<std::string> lastTemplateId;
  DictationKind kind = DictationKind::Radiology;
  std::optional<std::string> lastClinicalTemplateId;
  std::vector<HudPosition> hudPositions;
  bool onboarded = false;
  std::string hudHotkey = "Control+Alt+H";
  std::string language = "account";
  BarMode bar = BarMode::Dictation;
  std::optional<std::string> visitTemplate;
  bool barMinimized = false;
  bool operator==(const DictationSettings&) const = default;
};

struct EmrApproval {
  std::string account;
  std::string app;
  std::string name;
  std::optional<std::string> host;
  bool browser = false;
  bool operator==(const EmrApproval&) const = default;
};

struct EmrSettings {
  bool enabled = false;
  std::string hotkey = "Control+Alt+E";
  std::string emr = "other";
  std::vector<EmrApproval> approved;
  bool operator==(const EmrSettings&) const = default;
};

struct Settings {
  uint32_t version = 1;
  Environment environment = Environment::Production;
  Hotkeys hotkeys;
  bool sectionMode = false;
  bool stripSectionHeadings = true;
  uint64_t noteTtlMinutes = 30;
  uint64_t restoreDelayMs = 600;
  bool onboarded = false;
  bool trayHintShown = false;
  DictationSettings dictation;
  EmrSettings emr;
  bool operator==(const Settings&) const = default;
};

Settings default_settings();
Hotkeys default_hotkeys();
DictationSettings default_dictation_settings();
EmrSettings default_emr_settings();

// The dictation language codes besides "account", exact case.
bool is_known_language_code(std::string_view code);
// The EMR names besides "other", exact case.
bool is_known_emr(std::string_view emr);

// Clamps and fills in place (ranges, blank keys, unknown language and EMR).
void normalize_settings(Settings& s);

// "The dictation box key is already used for {}. Pick another one." with the
// label of the first hotkey the box key collides with.
std::expected<void, std::string> check_box_key_conflict(const Settings& s);

}  // namespace mivo::settings
