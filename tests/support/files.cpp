/*
 * Copies a file's stream buffer into a string in binary mode, so bytes stay unchanged.
 */
#include "support/files.h"

#include <fstream>
#include <sstream>

namespace mivo::test {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace mivo::test
