#pragma once
// platform::Desktop: the desktop outside our own windows, in the terms the
// features speak (macOS key codes and modifier flags, pasteboard types,
// Accessibility attribute names, window layers). The linux backend maps them to
// X11, XTest, the CLIPBOARD selection and AT-SPI; the sim backend keeps them as
// they are.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio_capture.h"
#include "platform/key_tap.h"

namespace mivo::platform {

using Pid = int32_t;

// ---- front application and windows
struct RawWindow {  // one entry of the on-screen window list, front to back
  std::optional<std::string> owner_name;
  std::optional<double> x, y, width, height;  // points; all absent when the bounds are missing
  bool has_bounds = true;
  std::optional<double> number;  // window number, as the system's floating value
  std::optional<double> owner_pid;
  std::optional<int64_t> layer;
  std::optional<std::string> title;
};

struct RunningApp {
  Pid pid = 0;
  std::optional<std::string> localized_name;
  std::optional<std::string> bundle_identifier;
  std::optional<std::string> executable_name;
};

// ---- pasteboard
struct PasteboardPair {
  std::string type;  // "public.utf8-plain-text", "public.html", "org.nspasteboard.ConcealedType", ...
  std::optional<std::string> data;  // none: the item offers the type but gives no data
};
using PasteboardItem = std::vector<PasteboardPair>;

inline constexpr const char* kPasteboardText = "public.utf8-plain-text";
inline constexpr const char* kPasteboardHtml = "public.html";
inline constexpr const char* kPasteboardConcealed = "org.nspasteboard.ConcealedType";

// ---- Accessibility
struct AxRange {
  int64_t location = 0, length = 0;
};
struct AxPoint {
  double x = 0, y = 0;
};
struct AxSize {
  double width = 0, height = 0;
};
class AxElementHandle;  // backend-defined
using AxElement = std::shared_ptr<const AxElementHandle>;
using AxValue = std::variant<std::string, bool, double, int64_t, AxRange, AxPoint, AxSize, AxElement,
                             std::vector<AxElement>, std::vector<std::string>>;

enum class AxError { Failure, NoValue, AttributeUnsupported, CannotComplete, NotImplemented, ApiDisabled };

// ---- synthetic input
namespace keycode {  // macOS virtual key codes
inline constexpr uint16_t kReturn = 36, kTab = 48, kSpace = 49, kDelete = 51, kEscape = 53, kCommand = 55,
                          kShift = 56, kCapsLock = 57, kOption = 58, kControl = 59, kRightCommand = 54,
                          kRightShift = 60, kRightOption = 61, kRightControl = 62, kFunction = 63, kLeft = 123,
                          kRight = 124, kDown = 125, kUp = 126, kV = 9, kC = 8, kZ = 6, kA = 0;
}
namespace modifier {  // CGEventFlags masks
inline constexpr uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000,
                          kFunction = 0x800000, kCapsLock = 0x10000;
}

struct InputSessionHandle;  // backend-defined; closing it releases held keys
class InputSession {
 public:
  virtual ~InputSession() = default;
  virtual std::expected<void, std::string> key(uint16_t keycode, bool down) = 0;
  virtual std::expected<void, std::string> mouse_move(double x, double y) = 0;
  virtual std::expected<void, std::string> mouse_button(double x, double y, bool down) = 0;
  // Types text as key events (no pasteboard).
  virtual std::expected<void, std::string> type_text(const std::string& text) = 0;
  // Turns the mouse wheel with the pointer at a point: dy in points, positive
  // moves the content up (scrolls down).
  virtual std::expected<void, std::string> scroll(double x, double y, int64_t dy) {
    (void)x, (void)y, (void)dy;
    return std::unexpected(std::string("scrolling is not available"));
  }
};

// ---- images
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width*height*4, rows top to bottom
};

// ---- permissions as the Parts name them
enum class Permission { Accessibility, InputMonitoring, ScreenRecording, Microphone };

// How this desktop writes key names: macOS key symbols ("⌃⌥V", "Right ⌥") or
// the words of Linux desktops ("Ctrl+Alt+V", "Right Alt").
enum class KeyNames { Symbols, Words };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // ---- processes
  virtual Pid own_pid() const = 0;
  virtual std::optional<Pid> frontmost_app_pid() = 0;
  virtual std::optional<RunningApp> running_app(Pid pid) = 0;
  // Every running application with this bundle identifier (exact match).
  virtual std::vector<RunningApp> running_apps_with_bundle_id(const std::string& bundle_id) {
    (void)bundle_id;
    return {};
  }
  // Brings the application to the front, ignoring other applications.
  virtual bool activate_app(Pid pid) = 0;
  virtual std::vector<RawWindow> onscreen_windows() = 0;
  virtual std::optional<Image> window_image(uint64_t window_number) = 0;
  virtual bool screen_locked() = 0;
  // The lock as the system's services tell it; Unknown when none of them answers.
  enum class ScreenLock { Unlocked, Locked, Unknown };
  virtual ScreenLock screen_lock_state() { return screen_locked() ? ScreenLock::Locked : ScreenLock::Unlocked; }
  // Whether a lock state nobody answers counts as locked (the Mac's session
  // dictionary is always there, so its absence is a fault; a plain X11 session
  // may simply have no locker).
  virtual bool unknown_lock_means_locked() const { return true; }

  // ---- permissions
  virtual bool permission_granted(Permission p) = 0;
  // Asks for a permission where the platform has a prompt; answers the state after.
  virtual bool request_permission(Permission p) = 0;
  // The address of the system settings pane that grants a permission; none where
  // the system has nothing to grant.
  virtual std::optional<std::string> permission_settings_url(Permission p) const = 0;

  // ---- how key names are shown
  virtual KeyNames key_names() const = 0;

  // ---- general pasteboard
  virtual std::vector<PasteboardItem> pasteboard_items() = 0;
  virtual int64_t pasteboard_change_count() = 0;
  virtual void pasteboard_clear() = 0;  // bumps the change count
  // Writes items after a clear; false when the write failed.
  virtual bool pasteboard_write(const std::vector<PasteboardItem>& items) = 0;
  // Adds one type to the first item (setString:forType:); false on failure.
  virtual bool pasteboard_set_string(const std::string& type, const std::string& value) = 0;
  // Opens the clipboard facility; fails with its text.
  virtual std::expected<void, std::string> pasteboard_open() = 0;
  // How often another application has read the data we put on the pasteboard;
  // none where the pasteboard keeps the data itself, so a paste needs nobody to
  // wait for its read.
  virtual std::optional<uint64_t> pasteboard_reads_served() { return std::nullopt; }

  // ---- Accessibility
  virtual AxElement ax_system_wide() = 0;
  virtual AxElement ax_application(Pid pid) = 0;
  virtual void ax_set_messaging_timeout(const AxElement& e, double seconds) = 0;
  virtual std::expected<AxValue, AxError> ax_attribute(const AxElement& e, const std::string& name) = 0;
  virtual std::expected<AxValue, AxError> ax_parameterized_attribute(const AxElement& e, const std::string& name,
                                                                     const AxValue& parameter) = 0;
  virtual std::expected<void, AxError> ax_set_attribute(const AxElement& e, const std::string& name,
                                                        const AxValue& value) = 0;
  virtual std::expected<AxElement, AxError> ax_element_at(double x, double y) = 0;
  virtual std::optional<Pid> ax_pid(const AxElement& e) = 0;
  virtual bool ax_same(const AxElement& a, const AxElement& b) = 0;

  // ---- synthetic input and the keyboard
  virtual std::expected<std::unique_ptr<InputSession>, std::string> open_input_session() = 0;
  // The key that types ch in the current layout.
  virtual std::optional<uint16_t> keycode_for_char(char32_t ch) = 0;
  // Modifier flags of the keys physically held now (CGEventSourceFlagsState).
  virtual uint64_t held_modifier_flags() = 0;
  // Whether a key is physically held now.
  virtual bool key_held(uint16_t keycode) = 0;
  // The mouse pointer, in global points.
  virtual AxPoint pointer_position() = 0;

  // ---- the listen-only key tap
  // Made on the thread that will run it; fails with its reason (no permission,
  // no facility).
  virtual std::expected<std::unique_ptr<KeyTap>, std::string> create_key_tap(KeyTapHandler handler) {
    (void)handler;
    return std::unexpected(std::string("no key tap on this desktop"));
  }

  // ---- the system's sound output (call audio)
  virtual AudioCapture& audio_capture() { return no_audio_capture(); }
};

}  // namespace mivo::platform
