/*
 * Turns key events into dictation steps on one thread. The key watch's callback and
 * send_ptt_key_event push onto a KeyEventLine; a detached thread pops one event at a time and
 * calls on_ptt_key, which passes it to the visit flow or to ptt_key_step. The step is decided
 * under the key-state lock and carried out by apply_ptt_event after that lock is released.
 * g_events holds an application's line and watch until end_ptt_key_events.
 */
#include "dictation/ptt_keys.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "dictation/control.h"
#include "dictation/guide.h"
#include "dictation/settings_follow.h"
#include "platform/thread.h"
#include "visit/visit.h"

namespace mivo::dictation {

using shortcuts::PttKeyEvent;

// Resuming sets latched so that a later release does not count as the end of a hold. The state
// stays recording, and the next press and release stops.
PttStep resume_or_stop(PttKeyState& k) {
  if (k.paused) {
    k.latched = true;
    k.paused = false;
    return {PttEvent::Resume, k.current_id};
  }
  k.state = kKeyFinishing;
  return {PttEvent::Stop, k.current_id};
}

PttStep ptt_key_step(PttKeyState& k, PttKeyEvent event, uint64_t now_ms) {
  switch (event) {
    case PttKeyEvent::Press: {
      if (k.held) return {};
      k.held = true;
      k.stop_on_release = false;
      k.other_key_seen = false;
      if (k.state == kKeyFinishing) return {PttEvent::Busy, k.current_id};
      if (k.state == kKeyIdle) {
        k.current_id = k.next_id++;
        k.state = kKeyRecording;
        k.latched = false;
        k.paused = false;
        k.press_time = now_ms;
        return {PttEvent::Start, k.current_id};
      }
      // The press only arms the stop; the release carries it out, so Space or another key in
      // between can still call it off.
      if (k.latched || k.toggle_mode) k.stop_on_release = true;
      return {};
    }
    case PttKeyEvent::Release: {
      if (!k.held) return {};
      const bool stop_on_release = k.stop_on_release, other_key_seen = k.other_key_seen;
      k.held = false;
      k.stop_on_release = false;
      k.other_key_seen = false;
      // Another key or Space during the hold means this release must not stop the dictation, even
      // when the press had armed it.
      if (other_key_seen || k.state != kKeyRecording) return {};
      if (stop_on_release) return resume_or_stop(k);
      if (k.latched) return {};
      if (k.toggle_mode) {
        k.latched = true;
        return {};
      }
      // The comparison keeps the unsigned subtraction from wrapping. Pressed at 1000, a release at
      // 1299 gives 299 and latches; one at 1300 gives 300 and stops.
      const uint64_t held_for = now_ms > k.press_time ? now_ms - k.press_time : 0;
      if (held_for > 299) {
        k.state = kKeyFinishing;
        return {PttEvent::Stop, k.current_id};
      }
      k.latched = true;
      return {PttEvent::Latched, k.current_id};
    }
    case PttKeyEvent::OtherKey: {
      if (k.state != kKeyRecording || !k.held) return {};
      if (k.latched) {
        k.other_key_seen = true;
        return {};
      }
      // Before the latch, another key cancels the dictation just started. Clearing held makes the
      // later release do nothing.
      k.held = false;
      k.state = kKeyIdle;
      return {PttEvent::Cancel, k.current_id};
    }
    case PttKeyEvent::Space: {
      if (!k.held || k.state != kKeyRecording) return {};
      const bool was_paused = k.paused;
      // Space while holding pauses and latches; letting go then does nothing because of
      // other_key_seen. The next press and release resumes through resume_or_stop, and one more
      // stops.
      k.latched = true;
      k.paused = !was_paused;
      k.other_key_seen = true;
      return {was_paused ? PttEvent::Resume : PttEvent::Pause, k.current_id};
    }
  }
  return {};
}

uint64_t key_clock_ms(core::Handle& app) {
  auto elapsed = app.clock().now() - app.state<PttState>().clock_origin;
  if (elapsed.count() <= 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void sync_dictation_recording(core::Handle& app) {
  const bool recording = app.state<PttState>().key.with([](const PttKeyState& k) { return k.state == kKeyRecording; });
  if (auto w = shortcuts::key_watch()) w->set_dictation_recording(recording);
}

namespace {
std::atomic<const PttObserver*> g_observer{nullptr};
}
void set_ptt_observer(const PttObserver* observer) { g_observer.store(observer); }

void on_ptt_key(core::Handle& app, PttKeyEvent event) {
  // Loaded once so that both callbacks go to the same observer, which is not owned here and must
  // outlive the call.
  const PttObserver* observer = g_observer.load();
  if (observer && observer->key) observer->key(event);
  // In visit mode the key starts and stops visits, unless a dictation is
  // under way: that one keeps the key until it ends.
  if (visit::visit_bar_active(app) && !visit::dictation_recording(app)) return visit::on_visit_key(app, event);
  auto& ptt = app.state<PttState>();
  const PttSession session = ptt.session.get();
  const uint64_t now = key_clock_ms(app);
  // When disabled and idle, held stays false, so the matching release is ignored as well.
  const PttStep step = ptt.key.with([&](PttKeyState& k) -> PttStep {
    // A dictation under way is always let finish: an account refresh that
    // failed (enabled false) must not strand it until the engine's cap.
    if (!session.enabled && k.state == kKeyIdle) return {};
    return ptt_key_step(k, event, now);
  });
  apply_ptt_event(app, step.event, step.id);
  sync_dictation_recording(app);
  if (observer && observer->step) observer->step(step);
}

// ---- the key-event channel and its thread

namespace {

// Unbounded, one reader; closing ends the reader once the queue is drained.
class KeyEventLine {
 public:
  void push(PttKeyEvent e) {
    std::lock_guard l(mutex_);
    if (closed_) return;
    queue_.push_back(e);
    cv_.notify_one();
  }
  std::optional<PttKeyEvent> pop() {
    std::unique_lock l(mutex_);
    cv_.wait(l, [&] { return closed_ || !queue_.empty(); });
    // Empty here means closed: events queued before close are still handed out first.
    if (queue_.empty()) return std::nullopt;
    PttKeyEvent e = queue_.front();
    queue_.pop_front();
    return e;
  }
  void close() {
    std::lock_guard l(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<PttKeyEvent> queue_;
  bool closed_ = false;
};

struct KeyEvents {
  // Shared by the map entry, the watch's callback and the thread, so the queue lives until the
  // last of them lets go.
  std::shared_ptr<KeyEventLine> line = std::make_shared<KeyEventLine>();
  std::shared_ptr<shortcuts::KeyWatch> watch;
};

std::mutex g_mutex;
std::map<const core::Handle*, KeyEvents> g_events;

void ptt_key_event_loop(core::Handle& app, std::shared_ptr<KeyEventLine> line) {
  while (auto e = line->pop()) on_ptt_key(app, *e);
}

}  // namespace

std::expected<void, std::string> start_ptt_key_events(core::Handle& app) {
  KeyEvents events;
  std::shared_ptr<KeyEventLine> line = events.line;
  events.watch = std::make_shared<shortcuts::KeyWatch>(
      app.desktop(), [line](PttKeyEvent e) { line->push(e); },
      [&app](uint32_t bits) { update_dictation_guide(app, bits); });
  // Spawned before the watch is installed, so a failure leaves nothing installed or registered.
  // The thread keeps a reference to app, so the handle must outlive the loop.
  auto t = platform::spawn_thread("ptt-key-events", [&app, line] { ptt_key_event_loop(app, line); });
  if (!t) return std::unexpected(t.error());
  t->detach();
  shortcuts::install_key_watch(events.watch);
  std::lock_guard l(g_mutex);
  g_events[&app] = std::move(events);
  return {};
}

bool send_ptt_key_event(core::Handle& app, PttKeyEvent event) {
  std::shared_ptr<KeyEventLine> line;
  {
    std::lock_guard l(g_mutex);
    auto it = g_events.find(&app);
    if (it == g_events.end()) return false;
    line = it->second.line;
  }
  line->push(event);
  return true;
}

void end_ptt_key_events(core::Handle& app) {
  KeyEvents events;
  {
    std::lock_guard l(g_mutex);
    auto it = g_events.find(&app);
    if (it == g_events.end()) return;
    events = std::move(it->second);
    g_events.erase(it);
  }
  // The installed watch may belong to another application by now; that one must stay.
  if (shortcuts::key_watch() == events.watch) shortcuts::install_key_watch(nullptr);
  events.watch->shutdown();
  // Closing does not wait for the thread, so events already queued may still reach on_ptt_key
  // after this returns.
  events.line->close();
}

bool bar_busy(core::Handle& app) {
  auto& ptt = app.state<PttState>();
  if (ptt.key.with([](const PttKeyState& k) { return k.state != kKeyIdle; })) return true;
  return ptt.hud.with([](const HudState& h) {
    // The phase and visit lock of a hidden bar do not count.
    if (!h.visible) return false;
    for (const char* busy : {"pick", "paused", "review", "writing", "listening", "connecting"})
      if (h.phase == busy) return true;
    return h.visit.locked;
  });
}

}  // namespace mivo::dictation
