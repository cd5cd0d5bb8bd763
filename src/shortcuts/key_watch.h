#pragma once
// The push-to-talk key watch. A right-hand modifier key cannot be a hotkey, so a
// listen-only key tap runs on its own thread ("ptt-key-tap") and turns the chosen
// key's activity into key events (press, release, another key while held, Space
// while held); a supervisor ("ptt-key-watch") starts the tap once the permissions
// allow it, restarts it when Input Monitoring arrives or the tap's connection was
// lost, and keeps re-checking the permissions while a key is watched. Any other
// key text is a global hotkey; register_ptt_key registers it and the dictation
// box key.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "platform/clock.h"
#include "platform/desktop.h"

namespace mivo::shortcuts {

// Codes of the key events the watch sends.
enum class PttKeyEvent : uint8_t { Press = 0, Release = 1, OtherKey = 2, Space = 3 };

inline constexpr uint8_t kNoKey = 255;
// The chosen key's virtual key code and device flag, by index (0 right Option,
// 1 right Command, 2 right Control, 3 right Shift).
uint16_t watched_keycode(uint8_t index);
uint64_t watched_device_flag(uint8_t index);

// Watch flags (key_watch_flags): bit 0 a key is chosen, 8 tap thread started,
// 16 tap running, 24 tap started without Input Monitoring, 32 Accessibility
// granted, 40 Input Monitoring granted, 48 tap creation failed without Input
// Monitoring.
// Permission bits for the permission callback: Accessibility bit 0, Input
// Monitoring bit 8, tap running bit 16.
inline constexpr uint32_t kBitAccessibility = 1u << 0, kBitInputMonitoring = 1u << 8, kBitTapRunning = 1u << 16;

// Made with std::make_shared: its threads keep it alive until they end.
class KeyWatch : public std::enable_shared_from_this<KeyWatch> {
 public:
  using SendEvent = std::function<void(PttKeyEvent)>;
  using PermissionCallback = std::function<void(uint32_t bits)>;
  static constexpr std::chrono::milliseconds kRetryInterval{2500};
  // While the tap runs as wanted, the permissions are looked at this often.
  static constexpr std::chrono::milliseconds kRecheckInterval{10000};

  KeyWatch(platform::Desktop& desktop, SendEvent send, PermissionCallback permission);
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  // Chooses the key (kNoKey: none). The same index again changes nothing; a real
  // change while the key is held first sends a release. Starts the supervisor
  // when a key is chosen (it makes the tap; this never waits for it) and answers
  // whether the tap runs now (true when stopping).
  bool start_key_watch(uint8_t index);
  uint8_t chosen_key() const;
  bool tap_running() const { return tap_running_.load(); }
  uint64_t key_watch_flags() const;
  // The key tap reads it at a press: whether a dictation is recording.
  void set_dictation_recording(bool recording) { recording_.store(recording); }
  // Stops the tap and the supervisor for good (their sleeps end when the clock
  // passes them).
  void shutdown();

  // The tap's handler; also what a benchmark drives.
  void key_tap_callback(platform::KeyTap& tap, const platform::KeyTapEvent& event);

 private:
  struct Hold {
    uint64_t presses = 0;
    bool held = false, cancelled = false, press_reported = false;
  };
  using Events = std::vector<PttKeyEvent>;
  void send(const Events& events);
  void spawn_key_watch();
  bool ensure_key_tap();
  void key_watch_supervisor();
  void run_key_tap(bool input_monitoring);
  // Asks the running tap to end (not a lost connection).
  void stop_tap();
  void other_key_pressed(Events& out);
  // The chosen key's real state after the tap missed events.
  void resync(platform::KeyTap& tap);
  uint32_t permission_bits();
  bool spawn(const char* name, std::function<void()> body);

  platform::Desktop& desktop_;
  SendEvent send_;
  PermissionCallback permission_;

  mutable std::mutex watch_mutex_;  // the chosen index
  uint8_t index_ = kNoKey;
  std::mutex hold_mutex_;
  Hold hold_;
  std::mutex press_time_mutex_;
  std::optional<platform::MonoTime> press_time_;

  std::atomic<bool> key_down_{false}, space_handled_{false}, recording_at_press_{false}, recording_{false};
  std::atomic<bool> tap_running_{false}, tap_thread_started_{false}, started_without_im_{false};
  std::atomic<bool> failed_without_im_{false}, im_asked_{false}, supervisor_running_{false};
  std::atomic<bool> stopping_{false};

  std::mutex tap_mutex_;  // the running tap and its start report
  std::condition_variable tap_cv_;
  platform::KeyTap* tap_ = nullptr;
  bool stop_requested_ = false;
  std::optional<bool> start_report_;

};

// The application's watch, installed by the set-up hook (tests install their
// own and remove it with nullptr).
std::shared_ptr<KeyWatch> key_watch();
void install_key_watch(std::shared_ptr<KeyWatch> watch);

// Registers the push-to-talk key (the watch for a modifier key, a hotkey for a
// chord) and the dictation box key, then schedules the hotkey check.
void register_ptt_key(core::Handle& app);

}  // namespace mivo::shortcuts
