#pragma once
// Call audio on Linux: a PulseAudio record stream (libpulse, on a threaded main
// loop of its own) from the monitor of the default sink, in mono 32-bit float at
// 48 kHz. PipeWire's pulse server answers the same way. No server is ever
// started on the program's behalf.
#include "platform/audio_capture.h"

namespace mivo::platform::linux_backend {

AudioCapture& pulse_capture();

}  // namespace mivo::platform::linux_backend
