// Log redaction, the cost every log line pays: throughput over lines shaped like
// the log's own (addresses, e-mail, numbers, quoted text, plain words).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diag/diag.h"

namespace {

const std::vector<std::string>& lines() {
  static const std::vector<std::string> l = {
      "page finished: https://app.mivo.ai/visits/1234567/note?tab=summary&token=abcdef0123456789",
      "settings: read the file after fixing its JSON syntax; the file was kept as settings.json.bad-20261231-101500",
      "paste: delivered 1834 characters to \"Epic Hyperspace\" (pid 48213) in 212 ms",
      "sign-in: return for jane.doe@example.org with code 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "dictation bar: MIVO window not in front",
      "ui: status: check failed: TypeError: Load failed",
      "patient DOB 1984-03-17, MRN 00412345678, phone 555 201 3344, weight 72.5 kg",
      "startup: tray and hotkeys ready (+412 ms)",
  };
  return l;
}

void BM_RedactLogLines(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& line : lines()) {
      benchmark::DoNotOptimize(mivo::diag::redact(line));
      bytes += static_cast<int64_t>(line.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RedactLogLines);

}  // namespace
