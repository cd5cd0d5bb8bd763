/*
 * Turns accelerator texts into key grabs and reports their presses and releases from a thread of
 * its own. Registration runs on the caller's thread and files each grab in grabs_ under its
 * keycode and modifier mask; run() looks incoming key events up there, collects what fired and
 * calls the handler with no lock held. Once the thread runs, mutex_ guards grabs_, the modifier
 * masks, handler_ and stop_, so the grab helpers expect it to be held. The process-wide list of
 * grabbed keys has a mutex of its own, taken inside mutex_.
 */
#include "platform/linux/x11_hotkeys.h"
// After the header: Xlib defines Status as a macro.

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "platform/linux/x11_util.h"

#undef Status  // Xlib's macro; ours is platform::Status

namespace mivo::platform::linux_backend {
namespace {

std::mutex g_grabbed_mutex;
// Holds one entry per grabbed hotkey, so a key shared by two hotkeys is in here twice: with
// Control+V and Control+Alt+V grabbed, releasing one still leaves V listed.
std::multiset<unsigned char> g_grabbed;

void note_grabbed(unsigned char keycode, bool grabbed) {
  std::lock_guard l(g_grabbed_mutex);
  if (grabbed)
    g_grabbed.insert(keycode);
  else if (auto it = g_grabbed.find(keycode); it != g_grabbed.end())
    g_grabbed.erase(it);
}

}  // namespace

std::vector<unsigned char> grabbed_hotkey_keycodes() {
  std::lock_guard l(g_grabbed_mutex);
  std::set<unsigned char> distinct(g_grabbed.begin(), g_grabbed.end());
  return {distinct.begin(), distinct.end()};
}

// An early return hands the half-built object to the destructor, which copes with a missing thread
// and with pipe ends still at -1.
std::expected<std::unique_ptr<X11Hotkeys>, std::string> X11Hotkeys::start() {
  std::unique_ptr<X11Hotkeys> h(new X11Hotkeys());
  auto d = x11::open_display();
  if (!d) return std::unexpected(d.error());
  h->d_ = *d;
  h->root_ = DefaultRootWindow(h->d_);

  h->read_modifier_masks();
  // Without detectable repeat the server sends a release before each repeated press, which would
  // clear the down flag and fire the hotkey again and again.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(h->d_, True, &supported);
  XSync(h->d_, False);

  // Non-blocking, so that the drain loop in run() ends once the pipe is empty and wake() cannot
  // stall its caller.
  if (pipe2(h->wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(std::string("cannot create a pipe"));
  auto t = spawn_thread("x11-hotkeys", [p = h.get()] { p->run(); });
  if (!t) return std::unexpected(t.error());
  h->thread_.emplace(std::move(*t));
  return h;
}

// Which modifier bits Alt, Super and NumLock sit on in this keymap.
void X11Hotkeys::read_modifier_masks() {
  XModifierKeymap* map = XGetModifierMapping(d_);
  if (!map) return;
  unsigned alt = 0, super = 0, num = 0;
  // The map is eight rows of max_keypermod keycodes, and row mod stands for bit 1 << mod. Super_L
  // found in row 6 gives 1 << 6 = 0x40, which is Mod4.
  for (int mod = 0; mod < 8; ++mod)
    for (int i = 0; i < map->max_keypermod; ++i) {
      KeyCode kc = map->modifiermap[mod * map->max_keypermod + i];
      if (!kc) continue;
      KeySym s = XkbKeycodeToKeysym(d_, kc, 0, 0);
      if ((s == XK_Alt_L || s == XK_Alt_R || s == XK_Meta_L) && !alt) alt = 1u << mod;
      if ((s == XK_Super_L || s == XK_Super_R) && !super) super = 1u << mod;
      if (s == XK_Num_Lock && !num) num = 1u << mod;
    }
  XFreeModifiermap(map);
  // A modifier missing from the map keeps its previous mask, at first the default from the class.
  if (alt) alt_mask_ = alt;
  if (super) super_mask_ = super;
  if (num) numlock_mask_ = num;
}

// Works out where each hotkey belongs under the new keymap, releases the ones that move, then
// grabs them anew. An accelerator that no longer parses or has no key keeps keycode 0 and is
// dropped.
void X11Hotkeys::regrab_all() {
  const unsigned old_alt = alt_mask_, old_super = super_mask_, old_num = numlock_mask_;
  read_modifier_masks();
  const unsigned new_alt = alt_mask_, new_super = super_mask_, new_num = numlock_mask_;
  struct Want {
    Grab was;
    KeyCode keycode = 0;
    unsigned mask = 0;
    bool stays = false;  // same key and modifiers: the grab is kept as it is
  };
  std::vector<Want> wants;
  for (auto& [key, g] : grabs_) {
    Want w{g};
    if (auto parsed = x11_rules::parse_accelerator(g.accelerator)) {
      w.keycode = XKeysymToKeycode(d_, parsed->keysym);
      w.mask = x_mask(parsed->modifiers);
    }
    // The NumLock bit is part of the grabbed variants, so when it moves even a hotkey with the
    // same key and mask has to be grabbed again.
    w.stays = w.keycode != 0 && w.keycode == g.keycode && w.mask == g.mask && old_num == new_num;
    wants.push_back(std::move(w));
  }
  // Our own remapping of a spare key for typing changes nothing here; only grabs
  // that move are released, with the masks they were made with.
  alt_mask_ = old_alt, super_mask_ = old_super, numlock_mask_ = old_num;
  // Every release comes before the first new grab. When a layout swaps Y and Z, two hotkeys trade
  // keycodes, and a later release would take away the grab just made for the other one.
  for (auto& w : wants)
    if (!w.stays) ungrab(w.was.keycode, w.was.mask);
  alt_mask_ = new_alt, super_mask_ = new_super, numlock_mask_ = new_num;
  std::map<std::pair<KeyCode, unsigned>, Grab> again;
  // Kept grabs go in first, down flag included, so a moving hotkey that lands on the same key and
  // mask is skipped below instead of replacing one.
  for (auto& w : wants)
    if (w.stays) again[{w.keycode, w.mask}] = w.was;
  for (auto& w : wants) {
    if (w.stays || w.keycode == 0 || again.count({w.keycode, w.mask}) || !grab(w.keycode, w.mask)) continue;
    again[{w.keycode, w.mask}] = Grab{w.was.accelerator, w.keycode, w.mask, false};
  }
  grabs_ = std::move(again);
  XFlush(d_);
}

// The lock is let go before the join because run() takes it on every round. The grabs are released
// only after the thread has ended, and the display is closed last since releasing them needs it.
X11Hotkeys::~X11Hotkeys() {
  {
    std::lock_guard l(mutex_);
    stop_ = true;
  }
  wake();
  if (thread_ && thread_->joinable()) thread_->join();
  unregister_all();
  for (int fd : wake_fds_)
    if (fd >= 0) close(fd);
  x11::close_display(d_);
}

void X11Hotkeys::wake() {
  if (wake_fds_[1] >= 0) {
    char c = 1;
    // The result can be ignored: if the pipe is full, the bytes already in it wake the thread.
    [[maybe_unused]] auto n = ::write(wake_fds_[1], &c, 1);
  }
}

void X11Hotkeys::set_handler(Handler handler) {
  std::lock_guard l(mutex_);
  handler_ = std::move(handler);
}

unsigned X11Hotkeys::x_mask(unsigned modifiers) const {
  unsigned m = 0;
  if (modifiers & x11_rules::mods::kShift) m |= ShiftMask;
  if (modifiers & x11_rules::mods::kControl) m |= ControlMask;
  if (modifiers & x11_rules::mods::kAlt) m |= alt_mask_;
  if (modifiers & x11_rules::mods::kSuper) m |= super_mask_;
  return m;
}

// The server matches modifiers exactly, so one hotkey takes four grabs. With NumLock on Mod2,
// Control+Alt (0x0C) is grabbed as 0x0C, 0x0E, 0x1C and 0x1E. The checked request waits for the
// server's answer, so a refusal is returned here and does not reach Xlib's error handler.
Status X11Hotkeys::grab(KeyCode keycode, unsigned mask) {
  xcb_connection_t* c = XGetXCBConnection(d_);
  const unsigned variants[] = {0, LockMask, numlock_mask_, numlock_mask_ | LockMask};
  std::vector<unsigned> done;
  for (unsigned v : variants) {
    auto cookie = xcb_grab_key_checked(c, 1, static_cast<xcb_window_t>(root_), static_cast<uint16_t>(mask | v),
                                       keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
      int code = e->error_code;
      std::free(e);
      // Undoes the variants already granted, so a refused hotkey leaves nothing grabbed.
      for (unsigned u : done) XUngrabKey(d_, keycode, mask | u, root_);
      XFlush(d_);
      if (code == XCB_ACCESS) return std::unexpected(std::string("already taken by another application"));
      return std::unexpected("the X server refused the key grab (error " + std::to_string(code) + ")");
    }
    done.push_back(v);
  }
  note_grabbed(keycode, true);
  return {};
}

void X11Hotkeys::ungrab(KeyCode keycode, unsigned mask) {
  const unsigned variants[] = {0, LockMask, numlock_mask_, numlock_mask_ | LockMask};
  for (unsigned v : variants) XUngrabKey(d_, keycode, mask | v, root_);
  XFlush(d_);
  note_grabbed(keycode, false);
}

std::map<std::pair<KeyCode, unsigned>, X11Hotkeys::Grab>::iterator X11Hotkeys::find_text(
    const std::string& accelerator) {
  for (auto it = grabs_.begin(); it != grabs_.end(); ++it)
    if (it->second.accelerator == accelerator) return it;
  return grabs_.end();
}

Status X11Hotkeys::register_hotkey(const std::string& accelerator) {
  auto parsed = x11_rules::parse_accelerator(accelerator);
  if (!parsed) return std::unexpected(parsed.error());
  std::lock_guard l(mutex_);
  KeyCode kc = XKeysymToKeycode(d_, parsed->keysym);
  if (kc == 0) return std::unexpected("no key for \"" + accelerator + "\" in the current keyboard layout");
  unsigned mask = x_mask(parsed->modifiers);
  auto key = std::make_pair(kc, mask);
  // The check is on key and mask, not on text, so another spelling of a registered hotkey is
  // refused too.
  if (grabs_.count(key)) return std::unexpected("HotKey already registered: " + accelerator);
  if (auto g = grab(kc, mask); !g) return g;
  grabs_[key] = Grab{accelerator, kc, mask, false};
  return {};
}

Status X11Hotkeys::unregister_hotkey(const std::string& accelerator) {
  std::lock_guard l(mutex_);
  auto it = find_text(accelerator);
  if (it == grabs_.end()) {
    // The same keys written another way ("Ctrl+Alt+V") name the same hotkey.
    auto parsed = x11_rules::parse_accelerator(accelerator);
    if (parsed) {
      KeyCode kc = XKeysymToKeycode(d_, parsed->keysym);
      it = grabs_.find({kc, x_mask(parsed->modifiers)});
    }
  }
  if (it == grabs_.end()) return std::unexpected("HotKey not registered: " + accelerator);
  ungrab(it->second.keycode, it->second.mask);
  grabs_.erase(it);
  return {};
}

void X11Hotkeys::unregister_all() {
  std::lock_guard l(mutex_);
  for (auto& [key, g] : grabs_) ungrab(g.keycode, g.mask);
  grabs_.clear();
}

// Accepts the registered text or any spelling that parses to the same key and mask, as
// unregister_hotkey() does.
bool X11Hotkeys::is_registered(const std::string& accelerator) const {
  std::lock_guard l(mutex_);
  for (auto& [key, g] : grabs_)
    if (g.accelerator == accelerator) return true;
  auto parsed = x11_rules::parse_accelerator(accelerator);
  if (!parsed) return false;
  KeyCode kc = XKeysymToKeycode(d_, parsed->keysym);
  return grabs_.count({kc, x_mask(parsed->modifiers)}) > 0;
}

void X11Hotkeys::run() {
  while (true) {
    {
      std::lock_guard l(mutex_);
      if (stop_) return;
    }
    std::vector<std::pair<std::string, ShortcutState>> fired;
    Handler handler;
    while (XPending(d_)) {
      XEvent ev;
      XNextEvent(d_, &ev);
      if (ev.type == MappingNotify) {
        // Refreshes Xlib's cached keymap first, because regrab_all() looks its keycodes up there.
        XRefreshKeyboardMapping(&ev.xmapping);
        if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier) {
          std::lock_guard l(mutex_);
          regrab_all();
        }
        continue;
      }
      if (ev.type != KeyPress && ev.type != KeyRelease) continue;
      KeyCode kc = static_cast<KeyCode>(ev.xkey.keycode);
      std::lock_guard l(mutex_);
      if (ev.type == KeyPress) {
        // Drops CapsLock, NumLock and the pointer buttons from the state, so all four variants
        // find the same entry: 0x1C becomes 0x0C.
        unsigned state = ev.xkey.state & (ShiftMask | ControlMask | alt_mask_ | super_mask_);
        auto it = grabs_.find({kc, state});
        // A press while down is the key repeating.
        if (it != grabs_.end() && !it->second.down) {
          it->second.down = true;
          fired.emplace_back(it->second.accelerator, ShortcutState::Pressed);
        }
      } else {
        // The modifiers may already be up: the key alone ends the hold.
        for (auto& [key, g] : grabs_)
          if (g.keycode == kc && g.down) {
            g.down = false;
            fired.emplace_back(g.accelerator, ShortcutState::Released);
          }
      }
    }
    if (!fired.empty()) {
      {
        std::lock_guard l(mutex_);
        // The handler is copied under the lock and called outside it, so it may itself register or
        // unregister hotkeys without deadlock.
        handler = handler_;
      }
      if (handler)
        for (auto& [acc, state] : fired) handler(acc, state);
      continue;
    }
    pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    // The one-second limit brings the loop back to XPending() even for events that a call on
    // another thread has already read into Xlib's queue, which poll() cannot see.
    poll(fds, 2, 1000);
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (read(wake_fds_[0], buf, sizeof buf) > 0) {
      }
    }
  }
}

}  // namespace mivo::platform::linux_backend
