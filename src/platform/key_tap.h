#pragma once
// KeyTap: a listen-only watch of the whole keyboard, in macOS terms: key down and
// key up with virtual key codes, modifier changes with the event's flags (the
// device bits tell the left and right keys apart), and the two notices that the
// tap was switched off. The tap never changes or swallows an event. It is made
// and run on the thread that reads it; stop() may come from any thread.
#include <cstdint>
#include <functional>

namespace mivo::platform {

enum class KeyTapEventType : uint8_t {
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  DisabledByTimeout = 0xFE,    // the system switched the tap off: too slow
  DisabledByUserInput = 0xFF,  // switched off by the user or a permission change
};

struct KeyTapEvent {
  KeyTapEventType type = KeyTapEventType::KeyDown;
  uint16_t keycode = 0;  // macOS virtual key code
  uint64_t flags = 0;    // CGEventFlags with the device bits below
};

namespace device_flag {  // the per-key bits of CGEventFlags
inline constexpr uint64_t kLeftControl = 0x1, kLeftShift = 0x2, kRightShift = 0x4, kLeftCommand = 0x8,
                          kRightCommand = 0x10, kLeftOption = 0x20, kRightOption = 0x40, kRightControl = 0x2000;
}

class KeyTap {
 public:
  virtual ~KeyTap() = default;
  // Delivers events to the handler on the calling thread until stop(), or until
  // the tap's connection is lost.
  virtual void run() = 0;
  // Ends run(); from any thread.
  virtual void stop() = 0;
  // Switches the tap on again after a Disabled… event; from the handler.
  virtual void enable() = 0;
  // Whether the key is physically down now; from the tap's thread.
  virtual bool key_down(uint16_t keycode) = 0;
};

using KeyTapHandler = std::function<void(KeyTap& tap, const KeyTapEvent& event)>;

}  // namespace mivo::platform
