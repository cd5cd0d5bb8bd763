#pragma once
// Whole-file reads for tests that look at what the program wrote.
#include <filesystem>
#include <string>

namespace mivo::test {

// The file's bytes; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace mivo::test
