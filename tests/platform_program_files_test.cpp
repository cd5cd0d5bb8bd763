// The program is started again (at login, after an update) through its
// launcher, so the one-copy claim comes first there too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/program_files.h"

namespace mivo::platform {
namespace {

TEST(ProgramFiles, StartingAgainGoesThroughTheLauncherBesideTheProgram) {
  const auto dir = std::filesystem::temp_directory_path() / ("mivo-files-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "alone");
  std::ofstream(dir / kLauncherFile) << "launcher";
  EXPECT_EQ(launch_path_of(dir / kProgramFile), dir / kLauncherFile);
  EXPECT_EQ(launch_path_of(dir / "alone" / kProgramFile), dir / "alone" / kProgramFile);
  EXPECT_EQ(launch_path_of(dir / kLauncherFile), dir / kLauncherFile);
  EXPECT_EQ(launch_path_of(dir / "other-name"), dir / "other-name");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mivo::platform
