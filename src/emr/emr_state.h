#pragma once
// emr::EmrState: the Send to EMR record. Each field has its own lock (or is
// atomic) and is locked only to read or replace it, never together with another.
// setup_app registers it fifth.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/pending_replies.h"
#include "emr/records.h"
#include "platform/locked.h"

namespace mivo::emr {

struct EmrState {
  // Patients the clinician confirmed, by patient key ("visit:{}", "note:{}").
  platform::Locked<std::map<std::string, Patient>> confirmed_patients;
  core::PendingReplies bridge;  // requests waiting for the page engine's reply
  // The one yes/no answer the card's current question waits for (true: yes);
  // taken out by whoever answers or stops waiting.
  platform::Locked<std::shared_ptr<core::ReplySlot>> answer;
  // The application the approval question asks about, while it waits.
  platform::Locked<std::optional<platform::Pid>> asked_pid;
  platform::Locked<CopyStash> copy_stash;
  platform::Locked<EmrCard> card;
  // The visit the bar's visit flow last started or reported.
  platform::Locked<std::optional<std::string>> visit_id;
  std::atomic<bool> busy{false};
};

}  // namespace mivo::emr
