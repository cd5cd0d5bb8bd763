#pragma once
// setup_app: the set-up hook, run once on the main thread before any window shows.
// It opens the log, loads the settings, registers the six managed records in their
// order, starts the long-lived threads, creates the status-bar item and the
// hotkeys, and runs the start actions. Only two failures are returned (no
// configuration folder, no status-bar item); the process then ends.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"

namespace mivo::app {

struct StartInfo {
  std::vector<std::string> args;   // the process arguments, program path first
  std::vector<std::string> links;  // the deep links the process was started with
};

std::expected<void, std::string> setup_app(core::Handle& app, const StartInfo& start);

// The process start instant on the uptime clock, fixed once by run_app.
void fix_start_instant();
std::optional<platform::MonoTime> start_instant();
// Whole milliseconds since the start instant; 0 when it was never fixed.
int64_t ms_since_start();


}  // namespace mivo::app
