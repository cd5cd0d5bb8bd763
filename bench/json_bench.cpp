// Strict reading and sorted writing of engine-sized JSON bodies.
#include <benchmark/benchmark.h>

#include "platform/json.h"

static std::string sample_body() {
  mivo::platform::Json j;
  for (int i = 0; i < 200; ++i) j["k" + std::to_string(i)] = {{"id", i}, {"text", std::string(40, 'x')}};
  return j.dump();
}

static void BM_ParseStrict(benchmark::State& state) {
  std::string text = sample_body();
  for (auto _ : state) benchmark::DoNotOptimize(mivo::platform::parse_strict(text));
}
BENCHMARK(BM_ParseStrict);

static void BM_WriteSorted(benchmark::State& state) {
  auto j = *mivo::platform::parse_strict(sample_body());
  for (auto _ : state) benchmark::DoNotOptimize(mivo::platform::to_text(j));
}
BENCHMARK(BM_WriteSorted);
