#pragma once
// update::UpdateState: the managed record of the updater. It holds the release
// that was downloaded and verified and waits for the clinician to choose
// "Restart to update to {}". Empty until a download completes; taken out (and so
// empty again) when an install starts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/locked.h"

namespace mivo::update {

// One release as the manifest "latest.json" describes it, narrowed to this
// platform's entry.
struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the archive of this platform
  std::string signature;  // the minisign signature file of the archive, as text
};

struct DownloadedUpdate {
  Release release;
  std::vector<std::uint8_t> archive;  // the signed gzip tar archive, verified
};

struct UpdateState {
  platform::Locked<std::optional<DownloadedUpdate>> downloaded;
};

// A copy of the downloaded release's version, for the menu entry.
std::optional<std::string> pending_update_version(const UpdateState& state);

}  // namespace mivo::update
