#include "support/sim_app.h"

#include <unistd.h>

#include <atomic>
#include <thread>

#include "dictation/ptt_keys.h"
#include "platform/thread.h"

namespace mivo::test {

static std::filesystem::path fresh_home() {
  static std::atomic<int> n{0};
  auto p = std::filesystem::temp_directory_path() /
           ("mivo-test-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

SimApp::SimApp(bool auto_advance) : home(fresh_home()), shell(home), desktop(), handle(shell, desktop) {
  clock.set_auto_advance(auto_advance);
  previous_clock = &platform::clock();
  platform::set_clock(&clock);
}

SimApp::~SimApp() {
  // The key-event thread and the key watch of a set-up application end first.
  dictation::end_ptt_key_events(handle);
  // Let the workers of this test finish (waking any that sleep on the clock)
  // before the handle they point at goes away.
  for (int i = 0; i < 5000 && platform::running_threads() > 0; ++i) {
    clock.advance(std::chrono::hours(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  shell.drain();
  platform::set_clock(previous_clock);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

}  // namespace mivo::test
