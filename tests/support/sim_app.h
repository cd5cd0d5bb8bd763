#pragma once
// A handle on the sim backends with a manual clock, for feature tests.
#include <filesystem>
#include <memory>

#include "core/handle.h"
#include "platform/clock.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"

namespace mivo::test {

struct SimApp {
  explicit SimApp(bool auto_advance = true);
  ~SimApp();
  std::filesystem::path home;
  platform::ManualClock clock;
  platform::sim::SimShell shell;
  platform::sim::SimDesktop desktop;
  core::Handle handle;
  platform::Clock* previous_clock;
};

}  // namespace mivo::test
