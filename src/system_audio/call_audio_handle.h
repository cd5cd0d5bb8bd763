#pragma once
// CallAudioHandle: a running call-audio capture as the visit keeps it, the stop
// flag it shares with its capture thread and that thread's join handle; and
// CallAudio, the capture with the visit it belongs to (`callAudio` of
// visit::VisitState). Dropping a handle stops and joins its capture.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/thread.h"

namespace mivo::system_audio {

struct CallAudioHandle {
  CallAudioHandle() = default;
  CallAudioHandle(const CallAudioHandle&) = delete;
  CallAudioHandle& operator=(const CallAudioHandle&) = delete;
  ~CallAudioHandle();

  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::optional<platform::NamedThread> thread;  // none once joined or let go
};

// Sets the stop flag and joins the capture thread when it is still held.
void stop_call_audio_handle(CallAudioHandle& handle);
// stop_call_audio_handle, then releases the handle.
void drop_call_audio_handle(std::unique_ptr<CallAudioHandle> handle);

struct CallAudio {
  uint64_t visit_id = 0;
  std::unique_ptr<CallAudioHandle> handle;
};

}  // namespace mivo::system_audio
