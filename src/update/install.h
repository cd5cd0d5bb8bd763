#pragma once
// Installing a release archive (gzip tar) beside the installed folder, then
// swapping the two. Entries that would land outside the new folder (absolute
// paths, "..", links leading out) and anything but files, folders and links
// refuse the whole archive.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mivo::update {

using Status = std::expected<void, std::string>;

// Unpacks the archive into dest, which must exist and be empty.
Status unpack_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& dest);

// Where the running application lives and how it was started.
struct InstallTarget {
  std::filesystem::path folder;      // the installed folder, replaced whole
  std::filesystem::path executable;  // relative to folder
  std::vector<std::string> args;     // the arguments after the program path
};

// The running process: the folder of /proc/self/exe and its arguments.
std::expected<InstallTarget, std::string> running_install_target();

// Unpacks into a new folder beside target.folder and swaps it in. The folder must
// be the application's own (its name begins with "mivo-desktop" or "MIVO Desktop"). An archive with
// one top-level folder gives that folder's content; it must hold the executable.
// On failure the installed folder is left as it was.
Status install_archive(std::span<const std::uint8_t> archive, const InstallTarget& target);

}  // namespace mivo::update
