// Splitting a note into its sections, done for every paste in section mode:
// a long SOAP note with headings of several spellings and lists.
#include <benchmark/benchmark.h>

#include <string>

#include "sections/sections.h"

namespace {

std::string long_note() {
  const char* block =
      "## Subjective\n"
      "Patient reports intermittent chest pain for 3 days, worse on exertion.\n"
      "- No fever\n- No shortness of breath at rest\n\n"
      "Objective:\n"
      "BP 132/84, HR 78, SpO2 98 %. Lungs clear, heart sounds regular.\n\n"
      "A: Stable angina, likely.\n"
      "Assessment & Plan\n"
      "1. ECG today\n2. Start aspirin 81 mg\n3. Follow up in two weeks\n\n";
  std::string note;
  for (int i = 0; i < 24; ++i) note += block;
  return note;
}

void BM_SplitNoteSections(benchmark::State& state) {
  const std::string note = long_note();
  for (auto _ : state) benchmark::DoNotOptimize(mivo::sections::split_note_sections(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(note.size()));
}
BENCHMARK(BM_SplitNoteSections);

}  // namespace
