/*
 * Turns one chosen right-hand modifier key into push-to-talk events, and registers either that key
 * or an ordinary hotkey from the settings. start_key_watch stores the chosen index and starts a
 * supervisor thread, which starts a second thread for the system key tap, and that thread feeds
 * key_tap_callback. The supervisor goes on polling permissions so that the tap is started,
 * restarted or stopped as they change. Events are collected while hold_mutex_ is held and sent
 * after it is released. The tap pointer, stop request and start report are shared between the two
 * threads under tap_mutex_.
 */
#include "shortcuts/key_watch.h"

#include <thread>

#include "diag/diag.h"
#include "dictation/ptt_state.h"
#include "hotkey/hotkeys.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "shortcuts/ptt_key.h"
#include "visit/visit.h"

namespace mivo::shortcuts {

using platform::KeyTapEventType;
using platform::Permission;
using namespace std::chrono_literals;

namespace {

// The keycode tells which key an event is about; the device flag tells, from the event's modifier
// bits, whether that very key is down.
struct WatchedKey {
  uint16_t keycode;
  uint64_t device_flag;
};
// The row number is the key index, so a change of order changes what an index means. The two
// lookups below test against 4 and must follow a change in the row count.
constexpr WatchedKey kWatched[] = {
    {platform::keycode::kRightOption, platform::device_flag::kRightOption},
    {platform::keycode::kRightCommand, platform::device_flag::kRightCommand},
    {platform::keycode::kRightControl, platform::device_flag::kRightControl},
    {platform::keycode::kRightShift, platform::device_flag::kRightShift},
};

// Whether a modifier change of another key is that key going down. Keys without
// a device bit (Caps Lock, Fn) count as going down, as every change of theirs is
// a press.
bool modifier_went_down(uint16_t keycode, uint64_t flags) {
  using namespace platform;
  struct Bit {
    uint16_t keycode;
    uint64_t mask;
  };
  // Left and right twins have separate bits. With right Shift held, letting go of left Shift
  // leaves the right bit set, and only the left mask shows that the left key went up.
  static constexpr Bit kBits[] = {
      {keycode::kShift, device_flag::kLeftShift},       {keycode::kRightShift, device_flag::kRightShift},
      {keycode::kControl, device_flag::kLeftControl},   {keycode::kRightControl, device_flag::kRightControl},
      {keycode::kOption, device_flag::kLeftOption},     {keycode::kRightOption, device_flag::kRightOption},
      {keycode::kCommand, device_flag::kLeftCommand},   {keycode::kRightCommand, device_flag::kRightCommand},
  };
  for (auto& b : kBits)
    if (b.keycode == keycode) return (flags & b.mask) != 0;
  return true;
}

std::mutex g_watch_mutex;
std::shared_ptr<KeyWatch> g_watch;

}  // namespace

// An index past the table gives 0 here and in the flag lookup; a mask of 0 never tests as down.
uint16_t watched_keycode(uint8_t index) { return index < 4 ? kWatched[index].keycode : 0; }
uint64_t watched_device_flag(uint8_t index) { return index < 4 ? kWatched[index].device_flag : 0; }

// The caller gets its own reference, so a watch stays alive during use even when another one is
// installed meanwhile.
std::shared_ptr<KeyWatch> key_watch() {
  std::lock_guard l(g_watch_mutex);
  return g_watch;
}
void install_key_watch(std::shared_ptr<KeyWatch> watch) {
  std::lock_guard l(g_watch_mutex);
  g_watch = std::move(watch);
}

KeyWatch::KeyWatch(platform::Desktop& desktop, SendEvent send, PermissionCallback permission)
    : desktop_(desktop), send_(std::move(send)), permission_(std::move(permission)) {}

// stopping_ is set before the tap is stopped, so the tap thread finds it set when its run ends and
// does not connect again. The threads are not waited for here.
void KeyWatch::shutdown() {
  stopping_.store(true);
  stop_tap();
}

// The thread is detached, so its function holds a reference that keeps this object alive until
// body returns. The watch must therefore be owned by a shared_ptr before a thread is started. On
// false, callers must take back the flag they set for the thread.
bool KeyWatch::spawn(const char* name, std::function<void()> body) {
  auto t = platform::spawn_thread(name, [self = shared_from_this(), body = std::move(body)] { body(); });
  if (!t) return false;
  t->detach();
  return true;
}

uint8_t KeyWatch::chosen_key() const {
  std::lock_guard l(watch_mutex_);
  return index_;
}

// One bit at the bottom of each byte, so each fact reads as a 0 or 1 byte. A chosen key with a
// started and running tap, and nothing else, gives 0x010101.
uint64_t KeyWatch::key_watch_flags() const {
  uint64_t f = 0;
  if (chosen_key() != kNoKey) f |= 1ull << 0;
  if (tap_thread_started_.load()) f |= 1ull << 8;
  if (tap_running_.load()) f |= 1ull << 16;
  if (started_without_im_.load()) f |= 1ull << 24;
  if (desktop_.permission_granted(Permission::Accessibility)) f |= 1ull << 32;
  if (desktop_.permission_granted(Permission::InputMonitoring)) f |= 1ull << 40;
  if (failed_without_im_.load()) f |= 1ull << 48;
  return f;
}

// The running tap has a bit beside the permissions, so the supervisor's comparison of two results
// also notices a tap that started or ended.
uint32_t KeyWatch::permission_bits() {
  uint32_t bits = 0;
  if (desktop_.permission_granted(Permission::Accessibility)) bits |= kBitAccessibility;
  if (desktop_.permission_granted(Permission::InputMonitoring)) bits |= kBitInputMonitoring;
  if (tap_running_.load()) bits |= kBitTapRunning;
  return bits;
}

void KeyWatch::send(const Events& events) {
  for (PttKeyEvent e : events) send_(e);
}

// Answers whether the tap runs at this moment; false can simply mean that the supervisor has not
// started it yet. Taking no key counts as success. A running tap is not restarted for another key,
// since the callback looks up the index at each event. Giving the same index again leaves a hold
// under way alone.
bool KeyWatch::start_key_watch(uint8_t index) {
  Events out;
  bool changed = false;
  {
    std::lock_guard l(watch_mutex_);
    changed = index_ != index;
    index_ = index;
  }
  if (changed) {
    // Otherwise the old key's down state would make the new key's first press look like a repeat.
    key_down_.store(false);
    std::lock_guard l(hold_mutex_);
    // The dictation of a hold that ends here must not wait for a release that
    // the new key will never send.
    if (hold_.held && !hold_.cancelled && hold_.press_reported) out.push_back(PttKeyEvent::Release);
    hold_.held = hold_.cancelled = hold_.press_reported = false;
  }
  send(out);
  if (index == kNoKey) return true;
  spawn_key_watch();
  return tap_running_.load();
}

void KeyWatch::spawn_key_watch() {
  if (stopping_.load()) return;
  bool expected = false;
  // The exchange lets one supervisor run at a time; a failed thread start clears the flag so that
  // a later call can try again.
  if (!supervisor_running_.compare_exchange_strong(expected, true)) return;
  if (!spawn("ptt-key-watch", [this] { key_watch_supervisor(); })) supervisor_running_.store(false);
}

// The answer picks the supervisor's next pause: true for kRetryInterval, while something may still
// change soon, false for kRecheckInterval. A tap just started also answers true; the next round
// settles it.
bool KeyWatch::ensure_key_tap() {
  if (chosen_key() == kNoKey || stopping_.load()) return false;
  const bool ax = desktop_.permission_granted(Permission::Accessibility);
  const bool im = desktop_.permission_granted(Permission::InputMonitoring);
  if (tap_running_.load()) {
    // A tap started with Accessibility alone is replaced once Input Monitoring is granted.
    // Stopping it ends its thread, and a later round starts a new one with the permission.
    if (!started_without_im_.load()) return false;
    if (im) {
      diag::diag_log("push-to-talk key watch: Input Monitoring is on, starting the key tap again");
      stop_tap();
    }
    return true;
  }
  // With Input Monitoring a start is tried each round. With Accessibility alone it is tried until
  // one creation fails; after that, rounds pass without a try until Input Monitoring is on.
  if (!tap_thread_started_.load() && (im || (ax && !failed_without_im_.load()))) {
    bool expected = false;
    if (tap_thread_started_.compare_exchange_strong(expected, true)) {
      {
        std::lock_guard l(tap_mutex_);
        // Cleared before the thread exists, so the wait below cannot take the answer of an earlier
        // start.
        start_report_.reset();
      }
      if (spawn("ptt-key-tap", [this, im] { run_key_tap(im); })) {
        std::unique_lock l(tap_mutex_);
        // The condition also catches a report made before the wait began. No report within 2 s
        // counts as not running for the log, but the thread carries on.
        tap_cv_.wait_for(l, 2s, [&] { return start_report_.has_value(); });
        const bool running = start_report_.value_or(false);
        l.unlock();
        if (running) diag::diag_log("push-to-talk key watch started");
      } else {
        tap_thread_started_.store(false);
      }
    } else if (tap_running_.load()) {
      diag::diag_log("push-to-talk key watch started");
    }
    if (permission_ && !stopping_.load()) permission_(permission_bits());
  }
  return true;
}

void KeyWatch::key_watch_supervisor() {
  bool more = ensure_key_tap();
  uint32_t bits = permission_bits();
  while (!stopping_.load() && chosen_key() != kNoKey) {
    platform::clock().sleep_for(more ? kRetryInterval : kRecheckInterval);
    if (stopping_.load()) break;
    more = ensure_key_tap();
    if (!more && tap_running_.load()) {
      // A permission taken away after the tap ran: the tap hears nothing any
      // more, so it stops and waits, as at the start, for the permission.
      const bool lost = started_without_im_.load() ? !desktop_.permission_granted(Permission::Accessibility)
                                                   : !desktop_.permission_granted(Permission::InputMonitoring);
      if (lost) {
        diag::diag_log("push-to-talk key watch: a permission was taken away, stopping the key tap");
        stop_tap();
        std::unique_lock l(tap_mutex_);
        // The tap thread clears tap_running_ under this mutex and then notifies, so the bits read
        // below show the stopped tap unless the 2 s run out.
        tap_cv_.wait_for(l, 2s, [&] { return !tap_running_.load(); });
        more = true;
      }
    }
    const uint32_t now = permission_bits();
    if (now != bits && !stopping_.load()) {
      bits = now;
      if (permission_) permission_(now);
    }
  }
  // The flag is cleared before the key is checked again. A key chosen after the loop ended but
  // before this store found the flag still set and got no supervisor, so this one starts it.
  supervisor_running_.store(false);
  if (chosen_key() != kNoKey && !stopping_.load()) spawn_key_watch();
}

// The request marks the end as wanted, so run_key_tap does not take it for a lost tap. The pointer
// is valid under the mutex because it is cleared there before the tap is destroyed.
void KeyWatch::stop_tap() {
  std::lock_guard l(tap_mutex_);
  stop_requested_ = true;
  if (tap_) tap_->stop();
}

// Body of the tap thread: creates a tap, publishes it, and stays in run() until it ends.
// input_monitoring is the permission as it stood when the thread was started, and it is not read
// again for a reconnect.
void KeyWatch::run_key_tap(bool input_monitoring) {
  auto handler = [this](platform::KeyTap& tap, const platform::KeyTapEvent& e) { key_tap_callback(tap, e); };
  for (bool first = true;; first = false) {
    auto made = desktop_.create_key_tap(handler);
    if (!made) {
      // A failed reconnect is not held against Accessibility; just a failure of the first creation
      // is.
      if (first && !input_monitoring) {
        failed_without_im_.store(true);
        // The exchange limits the request to one for the life of this object.
        if (!im_asked_.exchange(true)) (void)desktop_.request_permission(Permission::InputMonitoring);
      }
      break;
    }
    std::unique_ptr<platform::KeyTap> tap = std::move(*made);
    {
      std::lock_guard l(tap_mutex_);
      tap_ = tap.get();
      // A stop meant for an earlier tap must not make the loss of this one look wanted.
      stop_requested_ = false;
      started_without_im_.store(!input_monitoring);
      tap_running_.store(true);
      start_report_ = true;
      tap_cv_.notify_all();
    }
    // A key let go while no tap listened must still end its hold.
    resync(*tap);
    if (!stopping_.load()) tap->run();
    bool lost = false;
    {
      std::lock_guard l(tap_mutex_);
      tap_running_.store(false);
      // Cleared before tap.reset(), so stop_tap cannot reach a destroyed tap.
      tap_ = nullptr;
      lost = !stop_requested_;
      tap_cv_.notify_all();
    }
    tap.reset();
    // The listener reconnects once at once; failing that, the supervisor tries.
    if (!lost || stopping_.load() || chosen_key() == kNoKey) break;
  }
  started_without_im_.store(false);
  tap_thread_started_.store(false);
  {
    std::lock_guard l(tap_mutex_);
    // No tap was made, so the waiting ensure_key_tap gets its answer now instead of after 2 s.
    if (!start_report_) start_report_ = false;
    tap_cv_.notify_all();
  }
  // Does nothing while a supervisor still runs, as that one will retry by itself.
  if (chosen_key() != kNoKey && !stopping_.load()) spawn_key_watch();
}

// Compares the hold with the real key state. A key found up ends the hold with a Release; a key
// found down changes nothing and starts no hold. A second call sends nothing more, since held is
// already false.
void KeyWatch::resync(platform::KeyTap& tap) {
  const uint8_t index = chosen_key();
  if (index == kNoKey) return;
  if (tap.key_down(watched_keycode(index))) return;
  key_down_.store(false);
  Events out;
  {
    std::lock_guard l(hold_mutex_);
    if (hold_.held && !hold_.cancelled) {
      if (!hold_.press_reported) out.push_back(PttKeyEvent::Press);
      out.push_back(PttKeyEvent::Release);
    }
    hold_.held = false;
  }
  send(out);
}

// The caller must hold hold_mutex_. A reported hold stays held after OtherKey, so its Release
// still follows.
void KeyWatch::other_key_pressed(Events& out) {
  if (!hold_.held || hold_.cancelled) return;
  if (hold_.press_reported)
    out.push_back(PttKeyEvent::OtherKey);
  else
    hold_.cancelled = true;
}

void KeyWatch::key_tap_callback(platform::KeyTap& tap, const platform::KeyTapEvent& e) {
  if (e.type == KeyTapEventType::DisabledByTimeout || e.type == KeyTapEventType::DisabledByUserInput) {
    // The tap is enabled before the key is checked: a release before that shows in the check, and
    // a later one arrives as an event. The other order would leave a gap between them.
    tap.enable();
    resync(tap);
    return;
  }
  const uint8_t index = chosen_key();
  if (index == kNoKey) return;
  const uint16_t chosen = watched_keycode(index);
  Events out;
  switch (e.type) {
    case KeyTapEventType::KeyDown: {
      if (e.keycode != platform::keycode::kSpace) {
        std::lock_guard l(hold_mutex_);
        other_key_pressed(out);
        break;
      }
      // A space already answered is ignored until its KeyUp, so key repeat does not send Space
      // again.
      if (space_handled_.load() || !key_down_.load()) break;
      std::optional<platform::MonoTime> pressed;
      {
        std::lock_guard l(press_time_mutex_);
        pressed = press_time_;
      }
      const bool long_hold = pressed && platform::clock().now() - *pressed >= 300ms;
      std::lock_guard l(hold_mutex_);
      if (!hold_.held || hold_.cancelled) break;
      // Space counts when a recording was already running at the press, or when the key has been
      // held for 300 ms. If this press began the recording, a space after 120 ms goes out as
      // OtherKey and one after 450 ms as Space.
      if (recording_.load() && (recording_at_press_.load() || long_hold)) {
        space_handled_.store(true);
        if (!hold_.press_reported) {
          hold_.press_reported = true;
          out.push_back(PttKeyEvent::Press);
        }
        out.push_back(PttKeyEvent::Space);
      } else {
        other_key_pressed(out);
      }
      break;
    }
    case KeyTapEventType::KeyUp:
      if (e.keycode == platform::keycode::kSpace) space_handled_.store(false);
      break;
    case KeyTapEventType::FlagsChanged: {
      if (e.keycode != chosen) {
        // Letting go of a modifier pressed before the hold is no other key.
        if (!modifier_went_down(e.keycode, e.flags)) break;
        std::lock_guard l(hold_mutex_);
        other_key_pressed(out);
        break;
      }
      const bool down = (e.flags & watched_device_flag(index)) != 0;
      // The old state comes back from the exchange, so an event that repeats the same state does
      // nothing: up to down gives Press, down to down nothing, down to up Release.
      const bool was = key_down_.exchange(down);
      if (down && !was) {
        // Read before Press goes out, so a recording begun by this press does not count as already
        // running.
        recording_at_press_.store(recording_.load());
        {
          std::lock_guard l(press_time_mutex_);
          press_time_ = platform::clock().now();
        }
        std::lock_guard l(hold_mutex_);
        if (!hold_.held) {
          ++hold_.presses;
          hold_.held = true;
          hold_.cancelled = false;
          hold_.press_reported = true;
          out.push_back(PttKeyEvent::Press);
        }
      } else if (!down && was) {
        std::lock_guard l(hold_mutex_);
        if (hold_.held && !hold_.cancelled) {
          if (!hold_.press_reported) out.push_back(PttKeyEvent::Press);
          out.push_back(PttKeyEvent::Release);
        }
        hold_.held = false;
      }
      break;
    }
    default: break;
  }
  send(out);
}

// ---- registration

void register_ptt_key(core::Handle& app) {
  // Can be called again at any time a setting or state changes: both old hotkeys are taken back
  // before new ones are registered.
  auto& ptt = app.state<dictation::PttState>();
  // A dictation under way keeps its key, whatever the account refresh said.
  const bool busy = ptt.key.with([](const dictation::PttKeyState& k) { return k.state != 0; });
  // Visit mode wants the key too: it starts and stops visits.
  const bool wanted = ptt.session.get().enabled || busy || visit::visit_state_flag(app);
  const settings::Settings s = settings::settings_snapshot(app);
  const PttKey key = parse_ptt_key(s.dictation.hotkey);
  auto& shell = app.shell();
  // The slot is emptied first, so it stays empty if the new registration fails, and the old
  // accelerator is free should the same text be registered again.
  if (auto old = ptt.registered_key.exchange(std::nullopt)) (void)shell.unregister_shortcut(old->accelerator);

  std::vector<hotkey::ShortcutFailure> failures;
  // A text that does not parse is only logged; one that another application
  // holds is also kept for the hotkey check.
  auto register_key = [&](const std::string& text, const std::string& what, hotkey::ShortcutKind kind,
                          platform::Locked<std::optional<dictation::RegisteredKey>>& slot) {
    if (auto h = hotkey::parse_hotkey(text); !h) {
      diag::diag_log(what + text + ": " + h.error());
    } else if (auto r = shell.register_shortcut(text); !r) {
      diag::diag_log(what + text + ": " + r.error());
      failures.push_back({text, r.error(), kind});
    } else {
      // Filled after success alone, so the next call unregisters just what was really registered.
      slot.set(dictation::RegisteredKey{text, *h});
    }
  };
  std::shared_ptr<KeyWatch> watch = key_watch();
  if (const auto* m = std::get_if<ModifierKey>(&key)) {
    if (watch) {
      if (!wanted) {
        watch->start_key_watch(kNoKey);
      } else if (watch->start_key_watch(m->index)) {
        diag::diag_log("push-to-talk key watch started");
      } else if (current_ptt_key_permission(app) != PttKeyPermission::None) {
        diag::diag_log("push-to-talk key watch waiting for permission");
      }
      // Otherwise the watch's own thread starts the tap and says so.
    }
  } else {
    // A text hotkey replaces the modifier key, so the watch must let go of its key or both could
    // start a dictation.
    if (watch) watch->start_key_watch(kNoKey);
    if (wanted)
      register_key(std::get<std::string>(key), "push-to-talk hotkey ", hotkey::ShortcutKind::Dictation,
                   ptt.registered_key);
  }

  if (auto old = ptt.registered_box_key.exchange(std::nullopt)) (void)shell.unregister_shortcut(old->accelerator);
  if (wanted)
    register_key(s.dictation.hudHotkey, "dictation box hotkey ", hotkey::ShortcutKind::DictationBox,
                 ptt.registered_box_key);
  // Reached whether or not keys are wanted; failures is empty when nothing was tried or nothing
  // was refused.
  hotkey::update_shortcut_table({hotkey::ShortcutKind::Dictation, hotkey::ShortcutKind::DictationBox}, failures);
  hotkey::schedule_hotkey_check(app, false);
}

}  // namespace mivo::shortcuts
