// Reading settings.json at start-up when its JSON needs repair (comments and
// trailing commas in a 10 kB file): the read, the repair and the salvage.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "settings/settings_file.h"

namespace {

namespace fs = std::filesystem;

std::string damaged_settings_text() {
  std::string text = "{\n  // written by hand\n  \"version\": 3,\n  \"environment\": \"production\",\n"
                     "  \"sectionMode\": true,\n  \"dictation\": {\n    \"hudPositions\": [\n";
  for (int i = 0; text.size() < 10 * 1024 - 200; ++i)
    text += "      {\"monitor\": \"DP-" + std::to_string(i) + " 2560x1440\", \"x\": " + std::to_string(40 + i) +
            ", \"bottom\": " + std::to_string(900 - i) + "}, /* moved */\n";
  text += "    ],\n  },\n  \"unknownKey\": [1, 2, 3,],\n}\n";
  return text;
}

void BM_ReadSettingsWithRepair(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("mivo-settings-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "settings.json";
  const std::string text = damaged_settings_text();
  std::ofstream(file, std::ios::binary) << text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mivo::settings::read_settings_file(file));
    // The copies a damaged file leaves behind are not part of the measure.
    state.PauseTiming();
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path() != file) fs::remove(entry.path());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  fs::remove_all(dir);
}
BENCHMARK(BM_ReadSettingsWithRepair);

}  // namespace
