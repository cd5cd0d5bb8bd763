// The settings reader must turn any file's bytes into settings, never crash or hang,
// and what it writes back must read again as the same record. The bytes are read
// from memory, so the run explores the decoding, repair and salvage, not the disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivo::settings;
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // The pure parts on the raw bytes.
  (void)repair_settings_json(bytes);
  (void)decode_settings_utf16(bytes, ByteOrder::Little);
  if (auto s = settings_from_text(bytes)) {
    auto again = settings_from_text(settings_to_text(*s));
    if (!again || !(*again == *s)) std::abort();
  }

  // The whole reader; whether a copy could be kept changes only the notes.
  bool copy_kept = size % 2 == 0;
  SettingsLoad load = read_settings_bytes(std::move(bytes), [&]() -> std::optional<std::string> {
    if (!copy_kept) return std::nullopt;
    return std::string("settings.json.bad-20260101-000000");
  });
  normalize_settings(load.settings);
  auto round = settings_from_text(settings_to_text(load.settings));
  if (!round || !(*round == load.settings)) std::abort();
  return 0;
}
