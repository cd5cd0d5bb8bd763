#include "support/sim_app.h"

#include <unistd.h>

#include <atomic>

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
  platform::set_clock(&clock);
}

SimApp::~SimApp() {
  shell.drain();
  platform::set_clock(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

}  // namespace mivo::test
