#include "platform/linux/x11_util.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <filesystem>

namespace mivo::platform::linux_backend::x11 {
namespace {

std::mutex g_displays_mutex;
std::set<Display*> g_displays;
int (*g_previous_handler)(Display*, XErrorEvent*) = nullptr;

// Errors on our own connections are expected (a window that went away between two
// requests); they must neither reach the toolkit's handler nor end the process.
int error_handler(Display* d, XErrorEvent* e) {
  {
    std::lock_guard l(g_displays_mutex);
    if (g_displays.count(d)) return 0;
  }
  return g_previous_handler ? g_previous_handler(d, e) : 0;
}

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    g_previous_handler = XSetErrorHandler(error_handler);
  });
}

}  // namespace

std::expected<Display*, std::string> open_display() {
  init_once();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    const char* name = std::getenv("DISPLAY");
    return std::unexpected("cannot open the X display " + std::string(name && *name ? name : "(DISPLAY is unset)"));
  }
  std::lock_guard l(g_displays_mutex);
  g_displays.insert(d);
  return d;
}

void close_display(Display* d) {
  if (!d) return;
  XCloseDisplay(d);
  std::lock_guard l(g_displays_mutex);
  g_displays.erase(d);
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

std::string atom_name(Display* d, Atom a) {
  if (a == None) return {};
  char* n = XGetAtomName(d, a);
  if (!n) return {};
  std::string s(n);
  XFree(n);
  return s;
}

std::optional<std::vector<unsigned long>> get_cardinals(Display* d, Window w, Atom prop, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1 << 16, False, type, &actual, &format, &n, &after, &data) != Success)
    return std::nullopt;
  if (actual != type || format != 32 || !data) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Format 32 items come back as longs.
  auto* items = reinterpret_cast<unsigned long*>(data);
  std::vector<unsigned long> out(items, items + n);
  XFree(data);
  return out;
}

std::optional<unsigned long> get_cardinal(Display* d, Window w, const char* prop) {
  auto v = get_cardinals(d, w, atom(d, prop), XA_CARDINAL);
  if (!v || v->empty()) return std::nullopt;
  return v->front();
}

std::optional<Window> get_window_prop(Display* d, Window w, const char* prop) {
  auto v = get_cardinals(d, w, atom(d, prop), XA_WINDOW);
  if (!v || v->empty()) return std::nullopt;
  return static_cast<Window>(v->front());
}

std::vector<Window> get_windows_prop(Display* d, Window w, const char* prop) {
  auto v = get_cardinals(d, w, atom(d, prop), XA_WINDOW);
  if (!v) return {};
  return {v->begin(), v->end()};
}

std::vector<Atom> get_atoms_prop(Display* d, Window w, const char* prop) {
  auto v = get_cardinals(d, w, atom(d, prop), XA_ATOM);
  if (!v) return {};
  return {v->begin(), v->end()};
}

std::optional<std::string> get_utf8_prop(Display* d, Window w, const char* prop) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, atom(d, prop), 0, 1 << 16, False, atom(d, "UTF8_STRING"), &actual, &format, &n,
                         &after, &data) != Success)
    return std::nullopt;
  std::optional<std::string> out;
  if (data && format == 8 && actual != None) out = std::string(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return out;
}

std::optional<std::pair<std::string, std::string>> get_wm_class(Display* d, Window w) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return std::nullopt;
  std::pair<std::string, std::string> out{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

std::optional<std::string> window_title(Display* d, Window w) {
  if (auto t = get_utf8_prop(d, w, "_NET_WM_NAME")) return t;
  XTextProperty tp{};
  if (!XGetWMName(d, w, &tp) || !tp.value) return std::nullopt;
  std::optional<std::string> out;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(d, &tp, &list, &count) >= Success && count > 0 && list) out = std::string(list[0]);
  if (list) XFreeStringList(list);
  XFree(tp.value);
  return out;
}

double point_scale() {
  const char* s = std::getenv("GDK_SCALE");
  if (!s || !*s) return 1.0;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (*end || v < 1 || v > 16) return 1.0;
  return static_cast<double>(v);
}

std::optional<std::string> exe_name(int pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  auto name = target.filename().string();
  // A replaced binary reads "name (deleted)".
  if (auto pos = name.rfind(" (deleted)"); pos != std::string::npos && pos + 10 == name.size()) name.resize(pos);
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> comm_name(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
  std::string s;
  if (!f || !std::getline(f, s) || s.empty()) return std::nullopt;
  return s;
}

bool process_exists(int pid) {
  if (pid <= 0) return false;
  std::error_code ec;
  return std::filesystem::exists("/proc/" + std::to_string(pid), ec);
}

}  // namespace mivo::platform::linux_backend::x11
