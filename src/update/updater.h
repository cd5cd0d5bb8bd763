#pragma once
// The updater: checks the release manifest, downloads and verifies the signed
// archive, installs it and restarts. update_loop is the background task;
// install_update_and_restart is the menu entry "update-restart".
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "update/install.h"
#include "update/minisign.h"
#include "update/release.h"
#include "update/update_state.h"

namespace mivo::core {
class Handle;
}

namespace mivo::update {

inline constexpr std::uint64_t kMaxArchiveBytes = 512ull << 20;
inline constexpr double kFirstCheckDelaySeconds = 60;
inline constexpr double kCheckIntervalSeconds = 21'600;

class Updater {
 public:
  // Fails when the public key does not read.
  static std::expected<Updater, std::string> setup(std::string endpoint, std::string_view public_key,
                                                   std::string current_version);
  // The release of the manifest when it is an update, none when up to date.
  std::expected<std::optional<Release>, std::string> check() const;
  // Downloads the archive and checks its signature.
  std::expected<std::vector<std::uint8_t>, std::string> download(const Release& release) const;
  Status verify(const Release& release, std::span<const std::uint8_t> archive) const;
  // Checks the signature again, then unpacks and swaps the installed folder.
  Status install(const DownloadedUpdate& update, const InstallTarget& target) const;

 private:
  Updater() = default;
  std::string endpoint_;
  PublicKey key_;
  std::string current_version_;
};

// Sleeps on the process clock (tests drive it with a ManualClock).
void sleep_blocking(double seconds);

// One wake of the task: check, download and store (the loop's steps after its wait).
void update_pass(core::Handle& app);
// The task: 60 s, then a pass every six hours; never returns.
void update_loop(core::Handle& app);
// For setup_app, right after the record is registered: logs "update: no update
// channel in this build" without an endpoint, else starts update_loop on a thread.
void start_update_task(core::Handle& app);

void install_update_and_restart(core::Handle& app);

// Where the install goes and how the restart happens; the running process and
// execv by default. Tests put a temporary folder and an observer here.
using Restarter = std::function<void(const std::filesystem::path& executable, const std::vector<std::string>& args)>;
struct InstallSeams {
  std::optional<InstallTarget> target;
  Restarter restart;
  std::optional<std::string> endpoint;    // instead of the build's
  std::optional<std::string> public_key;  // instead of the build's
};
void set_install_seams(InstallSeams seams);

}  // namespace mivo::update
