/*
 * Watches raw key events and hands each change of a key to the handler as an event with macOS key
 * codes and flags. make_x11_key_tap() checks the extension, selects the events and passes the
 * connection to an X11KeyTap, which closes it in the end. run() then blocks its caller, feeding
 * key() until stop() is called or the server goes away. key() keeps the set of held keycodes, from
 * which the flags are computed, and looks up meanings in roles_, which read_keymap() rebuilds
 * after a mapping change.
 */
#include "platform/linux/x11_key_tap.h"
// Before Xlib, whose Status macro would break the shell's Status.
#include "platform/desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>

#include "platform/linux/x11_util.h"

namespace mivo::platform::linux_backend {
namespace {

struct Role {
  uint16_t mac;
  // device tells the left key from the right one, while general is the same for both sides. Caps
  // Lock has only the general bit.
  uint64_t device, general;  // flag bits of a modifier key; 0 for other keys
  bool modifier;
};

// The keys the tap tells apart, by keysym.
std::optional<Role> role_of(KeySym s) {
  using namespace keycode;
  switch (s) {
    case XK_Alt_R:
    case XK_ISO_Level3_Shift: return Role{kRightOption, device_flag::kRightOption, modifier::kOption, true};
    case XK_Alt_L:
    case XK_Meta_L: return Role{kOption, device_flag::kLeftOption, modifier::kOption, true};
    case XK_Super_R: return Role{kRightCommand, device_flag::kRightCommand, modifier::kCommand, true};
    case XK_Super_L: return Role{kCommand, device_flag::kLeftCommand, modifier::kCommand, true};
    case XK_Control_R: return Role{kRightControl, device_flag::kRightControl, modifier::kControl, true};
    case XK_Control_L: return Role{kControl, device_flag::kLeftControl, modifier::kControl, true};
    case XK_Shift_R: return Role{kRightShift, device_flag::kRightShift, modifier::kShift, true};
    case XK_Shift_L: return Role{kShift, device_flag::kLeftShift, modifier::kShift, true};
    case XK_Caps_Lock: return Role{kCapsLock, 0, modifier::kCapsLock, true};
    case XK_space: return Role{kSpace, 0, 0, false};
    default: return std::nullopt;
  }
}

// Any other key: a code no watched key has.
constexpr uint16_t kOtherKey = 0x7F;

class X11KeyTap final : public KeyTap {
 public:
  X11KeyTap(Display* d, int opcode, KeyTapHandler h) : d_(d), opcode_(opcode), handler_(std::move(h)) {
    // With both ends at -1, run() polls the connection alone and stop() skips its write.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    read_keymap();
  }
  // run() must have returned by now, since it uses the connection and the pipe closed here.
  ~X11KeyTap() override {
    x11::close_display(d_);
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }

  void run() override {
    while (!stop_.load()) {
      while (!stop_.load() && XPending(d_)) {
        XEvent ev;
        XNextEvent(d_, &ev);
        if (ev.type == MappingNotify) {
          XRefreshKeyboardMapping(&ev.xmapping);
          read_keymap();
          continue;
        }
        if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode_) continue;
        if (!XGetEventData(d_, &ev.xcookie)) continue;
        const int type = ev.xcookie.evtype;
        const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
        // The detail and flags are copied out because raw points into data that XFreeEventData()
        // releases.
        const int kc = raw->detail;
        const bool repeat = raw->flags & XIKeyRepeat;
        XFreeEventData(d_, &ev.xcookie);
        if ((type == XI_RawKeyPress || type == XI_RawKeyRelease) && !repeat) key(kc, type == XI_RawKeyPress);
      }
      if (stop_.load()) return;
      // Waits without a time limit, so a stop has to come through the pipe. The byte is not
      // drained: it is written only by stop(), and stop_ stays set from then on.
      pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, wake_[0] >= 0 ? 2 : 1, -1) < 0) continue;
      // The server went away: the owner makes a new tap on a new connection.
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
    }
  }

  void stop() override {
    // Set before the write, so that the loop finds the flag when the pipe wakes it.
    stop_.store(true);
    if (wake_[1] >= 0) {
      char c = 1;
      [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
    }
  }

  void enable() override {}  // X never switches raw events off

  // Asks the server for the current state instead of using down_, so it also sees keys pressed
  // before the tap began. The reply has one bit per keycode: keycode 65 is bit 1 of byte 8. Only
  // keys with a role can be found; other codes give false.
  bool key_down(uint16_t mac) override {
    char keys[32] = {};
    XQueryKeymap(d_, keys);
    for (auto& [kc, role] : roles_)
      if (role.mac == mac && (keys[kc / 8] & (1 << (kc % 8)))) return true;
    return false;
  }

 private:
  void read_keymap() {
    roles_.clear();
    int min_kc = 0, max_kc = 0;
    XDisplayKeycodes(d_, &min_kc, &max_kc);
    // Uses the unshifted keysym of the first group. Keys without a role are left out, and key()
    // reports them as kOtherKey.
    for (int kc = min_kc; kc <= max_kc; ++kc)
      if (auto r = role_of(XkbKeycodeToKeysym(d_, static_cast<KeyCode>(kc), 0, 0))) roles_[kc] = *r;
  }

  // Built from all held keys, so with both Shift keys down, letting one go clears its device bit
  // while the general Shift bit stays.
  uint64_t flags() const {
    uint64_t f = 0;
    for (int kc : down_)
      if (auto it = roles_.find(kc); it != roles_.end()) f |= it->second.device | it->second.general;
    return f;
  }

  void key(int kc, bool down) {
    auto it = roles_.find(kc);
    const bool modifier = it != roles_.end() && it->second.modifier;
    // The server repeats held keys; only the first press counts.
    if (down && !down_.insert(kc).second) return;
    // A release with no recorded press, such as that of a key already held when the tap began, is
    // not reported.
    if (!down && !down_.erase(kc)) return;
    KeyTapEvent e;
    e.keycode = it != roles_.end() ? it->second.mac : kOtherKey;
    if (modifier) {
      // Caps Lock changes its flag once per press.
      if (e.keycode == keycode::kCapsLock && !down) return;
      e.type = KeyTapEventType::FlagsChanged;
    } else {
      e.type = down ? KeyTapEventType::KeyDown : KeyTapEventType::KeyUp;
    }
    // Computed after down_ has changed: a modifier's own bits are in its press event and, unless
    // another held key shares them, gone from its release event.
    e.flags = flags();
    handler_(*this, e);
  }

  Display* d_;
  int opcode_;
  KeyTapHandler handler_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::map<int, Role> roles_;
  std::set<int> down_;
};

bool xinput2(Display* d, int* opcode) {
  int op = 0, ev = 0, err = 0;
  if (!XQueryExtension(d, "XInputExtension", &op, &ev, &err)) return false;
  // The call announces the version this client wants, which must precede other XInput 2 requests,
  // and overwrites both numbers with what the server supports.
  int major = 2, minor = 2;
  if (XIQueryVersion(d, &major, &minor) != Success || major < 2) return false;
  if (opcode) *opcode = op;
  return true;
}

}  // namespace

bool x11_has_xinput2(Display* d) { return d && xinput2(d, nullptr); }

std::expected<std::unique_ptr<KeyTap>, std::string> make_x11_key_tap(KeyTapHandler handler) {
  auto d = x11::open_display();
  if (!d) return std::unexpected(d.error());
  int opcode = 0;
  if (!xinput2(*d, &opcode)) {
    // No tap owns the connection yet, so it is closed here.
    x11::close_display(*d);
    return std::unexpected(std::string("the X server has no XInput 2"));
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(*d, DefaultRootWindow(*d), &mask, 1);
  // Makes sure the server has processed the selection before the tap is handed out.
  XSync(*d, False);
  return std::unique_ptr<KeyTap>(new X11KeyTap(*d, opcode, std::move(handler)));
}

}  // namespace mivo::platform::linux_backend
