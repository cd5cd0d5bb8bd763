/*
 * Turns setting enumerations into their JSON words and back, and holds the rules a Settings value
 * must meet. The parse functions answer nothing for an unknown word, which lets the file reader
 * report it, while normalize_settings repairs bad values silently in place. apply_settings runs
 * normalize_settings before check_box_key_conflict, so a blank box key has already become its
 * default when keys are compared.
 */
#include "settings/settings.h"

#include <algorithm>
#include <array>

#include "hotkey/accelerator.h"
#include "platform/text.h"

namespace mivo::settings {

std::string_view environment_name(Environment e) {
  return e == Environment::Staging ? "staging" : "production";
}
std::string_view dictation_mode_name(DictationMode m) { return m == DictationMode::Toggle ? "toggle" : "hold"; }
std::string_view dictation_kind_name(DictationKind k) {
  return k == DictationKind::Clinical ? "clinical" : "radiology";
}
std::string_view bar_mode_name(BarMode b) { return b == BarMode::Visit ? "visit" : "dictation"; }

std::optional<Environment> parse_environment(std::string_view s) {
  // The match is exact, including case: "Staging" gives no value.
  if (s == "production") return Environment::Production;
  if (s == "staging") return Environment::Staging;
  return std::nullopt;
}
std::optional<DictationMode> parse_dictation_mode(std::string_view s) {
  if (s == "toggle") return DictationMode::Toggle;
  if (s == "hold") return DictationMode::Hold;
  return std::nullopt;
}
std::optional<DictationKind> parse_dictation_kind(std::string_view s) {
  if (s == "radiology") return DictationKind::Radiology;
  if (s == "clinical") return DictationKind::Clinical;
  return std::nullopt;
}
std::optional<BarMode> parse_bar_mode(std::string_view s) {
  if (s == "visit") return BarMode::Visit;
  if (s == "dictation") return BarMode::Dictation;
  return std::nullopt;
}

// The defaults live in the member initialisers of the structs, so changing one there changes it
// here and in the file reader.
Settings default_settings() { return Settings{}; }
Hotkeys default_hotkeys() { return Hotkeys{}; }
DictationSettings default_dictation_settings() { return DictationSettings{}; }
EmrSettings default_emr_settings() { return EmrSettings{}; }

bool is_known_language_code(std::string_view code) {
  // "account" is not in this list; normalize_settings accepts it separately.
  static constexpr std::array<std::string_view, 7> codes{"detect", "eng", "cmn", "por", "spa", "fra", "jap"};
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool is_known_emr(std::string_view emr) {
  static constexpr std::array<std::string_view, 4> names{"ps-suite", "accuro", "oscar", "med-access"};
  return std::find(names.begin(), names.end(), emr) != names.end();
}

namespace {
bool blank(const std::string& s) { return platform::trim_unicode(s).empty(); }
}  // namespace

void normalize_settings(Settings& s) {
  // The range is 1 to 240: 0 becomes 1 and 500 becomes 240.
  if (s.noteTtlMinutes == 0) s.noteTtlMinutes = 1;
  if (s.noteTtlMinutes > 240) s.noteTtlMinutes = 240;
  // The delay is kept within 150 to 5000, so 100 becomes 150 and the default 600 stays.
  s.restoreDelayMs = std::clamp<uint64_t>(s.restoreDelayMs, 150, 5000);
  // A key made only of whitespace counts as blank, because the text is trimmed before the test.
  if (blank(s.dictation.hotkey)) s.dictation.hotkey = "RightOption";
  if (blank(s.dictation.hudHotkey)) s.dictation.hudHotkey = "Control+Alt+H";
  if (s.dictation.language != "account" && !is_known_language_code(s.dictation.language))
    s.dictation.language = "account";
  if (blank(s.emr.hotkey)) s.emr.hotkey = "Control+Alt+E";
  // Unknown names fall back to "other", including a known one in different case, such as "Oscar".
  if (s.emr.emr != "other" && !is_known_emr(s.emr.emr)) s.emr.emr = "other";
}

std::expected<void, std::string> check_box_key_conflict(const Settings& s) {
  auto box = hotkey::split_accelerator(s.dictation.hudHotkey);
  // A box key without parts collides with nothing. Without this exit it would equal another key
  // that also splits into nothing.
  if (box.empty()) return {};
  struct Other {
    const std::string* key;
    const char* label;
  };
  // The order decides which label the message names when several keys collide. The entries point
  // into s, so they are valid only during this call.
  std::vector<Other> others{{&s.hotkeys.open, "Open MIVO"},
                            {&s.hotkeys.paste, "Paste latest note"},
                            {&s.dictation.hotkey, "Dictation"}};
  // A disabled EMR key is not in use, so the box key may equal it.
  if (s.emr.enabled) others.push_back({&s.emr.hotkey, "Send to EMR"});
  for (const auto& o : others) {
    if (hotkey::split_accelerator(*o.key) == box)
      return std::unexpected("The dictation box key is already used for " + std::string(o.label) +
                             ". Pick another one.");
  }
  return {};
}

}  // namespace mivo::settings
