#pragma once
// SimDesktop: a scripted desktop for tests, with macOS semantics: applications and
// their windows, the general pasteboard with its change count, Accessibility
// element trees, permissions, held keys and a record of every synthetic event.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/sim/sim_audio_capture.h"

namespace mivo::platform::sim {

struct SimElementData {
  Pid pid = 0;
  std::map<std::string, AxValue> attributes;
};

class AxElementHandleSim;

struct PostedEvent {
  enum class Kind { Key, MouseMove, MouseButton, Text, Scroll };
  Kind kind{};
  uint16_t keycode = 0;
  bool down = false;
  double x = 0, y = 0;
  std::string text;
  int64_t dy = 0;
};

class SimDesktop final : public Desktop {
 public:
  explicit SimDesktop(Pid own_pid = 4242);

  // ---- Desktop
  Pid own_pid() const override;
  std::optional<Pid> frontmost_app_pid() override;
  std::optional<RunningApp> running_app(Pid pid) override;
  std::vector<RunningApp> running_apps_with_bundle_id(const std::string& bundle_id) override;
  bool activate_app(Pid pid) override;
  std::vector<RawWindow> onscreen_windows() override;
  std::optional<Image> window_image(uint64_t window_number) override;
  bool screen_locked() override;
  ScreenLock screen_lock_state() override;
  bool permission_granted(Permission p) override;
  bool request_permission(Permission p) override;
  std::optional<std::string> permission_settings_url(Permission p) const override;
  KeyNames key_names() const override;
  std::vector<PasteboardItem> pasteboard_items() override;
  int64_t pasteboard_change_count() override;
  void pasteboard_clear() override;
  bool pasteboard_write(const std::vector<PasteboardItem>& items) override;
  bool pasteboard_set_string(const std::string& type, const std::string& value) override;
  std::expected<void, std::string> pasteboard_open() override;
  std::optional<uint64_t> pasteboard_reads_served() override;
  AxElement ax_system_wide() override;
  AxElement ax_application(Pid pid) override;
  void ax_set_messaging_timeout(const AxElement& e, double seconds) override;
  std::expected<AxValue, AxError> ax_attribute(const AxElement& e, const std::string& name) override;
  std::expected<AxValue, AxError> ax_parameterized_attribute(const AxElement& e, const std::string& name,
                                                             const AxValue& parameter) override;
  std::expected<void, AxError> ax_set_attribute(const AxElement& e, const std::string& name,
                                                const AxValue& value) override;
  std::expected<AxElement, AxError> ax_element_at(double x, double y) override;
  std::optional<Pid> ax_pid(const AxElement& e) override;
  bool ax_same(const AxElement& a, const AxElement& b) override;
  std::expected<std::unique_ptr<InputSession>, std::string> open_input_session() override;
  std::optional<uint16_t> keycode_for_char(char32_t ch) override;
  uint64_t held_modifier_flags() override;
  bool key_held(uint16_t keycode) override;
  AxPoint pointer_position() override;
  std::expected<std::unique_ptr<KeyTap>, std::string> create_key_tap(KeyTapHandler handler) override;
  AudioCapture& audio_capture() override;

  // ---- scripting
  void add_app(RunningApp app);
  void set_frontmost(std::optional<Pid> pid);
  void set_windows(std::vector<RawWindow> windows);
  void set_window_image(uint64_t number, Image image);
  void set_permission(Permission p, bool granted);
  // How often the platform's prompt was shown: a request while not granted.
  int permission_prompts(Permission p) const;
  void set_screen_locked(bool locked);
  // No service answers whether the screen is locked.
  void set_screen_lock_unknown(bool unknown);
  // A desktop of Linux's conventions: key names as words, no settings panes.
  void set_key_names(KeyNames names);
  void set_permission_panes(bool present);
  // Another party writes the pasteboard (bumps the change count).
  void external_copy(std::vector<PasteboardItem> items);
  void set_pasteboard_open_error(std::optional<std::string> error);
  // The next n pasteboard writes fail.
  void fail_pasteboard_writes(int n);
  // The thread that last opened the pasteboard to write it.
  std::optional<std::thread::id> pasteboard_opener() const;
  // Accessibility: elements with attributes; the application element of a pid
  // is made on demand.
  AxElement add_element(Pid pid, std::map<std::string, AxValue> attributes);
  void set_attribute(const AxElement& e, const std::string& name, AxValue value);
  void remove_attribute(const AxElement& e, const std::string& name);
  // Reads of the attribute name take this long on the process clock first (a
  // slow application); zero for none.
  void delay_attribute(const std::string& name, std::chrono::milliseconds delay);
  void set_element_at(double x, double y, AxElement e);  // answered for any point when x, y are NaN
  // The element answered inside a rectangle (bounds included); the region added
  // last is on top. Points outside every region get the element above.
  void add_hit_region(double x, double y, double width, double height, AxElement e);
  // A click focuses the element of the hit region under it (as the system-wide
  // and its application's focused element).
  void set_click_focuses(bool focuses);
  // Pastes into a field count as reads of the pasteboard (as on X11, where the
  // pasting application fetches the text from us).
  void track_pasteboard_reads(bool track);
  void hold_key(uint16_t keycode, bool held);
  void set_held_flags(uint64_t flags);
  void set_input_error(std::optional<std::string> open_error, std::optional<std::string> key_error);
  void set_layout_keycode(char32_t ch, std::optional<uint16_t> code);
  // Timelines on the process clock (platform::clock()): the held modifier flags
  // until a time, the front application from a time on, and another party's copy
  // at a time (applied before any later pasteboard access).
  void hold_modifiers_until(uint64_t flags, MonoTime until);
  void change_front_at(MonoTime at, std::optional<Pid> pid);
  void external_copy_at(MonoTime at, std::vector<PasteboardItem> items);
  // A text field: an element with "AXValue" and "AXSelectedTextRange" that
  // becomes the focused element of its application. A Command-V posted while its
  // application is in front inserts the pasteboard's plain text at the selection
  // (mode Insert), inserts it with CRLF line ends (InsertCrlf), or does nothing;
  // forward delete removes the selection and Command-Z takes the last change back.
  enum class PasteMode { Insert, InsertCrlf, Ignore };
  AxElement add_text_field(Pid pid, std::string value, AxRange selection, PasteMode mode = PasteMode::Insert,
                           bool answers_string_for_range = false);

  // The key tap, with the system's permission rules: no tap without either
  // permission; with Accessibility alone only where the system allows it (off
  // with set_tap_needs_input_monitoring, as newer systems do).
  void set_tap_needs_input_monitoring(bool needs);
  // A key goes down or up: the held keys follow, and a live tap that is switched
  // on sees it (a modifier key as a flags change with the held keys' flags).
  void tap_key(uint16_t keycode, bool down);
  // The system switches the tap off: what happens next is lost until the tap's
  // owner, told by deliver_tap_disabled, switches it on again.
  void disable_key_tap();
  void deliver_tap_disabled(KeyTapEventType why = KeyTapEventType::DisabledByTimeout);
  // The tap's connection is lost: its run() returns.
  void break_key_tap();
  // Waits (real time, bounded) until the live tap has handed every event on and
  // its handler returned; false on time-out.
  bool await_key_tap_idle(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Waits until a tap runs (or, with false, none does).
  bool await_key_tap_live(bool live = true, std::chrono::milliseconds limit = std::chrono::seconds(5));
  int key_taps_made() const;
  int key_tap_enables() const;

  // The system's sound output, as ScreenCaptureKit answers for it (its Screen
  // Recording rule reads this desktop's permission).
  SimAudioCapture& audio();

  // ---- reading back
  std::vector<PostedEvent> posted() const;
  void clear_posted();
  std::vector<Pid> activations() const;
  std::vector<PasteboardItem> pasteboard() const;
  std::string pasteboard_text() const;
  std::optional<AxValue> attribute(const AxElement& e, const std::string& name) const;

 private:
  friend class SimInputSession;
  void record(PostedEvent e);
  void apply_timelines_locked();
  void paste_into_focused_locked();
  // Typed text lands in the focused text field at its selection.
  void insert_into_focused_locked(uint64_t id, std::string text);
  // A text field's own keys: forward delete and Command-Z (its pastes and
  // deletions, newest first).
  std::optional<uint64_t> focused_field_locked();
  void delete_in_focused_locked();
  void undo_in_focused_locked();
  uint64_t element_id(const AxElement& e) const;

  mutable std::mutex mutex_;
  Pid own_pid_;
  std::map<Pid, RunningApp> apps_;
  std::optional<Pid> front_;
  std::vector<RawWindow> windows_;
  std::map<uint64_t, Image> images_;
  std::map<Permission, bool> permissions_;
  std::map<std::string, std::chrono::milliseconds> attribute_delays_;
  std::map<Permission, int> prompts_;
  bool locked_ = false;
  bool lock_unknown_ = false;
  std::vector<PasteboardItem> pasteboard_;
  int64_t change_count_ = 1;
  std::optional<std::string> pasteboard_open_error_;
  int fail_writes_ = 0;
  std::optional<std::thread::id> pasteboard_opener_;
  std::map<uint64_t, SimElementData> elements_;
  std::map<Pid, uint64_t> app_elements_;
  uint64_t next_element_ = 1;
  uint64_t system_wide_ = 0;
  std::optional<uint64_t> element_at_;
  struct HitRegion {
    double x, y, width, height;
    uint64_t element;
  };
  std::vector<HitRegion> hit_regions_;
  bool click_focuses_ = false;
  std::optional<uint64_t> reads_served_;
  void focus_at_locked(double x, double y);
  std::map<uint16_t, bool> held_keys_;
  uint64_t held_flags_ = 0;
  std::optional<std::string> input_open_error_, input_key_error_;
  std::map<char32_t, std::optional<uint16_t>> layout_;
  std::vector<PostedEvent> posted_;
  std::vector<Pid> activations_;
  AxPoint pointer_{0, 0};
  std::optional<std::pair<uint64_t, MonoTime>> held_until_;
  std::vector<std::pair<MonoTime, std::optional<Pid>>> front_changes_;
  std::vector<std::pair<MonoTime, std::vector<PasteboardItem>>> copies_;
  std::map<uint64_t, PasteMode> paste_modes_;
  std::map<uint64_t, std::vector<std::pair<std::string, AxRange>>> undo_;
  bool command_down_ = false;

  friend class SimKeyTap;
  struct TapSlot {
    bool live = false, switched_off = false, stop = false, broken = false, busy = false;
    std::deque<KeyTapEvent> queue;
  };
  uint64_t tap_flags_locked() const;
  bool tap_needs_im_ = false;
  TapSlot tap_;
  int taps_made_ = 0, tap_enables_ = 0;
  mutable std::condition_variable tap_cv_;
  KeyNames key_names_ = KeyNames::Symbols;
  bool permission_panes_ = true;
  std::unique_ptr<SimAudioCapture> audio_;
};

}  // namespace mivo::platform::sim
