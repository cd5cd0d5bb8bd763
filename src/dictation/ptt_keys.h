#pragma once
// The push-to-talk key state machine: key events from the key watch and from the
// push-to-talk hotkey travel, in order, over one channel to the thread
// "ptt-key-events", where on_ptt_key turns each into a dictation step (start,
// stop, cancel, busy, latched, pause, resume) with its dictation id and hands it
// to apply_ptt_event. A hold of 300 ms or more stops on release; a shorter tap
// latches hands-free and the next press and release stops.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "core/handle.h"
#include "dictation/ptt_state.h"
#include "shortcuts/key_watch.h"

namespace mivo::dictation {

enum class PttEvent : uint8_t { None = 0, Start = 1, Stop = 2, Cancel = 3, Busy = 4, Latched = 5, Pause = 6, Resume = 7 };

struct PttStep {
  PttEvent event = PttEvent::None;
  uint64_t id = 0;  // meaningless for None
  bool operator==(const PttStep&) const = default;
};

// Decides the step of one key event and changes the key state accordingly;
// now_ms is key_clock_ms. Run under the key-state lock.
PttStep ptt_key_step(PttKeyState& key, shortcuts::PttKeyEvent event, uint64_t now_ms);

// A recording asked to end: a paused one resumes hands-free, else it finishes.
PttStep resume_or_stop(PttKeyState& key);

// Milliseconds on the dictation record's monotonic clock.
uint64_t key_clock_ms(core::Handle& app);

// The one entry for key events.
void on_ptt_key(core::Handle& app, shortcuts::PttKeyEvent event);
// Mirrors "the key state is recording" into the key watch.
void sync_dictation_recording(core::Handle& app);

// Puts a key event on the channel of "ptt-key-events"; false when that thread
// does not run for this application.
bool send_ptt_key_event(core::Handle& app, shortcuts::PttKeyEvent event);
// Stops the thread and the key watch of this application (tests end with it).
void end_ptt_key_events(core::Handle& app);

// Watchers of the key road, for test builds and benchmarks: each key event as it
// reaches on_ptt_key, and each step once apply_ptt_event carried it out.
struct PttObserver {
  std::function<void(shortcuts::PttKeyEvent)> key;
  std::function<void(const PttStep&)> step;
};
// Set before the keys are watched; nullptr removes it.
void set_ptt_observer(const PttObserver* observer);

// While a dictation is under way, or the bar shows one of its busy phases.
bool bar_busy(core::Handle& app);

}  // namespace mivo::dictation
