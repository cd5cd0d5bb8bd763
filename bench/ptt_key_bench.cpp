// The push-to-talk key road, in one run: a key event read by the listening tap
// (its thread, on the simulated desktop), through the key watch and the ordered
// channel to the key state machine ("listener to machine"), and from there to the
// command sent to the page engine ("machine to command", for the press that
// starts a dictation). Each iteration is a press and the release that stops it;
// the medians of the two stretches are the counters, in microseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/handle.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "dictation/settings_follow.h"
#include "platform/thread.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"
#include "settings/settings.h"
#include "shortcuts/key_watch.h"

namespace {

using namespace mivo;
using Clock = std::chrono::steady_clock;

double median_us(std::vector<Clock::duration>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return std::chrono::duration<double, std::micro>(v[v.size() / 2]).count();
}

void BM_PttKeyRoad(benchmark::State& state) {
  // The log's standard error copy goes nowhere, as under a desktop session.
  const int saved = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);

  platform::ManualClock clock;
  platform::set_clock(&clock);
  auto home = std::filesystem::temp_directory_path() / ("mivo-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  {
    platform::sim::SimShell shell(home);
    platform::sim::SimDesktop desktop;
    core::Handle app(shell, desktop);
    app.manage(std::make_unique<core::AppState>(home / "settings.json", settings::default_settings()));
    auto& ptt = app.manage(std::make_unique<dictation::PttState>(settings::default_settings().dictation));
    (void)shell.create_window({.label = "main"});
    ptt.session.with([](dictation::PttSession& s) { s.known = s.signedIn = s.enabled = true; });

    std::atomic<int64_t> t0{0}, t1{0}, t2{0};
    std::atomic<uint64_t> steps{0};
    auto stamp = [] { return Clock::now().time_since_epoch().count(); };
    const dictation::PttObserver observer{[&](shortcuts::PttKeyEvent) { t1.store(stamp()); },
                                          [&](const dictation::PttStep&) {
                                            t2.store(stamp());
                                            steps.fetch_add(1);
                                          }};
    dictation::set_ptt_observer(&observer);
    (void)dictation::start_ptt_key_events(app);
    auto watch = shortcuts::key_watch();
    watch->start_key_watch(0);
    while (!watch->tap_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<Clock::duration> to_machine, to_command;
    auto one = [&](bool down) {
      const uint64_t before = steps.load();
      t0.store(stamp());
      desktop.tap_key(platform::keycode::kRightOption, down);
      const auto sent = Clock::now();
      while (steps.load() == before) {
        // A stop waits, on the program's clock, for the selection read of its
        // dictation; the simulated desktop has none to give, so time moves on.
        if (!down && Clock::now() - sent > std::chrono::microseconds(200)) {
          clock.advance(std::chrono::milliseconds(1));
          std::this_thread::yield();
        }
      }
      to_machine.push_back(Clock::duration(t1.load() - t0.load()));
      // A release's command waits for the selection read, by design: only the
      // press tells the road's own cost.
      if (down) to_command.push_back(Clock::duration(t2.load() - t1.load()));
    };
    for (auto _ : state) {
      one(true);
      state.PauseTiming();
      clock.advance(std::chrono::milliseconds(400));
      state.ResumeTiming();
      one(false);
      state.PauseTiming();
      ptt.key.with([](dictation::PttKeyState& k) { k.state = dictation::kKeyIdle; });
      shell.clear_records();
      state.ResumeTiming();
    }
    state.counters["listener_to_machine_median_us"] = median_us(to_machine);
    state.counters["machine_to_command_median_us"] = median_us(to_command);
    dictation::set_ptt_observer(nullptr);
    dictation::end_ptt_key_events(app);
    // The watch's supervisor sleeps on the manual clock; let it pass and end.
    for (int i = 0; i < 2000 && platform::running_threads() > 0; ++i) {
      clock.advance(std::chrono::hours(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    shell.drain();
  }
  platform::set_clock(nullptr);
  std::filesystem::remove_all(home);
  dup2(saved, 2);
  close(saved);
  close(null);
}
BENCHMARK(BM_PttKeyRoad)->Unit(benchmark::kMicrosecond);

}  // namespace
