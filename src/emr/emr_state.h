#pragma once
// emr::EmrState: the Send to EMR record (busy flag, pending page replies, the
// review card). The emr module fills it in; setup_app registers it fifth.
#include "core/pending_replies.h"

namespace mivo::emr {

struct EmrState {
  core::PendingReplies bridge;  // requests waiting for the page engine's reply
};

}  // namespace mivo::emr
