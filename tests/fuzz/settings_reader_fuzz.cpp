// The settings reader must turn any file into settings, never crash or hang, and
// what it writes back must read again as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "settings/settings_file.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mivo-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

}  // namespace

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

  // The whole reader on a file; bad copies are cleared after each run.
  const auto path = folder() / "settings.json";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  SettingsLoad load = read_settings_file(path);
  normalize_settings(load.settings);
  auto round = settings_from_text(settings_to_text(load.settings));
  if (!round || !(*round == load.settings)) std::abort();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder(), ec))
    if (e.path().filename() != "settings.json") std::filesystem::remove(e.path(), ec);
  return 0;
}
