/*
 * Copies the waiting release's version out under the record's lock; the answer is none while
 * nothing waits.
 */
#include "update/update_state.h"

namespace mivo::update {

std::optional<std::string> pending_update_version(const UpdateState& state) {
  return state.downloaded.with([](const std::optional<DownloadedUpdate>& d) -> std::optional<std::string> {
    if (!d) return std::nullopt;
    return d->release.version;
  });
}

}  // namespace mivo::update
