/*
 * Registers the application's state records on the sim handle and sends the process log to a file
 * in the test's home. log_lines() reads that file afresh on each call and logged() searches the
 * result, so lines written later by workers show up in the next call.
 */
#include "support/shell_app.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "assist/assist_state.h"
#include "diag/diag.h"
#include "dictation/ptt_state.h"
#include "emr/emr_state.h"
#include "update/update_state.h"
#include "visit/visit_state.h"

namespace mivo::test {

ShellApp::ShellApp(bool auto_advance, settings::Settings s) : SimApp(auto_advance) {
  auto path = home / "settings.json";
  handle.manage(std::make_unique<core::AppState>(path, s));
  handle.manage(std::make_unique<dictation::PttState>(s.dictation));
  handle.manage(std::make_unique<visit::VisitState>());
  handle.manage(std::make_unique<update::UpdateState>());
  handle.manage(std::make_unique<emr::EmrState>());
  handle.manage(std::make_unique<assist::AssistState>());
  // Drops the log set-up an earlier test may have left before the new file goes in.
  diag::reset_log_for_tests();
  log_path = home / "test.log";
  diag::install_log_file(log_path);
}

ShellApp::~ShellApp() {
  // The base waits for the workers; the log goes first so none writes to it.
  diag::reset_log_for_tests();
}

core::AppState& ShellApp::state() { return core::app_state(handle); }

std::vector<std::string> ShellApp::log_lines() const {
  std::vector<std::string> out;
  std::ifstream in(log_path);
  std::string line;
  while (std::getline(in, line)) {
    // "{time} {text}"
    auto space = line.find(' ');
    // Cuts at the first space, so spaces in the text stay; a line without one is kept whole.
    out.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return out;
}

bool ShellApp::logged(const std::string& line) const {
  for (const auto& l : log_lines())
    if (l == line) return true;
  return false;
}

}  // namespace mivo::test
