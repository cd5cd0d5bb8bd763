#pragma once
// visit::VisitState: the current visit, its flags and the running call-audio
// capture. setup_app registers it third. Each part has its own lock; no code
// holds two of them at once, and the bar's lock is taken only after the run lock
// was released.
#include <cstdint>
#include <optional>
#include <string>

#include "dictation/hud_state.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/locked.h"
#include "system_audio/call_audio_handle.h"

namespace mivo::visit {

enum class VisitPhase : uint8_t { Idle = 0, Starting = 1, Recording = 2, Stopping = 3, NotePending = 4 };
enum class VisitStep : uint8_t { None = 0, Start = 1, Stop = 2, Busy = 3 };

using dictation::VisitAudio;

// The run state, clock and numbering of the current visit.
struct VisitRun {
  // Start of the current recording stretch, ms since the Unix epoch: what the
  // bar's clock counts from. Set only while recording and not paused.
  std::optional<uint64_t> runningSince;
  // The same instant on the monotonic clock: elapsed time is counted on it, so
  // a wall-clock step never adds or takes recorded time.
  std::optional<platform::MonoTime> running_mono;
  uint64_t elapsedMs = 0;  // recorded before runningSince
  VisitPhase state = VisitPhase::Idle;
  bool paused = false;
  uint64_t current_id = 0;
  uint64_t next_id = 1;
  bool key_held = false;
  bool key_cancelled = false;
  // When the stopping visit last reported "saving" or "uploading": the stop
  // watchdog gives up only after a spell without one.
  std::optional<platform::MonoTime> stop_heard;
  bool operator==(const VisitRun&) const = default;
};

// The application that the note of the stopped visit goes to.
struct NoteTarget {
  bool has_app = false;
  platform::Pid pid = 0;
  bool operator==(const NoteTarget&) const = default;
};

struct VisitState {
  // When the engine last sent an event of the current visit.
  platform::Locked<std::optional<platform::MonoTime>> lastEventAt;
  // Visit recording is on for the signed-in account.
  platform::Locked<bool> visitMode{false};
  platform::Locked<VisitAudio> audioType{VisitAudio::InPerson};
  platform::Locked<VisitRun> run;
  // The last finished note, when nothing was left to verify.
  platform::Locked<std::optional<std::string>> noteText;
  // The web app's id of the last visit.
  platform::Locked<std::optional<std::string>> webVisitId;
  platform::Locked<NoteTarget> noteTarget;
  // The running call-audio capture and the visit it belongs to; dropping the
  // record stops and joins a capture still in it.
  platform::Locked<system_audio::CallAudio> callAudio;
};

}  // namespace mivo::visit
