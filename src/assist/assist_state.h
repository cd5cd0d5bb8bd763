#pragma once
// assist::AssistState: the EMR Assist record (flags, card status, values per flow,
// pending page replies). The assist module fills it in; setup_app registers it last.
#include "core/pending_replies.h"

namespace mivo::assist {

struct AssistState {
  core::PendingReplies bridge;  // requests waiting for the page engine's reply
};

}  // namespace mivo::assist
