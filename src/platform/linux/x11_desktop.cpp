// The desktop on X11. One connection of ours answers window, keyboard, pointer and
// input questions under a lock (calls come from worker threads); the clipboard,
// the hotkeys and AT-SPI keep their own. Points are pixels divided by GDK_SCALE.
#include "platform/linux/x11_desktop.h"
// Before Xlib, whose Status macro would break the shell's Status.
#include "platform/linux/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/linux/atspi_access.h"
#include "platform/linux/pulse_capture.h"
#include "platform/linux/atspi_fill.h"
#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_key_tap.h"
#include "platform/linux/x11_keys.h"
#include "platform/linux/x11_util.h"
#include "platform/text.h"
#include "platform/x11_rules.h"

namespace mivo::platform::linux_backend {
namespace {

struct Client {
  Window id = 0;
  std::optional<Pid> pid;
  int x = 0, y = 0, width = 0, height = 0;  // pixels, on the root window
  int64_t layer = 0;
  std::optional<std::string> title;
  std::optional<std::string> wm_class;
};

int to_pixels(double points, double scale) {
  double v = std::round(points * scale);
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v > 2147483647.0) return INT32_MAX;
  return static_cast<int>(v);
}

// Decodes one UTF-8 character at i; invalid bytes give U+FFFD.
char32_t next_char(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t v = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  i += n;
  return v;
}

class X11Desktop;

class X11InputSession final : public InputSession {
 public:
  X11InputSession(X11Desktop& d, std::unique_ptr<x11::KeyNames> names) : d_(d), names_(std::move(names)) {}
  ~X11InputSession() override;
  std::expected<void, std::string> key(uint16_t keycode, bool down) override;
  std::expected<void, std::string> mouse_move(double x, double y) override;
  std::expected<void, std::string> mouse_button(double x, double y, bool down) override;
  std::expected<void, std::string> type_text(const std::string& text) override;
  std::expected<void, std::string> scroll(double x, double y, int64_t dy) override;

 private:
  std::expected<void, std::string> post(const std::vector<x11_rules::KeyStep>& steps);
  X11Desktop& d_;
  std::unique_ptr<x11::KeyNames> names_;
  x11_rules::ChordMapper mapper_;
  bool button_down_ = false;
};

class X11Desktop final : public Desktop {
 public:
  X11Desktop() {
    auto d = x11::open_display();
    if (!d) {
      open_error_ = d.error();
    } else {
      d_ = *d;
      root_ = DefaultRootWindow(d_);
      int ev = 0, err = 0, major = 0, minor = 0;
      xtest_ = XTestQueryExtension(d_, &ev, &err, &major, &minor);
      XTestGrabControl(d_, True);  // synthetic input is not held back by another client's server grab
      xinput2_ = x11_has_xinput2(d_);
      int cev = 0, cerr = 0, cmajor = 0, cminor = 2;
      composite_ = XCompositeQueryExtension(d_, &cev, &cerr) && XCompositeQueryVersion(d_, &cmajor, &cminor) &&
                   (cmajor > 0 || cminor >= 2);
    }
    if (d_) {
      auto c = X11Clipboard::start();
      if (c)
        clipboard_ = std::move(*c);
      else
        clipboard_error_ = c.error();
    } else {
      clipboard_error_ = open_error_;
    }
    atspi_ = std::make_unique<AtspiAccess>(AtspiAccess::Hooks{
        [this] { return frontmost_app_pid(); },
        [this](double x, double y) { return pid_at_point(x, y); },
    });
  }
  ~X11Desktop() override {
    atspi_.reset();
    clipboard_.reset();
    x11::close_display(d_);
  }

  // ---- processes
  Pid own_pid() const override { return static_cast<Pid>(getpid()); }

  std::optional<Pid> frontmost_app_pid() override {
    std::lock_guard l(mutex_);
    if (!d_) return std::nullopt;
    auto active = x11::get_window_prop(d_, root_, "_NET_ACTIVE_WINDOW");
    if (!active || *active == None) return std::nullopt;
    auto pid = x11::get_cardinal(d_, *active, "_NET_WM_PID");
    if (!pid || *pid == 0) return std::nullopt;
    return static_cast<Pid>(*pid);
  }

  std::optional<RunningApp> running_app(Pid pid) override {
    if (!x11::process_exists(pid)) return std::nullopt;
    RunningApp app;
    app.pid = pid;
    {
      std::lock_guard l(mutex_);
      if (d_)
        for (auto& c : clients())
          if (c.pid == pid) {
            if (c.wm_class) app.localized_name = c.wm_class;
            if (auto id = x11::get_utf8_prop(d_, c.id, "_GTK_APPLICATION_ID"); id && !id->empty())
              app.bundle_identifier = id;
            if (app.localized_name) break;
          }
    }
    app.executable_name = x11::exe_name(pid);
    if (!app.executable_name) app.executable_name = x11::comm_name(pid);
    if (!app.localized_name) app.localized_name = x11::comm_name(pid);
    return app;
  }

  // A copy of an application is found through its windows: their GTK
  // application id, or the instance part of WM_CLASS.
  std::vector<RunningApp> running_apps_with_bundle_id(const std::string& bundle_id) override {
    std::vector<Pid> pids;
    {
      std::lock_guard l(mutex_);
      if (!d_ || bundle_id.empty()) return {};
      for (auto& c : clients(/*include_hidden=*/true)) {
        if (!c.pid || std::find(pids.begin(), pids.end(), *c.pid) != pids.end()) continue;
        auto id = x11::get_utf8_prop(d_, c.id, "_GTK_APPLICATION_ID");
        auto cls = x11::get_wm_class(d_, c.id);
        if ((id && *id == bundle_id) || (cls && cls->first == bundle_id)) pids.push_back(*c.pid);
      }
    }
    std::vector<RunningApp> out;
    for (Pid p : pids)
      if (auto app = running_app(p)) {
        app->bundle_identifier = bundle_id;
        out.push_back(std::move(*app));
      }
    return out;
  }

  bool activate_app(Pid pid) override {
    std::lock_guard l(mutex_);
    if (!d_) return false;
    std::optional<Window> target;
    for (auto& c : clients(/*include_hidden=*/true))
      if (c.pid == pid) {
        target = c.id;
        break;
      }
    if (!target) return false;
    if (x11::get_window_prop(d_, root_, "_NET_SUPPORTING_WM_CHECK")) {
      // Source 2: a pager acting for the user, so the window manager does not
      // refuse it as focus stealing.
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = *target;
      ev.xclient.message_type = x11::atom(d_, "_NET_ACTIVE_WINDOW");
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 2;
      ev.xclient.data.l[1] = CurrentTime;
      ev.xclient.data.l[2] = 0;
      XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
      XMapRaised(d_, *target);
      XSetInputFocus(d_, *target, RevertToParent, CurrentTime);
    }
    XSync(d_, False);
    return true;
  }

  std::vector<RawWindow> onscreen_windows() override {
    std::lock_guard l(mutex_);
    std::vector<RawWindow> out;
    if (!d_) return out;
    double scale = x11::point_scale();
    for (auto& c : clients()) {
      RawWindow w;
      w.owner_name = c.wm_class;
      if (!w.owner_name && c.pid) w.owner_name = x11::comm_name(*c.pid);
      w.x = c.x / scale;
      w.y = c.y / scale;
      w.width = c.width / scale;
      w.height = c.height / scale;
      w.has_bounds = true;
      w.number = static_cast<double>(c.id);
      if (c.pid) w.owner_pid = static_cast<double>(*c.pid);
      w.layer = c.layer;
      w.title = c.title;
      out.push_back(std::move(w));
    }
    return out;
  }

  // The window's own pixels: redirected off-screen through XComposite, so a
  // covered or partly off-screen window still gives its own content and never
  // another window's. A window seen for the first time is redirected and given a
  // moment to repaint what was hidden; it stays redirected while we run.
  std::optional<Image> window_image(uint64_t number) override {
    std::unique_lock l(mutex_);
    if (!d_ || !composite_ || number == 0 || number > 0xffffffffu) return std::nullopt;
    Window w = static_cast<Window>(number);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0)
      return std::nullopt;
    if (std::find(redirected_.begin(), redirected_.end(), w) == redirected_.end()) {
      XCompositeRedirectWindow(d_, w, CompositeRedirectAutomatic);
      XSync(d_, False);
      redirected_.push_back(w);
      l.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      l.lock();
      if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0)
        return std::nullopt;
    }
    Pixmap pm = XCompositeNameWindowPixmap(d_, w);
    XSync(d_, False);
    if (!pm) return std::nullopt;
    XImage* xi = XGetImage(d_, pm, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    XFreePixmap(d_, pm);
    XSync(d_, False);
    if (!xi) return std::nullopt;
    auto shift_of = [](unsigned long mask) {
      int s = 0;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
      }
      return s;
    };
    auto width_of = [](unsigned long mask) {
      int n = 0;
      while (mask) {
        n += mask & 1;
        mask >>= 1;
      }
      return n;
    };
    unsigned long rm = xi->red_mask ? xi->red_mask : a.visual->red_mask;
    unsigned long gm = xi->green_mask ? xi->green_mask : a.visual->green_mask;
    unsigned long bm = xi->blue_mask ? xi->blue_mask : a.visual->blue_mask;
    int rs = shift_of(rm), gs = shift_of(gm), bs = shift_of(bm);
    int rw = width_of(rm), gw = width_of(gm), bw = width_of(bm);
    auto scale8 = [](unsigned long v, int bits) -> uint8_t {
      if (bits <= 0) return 0;
      if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
      return static_cast<uint8_t>((v * 255) / ((1ul << bits) - 1));
    };
    Image img;
    img.width = static_cast<uint32_t>(a.width);
    img.height = static_cast<uint32_t>(a.height);
    img.rgba.assign(size_t(img.width) * img.height * 4, 255);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(xi, x, y);
        size_t o = (size_t(y) * img.width + size_t(x)) * 4;
        img.rgba[o] = scale8((p & rm) >> rs, rw);
        img.rgba[o + 1] = scale8((p & gm) >> gs, gw);
        img.rgba[o + 2] = scale8((p & bm) >> bs, bw);
      }
    XDestroyImage(xi);
    return img;
  }

  bool screen_locked() override { return screen_lock_state() == ScreenLock::Locked; }

  // The session's screen saver, else the login session's LockedHint.
  ScreenLock screen_lock_state() override {
    auto call = [](GBusType type, const char* name, const char* path, const char* iface, const char* method,
                   GVariant* args, const GVariantType* reply) -> GVariant* {
      GError* err = nullptr;
      GDBusConnection* bus = g_bus_get_sync(type, nullptr, &err);
      if (!bus) {
        if (err) g_error_free(err);
        if (args) g_variant_unref(g_variant_ref_sink(args));
        return nullptr;
      }
      GVariant* r = g_dbus_connection_call_sync(bus, name, path, iface, method, args, reply,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &err);
      if (err) g_error_free(err);
      g_object_unref(bus);
      return r;
    };
    if (GVariant* r = call(G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                           "org.freedesktop.ScreenSaver", "GetActive", nullptr, G_VARIANT_TYPE("(b)"))) {
      gboolean active = FALSE;
      g_variant_get(r, "(b)", &active);
      g_variant_unref(r);
      return active ? ScreenLock::Locked : ScreenLock::Unlocked;
    }
    if (GVariant* r = call(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"),
                           G_VARIANT_TYPE("(v)"))) {
      GVariant* v = nullptr;
      g_variant_get(r, "(v)", &v);
      std::optional<bool> hint;
      if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) hint = g_variant_get_boolean(v);
      if (v) g_variant_unref(v);
      g_variant_unref(r);
      if (hint) return *hint ? ScreenLock::Locked : ScreenLock::Unlocked;
    }
    return ScreenLock::Unknown;
  }
  bool unknown_lock_means_locked() const override { return false; }

  // ---- permissions: X11 asks nobody; a facility is granted when it works.
  bool permission_granted(Permission p) override {
    switch (p) {
      case Permission::Accessibility: {
        std::lock_guard l(mutex_);
        return d_ && xtest_;
      }
      case Permission::InputMonitoring: {
        // Hearing the keyboard is XInput 2's raw key events.
        std::lock_guard l(mutex_);
        return d_ && xinput2_;
      }
      case Permission::ScreenRecording: {
        std::lock_guard l(mutex_);
        if (!d_) return false;
        XImage* xi = XGetImage(d_, root_, 0, 0, 1, 1, AllPlanes, ZPixmap);
        if (!xi) return false;
        XDestroyImage(xi);
        return true;
      }
      case Permission::Microphone:
        return true;  // the web view asks for it itself
    }
    return false;
  }
  bool request_permission(Permission p) override { return permission_granted(p); }
  std::optional<std::string> permission_settings_url(Permission) const override { return std::nullopt; }

  KeyNames key_names() const override { return KeyNames::Words; }

  // ---- pasteboard
  std::vector<PasteboardItem> pasteboard_items() override { return clipboard_ ? clipboard_->items() : std::vector<PasteboardItem>{}; }
  int64_t pasteboard_change_count() override { return clipboard_ ? clipboard_->change_count() : 0; }
  void pasteboard_clear() override {
    if (clipboard_) clipboard_->clear();
  }
  bool pasteboard_write(const std::vector<PasteboardItem>& items) override {
    return clipboard_ && clipboard_->write(items);
  }
  bool pasteboard_set_string(const std::string& type, const std::string& value) override {
    return clipboard_ && clipboard_->set_string(type, value);
  }
  // The text of a paste is fetched from us after the keys were pressed.
  std::optional<uint64_t> pasteboard_reads_served() override {
    if (!clipboard_) return std::nullopt;
    return clipboard_->reads_served();
  }
  std::expected<void, std::string> pasteboard_open() override {
    if (!clipboard_) return std::unexpected("clipboard not available: " + clipboard_error_);
    return {};
  }

  // ---- Accessibility
  AxElement ax_system_wide() override { return atspi_->system_wide(); }
  AxElement ax_application(Pid pid) override { return atspi_->application(pid); }
  void ax_set_messaging_timeout(const AxElement& e, double seconds) override { atspi_->set_timeout(e, seconds); }
  std::expected<AxValue, AxError> ax_attribute(const AxElement& e, const std::string& name) override {
    return atspi_->attribute(e, name);
  }
  std::expected<AxValue, AxError> ax_parameterized_attribute(const AxElement& e, const std::string& name,
                                                             const AxValue& parameter) override {
    return atspi_->parameterized(e, name, parameter);
  }
  std::expected<void, AxError> ax_set_attribute(const AxElement& e, const std::string& name,
                                                const AxValue& value) override {
    // An application asked to build its tree: browsers do once the bus says
    // accessibility is on.
    if (name == "AXManualAccessibility") {
      if (!enable_accessibility_bus()) return std::unexpected(AxError::CannotComplete);
      return {};
    }
    return atspi_->set_attribute(e, name, value);
  }
  std::expected<AxElement, AxError> ax_element_at(double x, double y) override { return atspi_->element_at(x, y); }
  std::optional<Pid> ax_pid(const AxElement& e) override { return atspi_->pid(e); }
  bool ax_same(const AxElement& a, const AxElement& b) override { return atspi_->same(a, b); }

  // ---- input
  std::expected<std::unique_ptr<InputSession>, std::string> open_input_session() override {
    if (!wait_hotkey_keys_up()) return std::unexpected(std::string("the key of a hotkey is still held down"));
    std::lock_guard l(mutex_);
    if (!d_) return std::unexpected(open_error_);
    if (!xtest_) return std::unexpected(std::string("the X server has no XTEST extension"));
    take_mapping_changes();
    return std::unique_ptr<InputSession>(new X11InputSession(*this, std::make_unique<x11::KeyNames>(d_)));
  }

  std::optional<uint16_t> keycode_for_char(char32_t ch) override {
    std::lock_guard l(mutex_);
    if (!d_) return std::nullopt;
    take_mapping_changes();
    KeySym sym = x11::keysym_for_char(ch);
    if (sym == NoSymbol) return std::nullopt;
    KeyCode kc = XKeysymToKeycode(d_, sym);
    if (kc == 0) return std::nullopt;
    return x11::KeyNames(d_).mac_for_keycode(kc);
  }

  uint64_t held_modifier_flags() override {
    std::lock_guard l(mutex_);
    if (!d_) return 0;
    char keys[32] = {};
    XQueryKeymap(d_, keys);
    x11::KeyNames names(d_);
    auto held = [&](uint16_t mac) {
      auto kc = names.keycode_for_mac(mac);
      return kc && (keys[*kc / 8] & (1 << (*kc % 8)));
    };
    uint64_t flags = 0;
    if (held(keycode::kShift) || held(keycode::kRightShift)) flags |= modifier::kShift;
    if (held(keycode::kControl) || held(keycode::kRightControl)) flags |= modifier::kControl;
    if (held(keycode::kOption) || held(keycode::kRightOption)) flags |= modifier::kOption;
    if (held(keycode::kCommand) || held(keycode::kRightCommand)) flags |= modifier::kCommand;
    XkbStateRec state{};
    if (XkbGetState(d_, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask))
      flags |= modifier::kCapsLock;
    return flags;
  }

  bool key_held(uint16_t keycode) override {
    std::lock_guard l(mutex_);
    if (!d_) return false;
    auto kc = x11::KeyNames(d_).keycode_for_mac(keycode);
    if (!kc) return false;
    char keys[32] = {};
    XQueryKeymap(d_, keys);
    return keys[*kc / 8] & (1 << (*kc % 8));
  }

  std::expected<std::unique_ptr<KeyTap>, std::string> create_key_tap(KeyTapHandler handler) override {
    return make_x11_key_tap(std::move(handler));
  }

  // The monitor of the sound server's default output.
  AudioCapture& audio_capture() override { return pulse_capture(); }

  AxPoint pointer_position() override {
    std::lock_guard l(mutex_);
    if (!d_) return {};
    Window r, c;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask);
    double s = x11::point_scale();
    return {rx / s, ry / s};
  }

 private:
  friend class X11InputSession;

  // Synthetic keys go to whoever holds the keyboard: while the key of one of our
  // hotkeys is still down, that is our own grab, not the focused window, and a
  // paste chord would be lost. The grab ends with the key's release.
  bool wait_hotkey_keys_up() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      auto codes = grabbed_hotkey_keycodes();
      if (codes.empty()) return true;
      {
        std::lock_guard l(mutex_);
        if (!d_) return true;
        char keys[32] = {};
        XQueryKeymap(d_, keys);
        if (std::none_of(codes.begin(), codes.end(), [&](unsigned char kc) { return keys[kc / 8] & (1 << (kc % 8)); }))
          return true;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Under mutex_. Nothing else reads this connection's events, so a layout
  // change would reach Xlib's keysym lookups only one call late (the first paste
  // after a switch would type the old layout's key); read them in now.
  void take_mapping_changes() {
    XSync(d_, False);
    XEvent ev;
    while (XCheckTypedEvent(d_, MappingNotify, &ev)) XRefreshKeyboardMapping(&ev.xmapping);
  }

  // Under mutex_: the managed windows, front to back.
  std::vector<Client> clients(bool include_hidden = false) {
    std::vector<Window> stack = x11::get_windows_prop(d_, root_, "_NET_CLIENT_LIST_STACKING");
    if (stack.empty()) stack = x11::get_windows_prop(d_, root_, "_NET_CLIENT_LIST");
    if (stack.empty()) {
      // No window manager: the root's mapped children, bottom to top.
      Window r, p, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(d_, root_, &r, &p, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
          XWindowAttributes a{};
          if (XGetWindowAttributes(d_, children[i], &a) && !a.override_redirect && a.c_class == InputOutput)
            stack.push_back(children[i]);
        }
        if (children) XFree(children);
      }
    }
    auto current_desktop = x11::get_cardinal(d_, root_, "_NET_CURRENT_DESKTOP");
    Atom hidden = x11::atom(d_, "_NET_WM_STATE_HIDDEN"), above = x11::atom(d_, "_NET_WM_STATE_ABOVE");
    Atom t_desktop = x11::atom(d_, "_NET_WM_WINDOW_TYPE_DESKTOP"), t_dock = x11::atom(d_, "_NET_WM_WINDOW_TYPE_DOCK");
    Atom t_notify = x11::atom(d_, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    Atom t_popup = x11::atom(d_, "_NET_WM_WINDOW_TYPE_POPUP_MENU"), t_drop = x11::atom(d_, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    Atom t_tip = x11::atom(d_, "_NET_WM_WINDOW_TYPE_TOOLTIP");
    std::vector<Client> out;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      Window w = *it;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d_, w, &a)) continue;
      auto states = x11::get_atoms_prop(d_, w, "_NET_WM_STATE");
      auto has = [](const std::vector<Atom>& v, Atom x) { return std::find(v.begin(), v.end(), x) != v.end(); };
      if (!include_hidden) {
        if (a.map_state != IsViewable || has(states, hidden)) continue;
        auto desk = x11::get_cardinal(d_, w, "_NET_WM_DESKTOP");
        if (desk && current_desktop && *desk != 0xFFFFFFFFul && *desk != *current_desktop) continue;
      }
      auto types = x11::get_atoms_prop(d_, w, "_NET_WM_WINDOW_TYPE");
      if (has(types, t_desktop)) continue;
      Client c;
      c.id = w;
      if (auto pid = x11::get_cardinal(d_, w, "_NET_WM_PID"); pid && *pid > 0) c.pid = static_cast<Pid>(*pid);
      Window child;
      XTranslateCoordinates(d_, w, root_, 0, 0, &c.x, &c.y, &child);
      c.width = a.width;
      c.height = a.height;
      if (has(types, t_popup) || has(types, t_drop)) c.layer = 101;
      else if (has(types, t_tip)) c.layer = 25;
      else if (has(types, t_notify)) c.layer = 23;
      else if (has(types, t_dock)) c.layer = 20;
      else if (has(states, above)) c.layer = 3;
      c.title = x11::window_title(d_, w);
      if (auto cls = x11::get_wm_class(d_, w)) {
        if (!cls->second.empty()) c.wm_class = cls->second;
        else if (!cls->first.empty()) c.wm_class = cls->first;
      }
      out.push_back(std::move(c));
    }
    return out;
  }

  std::optional<Pid> pid_at_point(double x, double y) {
    std::lock_guard l(mutex_);
    if (!d_) return std::nullopt;
    double s = x11::point_scale();
    int px = to_pixels(x, s), py = to_pixels(y, s);
    for (auto& c : clients())
      if (px >= c.x && py >= c.y && px < c.x + c.width && py < c.y + c.height) return c.pid;
    return std::nullopt;
  }

  std::mutex mutex_;
  Display* d_ = nullptr;
  Window root_ = 0;
  bool xtest_ = false;
  bool xinput2_ = false;
  bool composite_ = false;           // XComposite 0.2 or later: window pixmaps
  std::vector<Window> redirected_;  // windows we redirected off-screen
  std::string open_error_;
  std::unique_ptr<X11Clipboard> clipboard_;
  std::string clipboard_error_;
  std::unique_ptr<AtspiAccess> atspi_;
};

X11InputSession::~X11InputSession() {
  std::lock_guard l(d_.mutex_);
  for (auto& s : mapper_.release_all())
    if (auto kc = names_->keycode_for_mac(s.key)) XTestFakeKeyEvent(d_.d_, *kc, False, CurrentTime);
  if (button_down_) XTestFakeButtonEvent(d_.d_, 1, False, CurrentTime);
  XSync(d_.d_, False);
}

std::expected<void, std::string> X11InputSession::post(const std::vector<x11_rules::KeyStep>& steps) {
  for (auto& s : steps) {
    auto kc = names_->keycode_for_mac(s.key);
    if (!kc) return std::unexpected("no key for key code " + std::to_string(s.key) + " on this keyboard");
    if (!XTestFakeKeyEvent(d_.d_, *kc, s.down ? True : False, CurrentTime))
      return std::unexpected(std::string("the X server refused a key event"));
  }
  XSync(d_.d_, False);
  return {};
}

std::expected<void, std::string> X11InputSession::key(uint16_t keycode, bool down) {
  std::lock_guard l(d_.mutex_);
  if (down && !x11::mac_key(keycode) && keycode != keycode::kFunction)
    return std::unexpected("no key for key code " + std::to_string(keycode) + " on this keyboard");
  return post(mapper_.key(keycode, down));
}

std::expected<void, std::string> X11InputSession::mouse_move(double x, double y) {
  std::lock_guard l(d_.mutex_);
  double s = x11::point_scale();
  if (!XTestFakeMotionEvent(d_.d_, -1, to_pixels(x, s), to_pixels(y, s), CurrentTime))
    return std::unexpected(std::string("the X server refused a pointer event"));
  XSync(d_.d_, False);
  return {};
}

std::expected<void, std::string> X11InputSession::mouse_button(double x, double y, bool down) {
  std::lock_guard l(d_.mutex_);
  double s = x11::point_scale();
  // The button goes down where the click is meant, wherever the pointer was.
  if (!XTestFakeMotionEvent(d_.d_, -1, to_pixels(x, s), to_pixels(y, s), CurrentTime) ||
      !XTestFakeButtonEvent(d_.d_, 1, down ? True : False, CurrentTime))
    return std::unexpected(std::string("the X server refused a pointer event"));
  button_down_ = down;
  XSync(d_.d_, False);
  return {};
}

std::expected<void, std::string> X11InputSession::scroll(double x, double y, int64_t dy) {
  // One wheel notch moves a page about this far; X11 has wheel buttons, not
  // amounts (4 up, 5 down).
  constexpr int64_t kPointsPerNotch = 100;
  if (dy == 0) return {};
  const int64_t notches = std::max<int64_t>(1, (std::abs(dy) + kPointsPerNotch / 2) / kPointsPerNotch);
  const unsigned button = dy > 0 ? 5 : 4;
  std::lock_guard l(d_.mutex_);
  double s = x11::point_scale();
  if (!XTestFakeMotionEvent(d_.d_, -1, to_pixels(x, s), to_pixels(y, s), CurrentTime))
    return std::unexpected(std::string("the X server refused a pointer event"));
  for (int64_t i = 0; i < std::min<int64_t>(notches, 50); ++i)
    if (!XTestFakeButtonEvent(d_.d_, button, True, CurrentTime) || !XTestFakeButtonEvent(d_.d_, button, False, CurrentTime))
      return std::unexpected(std::string("the X server refused a pointer event"));
  XSync(d_.d_, False);
  return {};
}

std::expected<void, std::string> X11InputSession::type_text(const std::string& text) {
  std::lock_guard l(d_.mutex_);
  Display* d = d_.d_;
  KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  int min_kc = 0, max_kc = 0;
  XDisplayKeycodes(d, &min_kc, &max_kc);
  // A spare keycode (no keysyms) carries characters the layout lacks.
  std::optional<KeyCode> spare;
  {
    int per = 0;
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_kc), max_kc - min_kc + 1, &per);
    if (map) {
      for (int kc = max_kc; kc >= min_kc && !spare; --kc) {
        bool empty = true;
        for (int i = 0; i < per; ++i)
          if (map[(kc - min_kc) * per + i] != NoSymbol) empty = false;
        if (empty) spare = static_cast<KeyCode>(kc);
      }
      XFree(map);
    }
  }
  bool remapped = false;
  std::expected<void, std::string> result;
  for (size_t i = 0; i < text.size();) {
    char32_t ch = next_char(text, i);
    KeySym sym = x11::keysym_for_char(ch);
    if (sym == NoSymbol) continue;
    KeyCode kc = XKeysymToKeycode(d, sym);
    bool need_shift = false;
    if (kc) {
      if (XkbKeycodeToKeysym(d, kc, 0, 0) == sym)
        need_shift = false;
      else if (XkbKeycodeToKeysym(d, kc, 0, 1) == sym)
        need_shift = true;
      else
        kc = 0;
    }
    if (!kc) {
      if (!spare) {
        result = std::unexpected(std::string("no key types a character of the text"));
        break;
      }
      KeySym syms[2] = {sym, sym};
      XChangeKeyboardMapping(d, *spare, 2, syms, 1);
      XSync(d, False);
      remapped = true;
      kc = *spare;
    }
    if (need_shift && shift) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    if (need_shift && shift) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XSync(d, False);
  }
  if (remapped && spare) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(d, *spare, 2, none, 1);
    XSync(d, False);
  }
  return result;
}

}  // namespace

std::unique_ptr<Desktop> make_x11_desktop() { return std::make_unique<X11Desktop>(); }

}  // namespace mivo::platform::linux_backend
