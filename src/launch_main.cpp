// The program's front door. The one running copy is claimed here, before any
// toolkit library is loaded: a later launch hands its arguments over and ends
// at once, and the first turns into the program itself (exec keeps the process)
// with the claimed socket handed down.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/context.h"
#include "config/instance_handover.h"
#include "config/single_instance.h"
#include "platform/program_files.h"

namespace {

std::string program_beside_this_one() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto folder = ec ? std::filesystem::path(".") : self.parent_path();
  return (folder / mivo::platform::kProgramFile).string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!mivo::config::wants_window_check(args)) {
    // Without a claim here the program tries again itself, and says why.
    if (auto claim = mivo::config::claim_single_instance(mivo::config::kIdentifier, args)) {
      if (!claim->first) return 0;
      if (auto fd = claim->release_for_exec())
        ::setenv(mivo::config::kInstanceFdVariable, std::to_string(*fd).c_str(), 1);
    }
  }
  const std::string program = program_beside_this_one();
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "[mivo-desktop] cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 101;
}
