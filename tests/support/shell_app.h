#pragma once
// A sim application with the records the application shell reads, registered
// in start-up order, and a log file the test can read back.
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "support/sim_app.h"

namespace mivo::test {

struct ShellApp : SimApp {
  explicit ShellApp(bool auto_advance = true, settings::Settings s = settings::default_settings());
  ~ShellApp();
  core::AppState& state();
  // Lines written through diag_log since the fixture was made.
  std::vector<std::string> log_lines() const;
  bool logged(const std::string& line) const;
  std::filesystem::path log_path;
};

}  // namespace mivo::test
