/*
 * Makes a uniquely named directory that lives as long as its object, aborting if mkdtemp fails and
 * ignoring errors on removal.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <string>

namespace mivo::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mivo-test-XXXXXX").string();
  if (char* made = ::mkdtemp(tmpl.data())) path_ = made;
  else std::abort();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace mivo::test
