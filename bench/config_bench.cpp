// The two per-request paths of the shell: the access check of a page command
// and serving a local page from the compressed table.
#include <benchmark/benchmark.h>

#include "config/context.h"

namespace {

const mivo::config::AppContext& context() {
  static const mivo::config::AppContext c = *mivo::config::build_context(mivo::config::embedded_assets());
  return c;
}

void BM_AccessCheckRemote(benchmark::State& state) {
  auto check = mivo::config::make_access_check(context().capabilities);
  mivo::platform::CallOrigin origin{"main", "main", "https://app.mivo.ai/visits/12?tab=note", false};
  for (auto _ : state) benchmark::DoNotOptimize(check(origin, "receive_note"));
}
BENCHMARK(BM_AccessCheckRemote);

void BM_AccessCheckRefused(benchmark::State& state) {
  auto check = mivo::config::make_access_check(context().capabilities);
  mivo::platform::CallOrigin origin{"popup-3", "popup-3", "https://app.mivo.ai/login", false};
  for (auto _ : state) benchmark::DoNotOptimize(check(origin, "get_state"));
}
BENCHMARK(BM_AccessCheckRefused);

void BM_ServeIndex(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mivo::config::serve_local(context(), "/"));
}
BENCHMARK(BM_ServeIndex);

}  // namespace
