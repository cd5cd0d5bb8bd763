#pragma once
// settings.json: the reader that never fails (retries, byte order marks, UTF-16,
// JSON repair, salvage of usable keys, a kept copy of a damaged file, notes for the
// log), the record reader shared with the settings page (the IPC form), and the
// atomic writer in the fixed key order.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "settings/settings.h"

namespace mivo::settings {

// Reads one JSON value as the record: missing keys take their defaults (version
// reads as 0), unknown keys are skipped, records may be positional arrays, an
// enumeration may be a one-key object {"value": null}. A wrong type fails the
// whole value with a short reason.
std::expected<Settings, std::string> settings_from_json(const platform::Json& v);
// The same for a text: strict JSON (a key given twice fails), only white space after it.
std::expected<Settings, std::string> settings_from_text(std::string_view text);
// The IPC form (save_settings): the same rules, no repair or salvage.
inline std::expected<Settings, std::string> settings_from_ipc(const platform::Json& v) {
  return settings_from_json(v);
}
// The record as a JSON object with keys in the written order.
platform::OrderedJson settings_to_json(const Settings& s);
// The written form: two-space indent, no final newline.
std::string settings_to_text(const Settings& s);

enum class ByteOrder { Little, Big };
// Whole two-byte units (an odd last byte is ignored); unpaired surrogates become U+FFFD.
std::string decode_settings_utf16(std::string_view bytes, ByteOrder order);

// Comments and trailing commas removed outside strings; nothing else changed.
std::string repair_settings_json(std::string_view text);

struct Salvage {
  platform::Json object;           // the usable part
  std::vector<std::string> reset;  // dotted key paths that take their defaults
};
Salvage salvage_settings(const platform::Json& object);

// Copies path to "{path}.bad-{YYYYMMDD-HHMMSS}" (UTC), or with "-2", "-3", ... when
// taken; answers the copy's path. When a copy with the same bytes is already there,
// no new one is made and that copy's path is the answer.
std::expected<std::filesystem::path, std::string> keep_bad_settings_copy(const std::filesystem::path& path);
// The copies of path kept by keep_bad_settings_copy, newest first (by the stamp and
// counter in their names; other files are not copies).
std::vector<std::filesystem::path> bad_settings_copies(const std::filesystem::path& path);
// Keeps `keep` (the copy just named in the log) and the newest others, kBadCopiesKept
// in all, and removes the rest; answers the file names removed.
constexpr size_t kBadCopiesKept = 3;
std::vector<std::string> prune_bad_settings_copies(const std::filesystem::path& path,
                                                   const std::filesystem::path& keep);

// A larger file is not parsed: it counts as damaged (kept, defaults used).
constexpr size_t kMaxSettingsBytes = 1024 * 1024;

struct SettingsLoad {
  Settings settings;
  std::vector<std::string> notes;  // log texts, in the order they arose
  bool file_exists = false;        // its metadata could be read
};
// Keeps a copy of a file that could not be used as it stood: the copy's file name,
// or nothing when no copy could be kept.
using KeepBadCopy = std::function<std::optional<std::string>()>;
// Decodes, repairs and salvages a file's bytes; asks keep_copy for a copy when the
// bytes are not usable as they stand. Never fails.
SettingsLoad read_settings_bytes(std::string bytes, const KeepBadCopy& keep_copy);
// Never fails. The notes are not logged here; the caller logs them in order.
SettingsLoad read_settings_file(const std::filesystem::path& path);

// Writes "{path}.tmp" (mode 0600), flushes it to disk and renames it over path.
std::expected<void, std::string> write_settings_file(const Settings& s, const std::filesystem::path& path);

}  // namespace mivo::settings
