#pragma once
// emr::EmrState: the Send to EMR record (busy flag, pending page replies, the
// review card). The emr module fills it in; setup_app registers it fifth.
#include <optional>
#include <string>

#include "core/pending_replies.h"
#include "platform/locked.h"

namespace mivo::emr {

struct EmrState {
  core::PendingReplies bridge;  // requests waiting for the page engine's reply
  // The visit whose note a run fetches: the one the visit bar last offered.
  platform::Locked<std::optional<std::string>> visit_id;
};

}  // namespace mivo::emr
