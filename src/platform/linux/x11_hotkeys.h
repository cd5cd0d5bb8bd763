#pragma once
// Global hotkeys on X11: a passive key grab on the root window for each
// accelerator ("Control+Alt+V"), in every NumLock and CapsLock variant, on a
// connection of our own whose thread ("x11-hotkeys") reports presses and
// releases. A grab that another client holds is refused by the server and comes
// back as taken. Auto-repeat is detectable, so a held key is one press. When the
// keyboard layout changes, every hotkey is grabbed again on the key that now
// types it; one that another client holds on the new key is dropped (no longer
// registered) until it is registered again.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/thread.h"
#include "platform/x11_rules.h"

struct _XDisplay;

namespace mivo::platform::linux_backend {

// The keys our hotkeys are grabbed on, across every X11Hotkeys of the process.
// While such a key is down after its hotkey fired, X hands the whole keyboard
// to our grab, so synthetic keys posted then reach us, not the focused window.
std::vector<unsigned char> grabbed_hotkey_keycodes();

class X11Hotkeys {
 public:
  // Called on the hotkey thread with the accelerator text as registered.
  using Handler = std::function<void(const std::string& accelerator, ShortcutState state)>;

  static std::expected<std::unique_ptr<X11Hotkeys>, std::string> start();
  ~X11Hotkeys();

  void set_handler(Handler handler);
  Status register_hotkey(const std::string& accelerator);
  Status unregister_hotkey(const std::string& accelerator);
  void unregister_all();
  bool is_registered(const std::string& accelerator) const;

 private:
  X11Hotkeys() = default;
  using KeyCode = unsigned char;
  struct Grab {
    std::string accelerator;
    KeyCode keycode = 0;
    unsigned mask = 0;  // X modifier mask
    bool down = false;
  };
  void run();
  void wake();
  unsigned x_mask(unsigned modifiers) const;
  void read_modifier_masks();  // under mutex_ (or before the thread runs)
  void regrab_all();           // under mutex_, after a mapping change
  Status grab(KeyCode keycode, unsigned mask);
  void ungrab(KeyCode keycode, unsigned mask);
  std::map<std::pair<KeyCode, unsigned>, Grab>::iterator find_text(const std::string& accelerator);

  _XDisplay* d_ = nullptr;
  unsigned long root_ = 0;
  unsigned alt_mask_ = 1u << 3, super_mask_ = 1u << 6, numlock_mask_ = 1u << 4;  // Mod1, Mod4, Mod2
  int wake_fds_[2] = {-1, -1};
  bool stop_ = false;
  std::optional<NamedThread> thread_;

  mutable std::mutex mutex_;
  std::map<std::pair<KeyCode, unsigned>, Grab> grabs_;
  Handler handler_;
};

}  // namespace mivo::platform::linux_backend
