#pragma once
// visit::VisitState: the current visit, its flags and the running call-audio
// capture. The visit module fills it in; setup_app registers it third.
#include <cstdint>
#include <optional>

#include "platform/locked.h"
#include "system_audio/call_audio_handle.h"

namespace mivo::visit {

enum class VisitPhase : uint8_t { Idle = 0, Starting = 1, Recording = 2, Stopping = 3, NotePending = 4 };

struct VisitRun {
  std::optional<uint64_t> runningSince;
  uint64_t elapsedMs = 0;
  VisitPhase state = VisitPhase::Idle;
  bool paused = false;
  uint64_t current_id = 0;
  uint64_t next_id = 1;
  bool key_held = false;
  bool key_cancelled = false;
};

struct VisitState {
  platform::Locked<VisitRun> run;
  platform::Locked<system_audio::CallAudio> callAudio;
};

}  // namespace mivo::visit
