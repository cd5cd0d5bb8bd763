#pragma once
// platform::Shell: the web-view shell the application runs in. It owns the main
// loop, the labelled windows with their web views, the local pages served from the
// asset table, the page-command channel, events to pages, the status item and its
// menu, global shortcuts, the opener and the application's folders.
//
// Every method may be called from any thread unless it says otherwise; window
// operations are carried out on the main thread. Failures come back as text.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace mivo::platform {

using Status = std::expected<void, std::string>;

// The scheme and host under which the local pages are served.
inline constexpr const char* kLocalScheme = "mivo-app";
inline constexpr const char* kLocalHost = "localhost";
// "mivo-app://localhost/<path>"
std::string local_page_url(std::string_view path);
// True for URLs of the local origin.
bool is_local_page_url(std::string_view url);

// What a page load reports to the window's page-load callback.
enum class PageLoadEvent { Started, Finished };

// What a navigation, new-window or download callback decides.
enum class NavigationDecision { Allow, Deny };

// A popup a new-window callback admits: the requested page opens in a new window
// with this label and title.
struct PopupWindow {
  std::string label;
  std::string title;
};

struct WindowCallbacks {
  // Main thread. A navigation of the top frame to url (before it starts).
  std::function<NavigationDecision(const std::string& url)> on_navigation;
  // Main thread. A page asked for a new window (window.open, target=_blank):
  // answers its window, or none to deny it.
  std::function<std::optional<PopupWindow>(const std::string& url)> on_new_window;
  // Main thread. A download the page started; answers the destination file, or
  // none to cancel.
  std::function<std::optional<std::filesystem::path>(const std::string& url, const std::string& suggested_name)>
      on_download;
  // Main thread. The download ended (ok) or failed.
  std::function<void(const std::filesystem::path& dest, bool ok)> on_download_finished;
  std::function<void(const std::string& title)> on_title_changed;
  std::function<void(PageLoadEvent event, const std::string& url)> on_page_load;
  // Main thread. The page at page_url (the view's own URL) asked for the
  // microphone, the camera or the names of the capture devices: answers whether
  // to allow it. Without this callback every such request is denied.
  std::function<bool(const std::string& page_url)> on_media_request;
};

struct WindowOptions {
  std::string label;
  std::string url;  // a local page path ("index.html") or an absolute URL
  std::string title;
  double width = 800, height = 600;  // inner size, logical points
  std::optional<double> min_width, min_height;
  std::optional<double> x, y;  // logical points; centred when absent
  bool resizable = true;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool focused = true;  // take the focus when first shown
  bool focusable = true;
  bool all_workspaces = false;
  bool shadow = true;
  // The application's own windows (cards, settings, guide, bar) share one page
  // process instead of one each; the web app's window keeps its own.
  bool share_local_process = false;
  // Media and audio contexts may start without a user gesture.
  bool autoplay = false;
  std::vector<std::string> init_scripts;  // at document start, top frame only
  WindowCallbacks callbacks;
};

struct PhysicalPosition {
  int32_t x = 0, y = 0;
};
struct PhysicalSize {
  uint32_t width = 0, height = 0;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale_factor = 1.0;
};

enum class WindowEventKind { CloseRequested, Focused, Resized, Moved, Destroyed };
struct WindowEvent {
  std::string label;
  WindowEventKind kind{};
  bool focused = false;        // Focused
  PhysicalPosition position;   // Moved
  PhysicalSize size;           // Resized
};

// Where a page command came from. The shell fills it from the web view itself,
// never from anything the page sent.
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  std::string page_url;  // the web view's current URL
  bool local = false;    // page_url is on the local origin
};

struct CommandCall {
  CallOrigin origin;
  std::string command;
  Json args;  // an object; {} when the page passed none
};

// An answer keeps its members in the order the command wrote them, all the way to
// the page (Json answers convert implicitly and arrive in ascending key order).
using CommandResult = std::expected<OrderedJson, std::string>;
// Answers one call, once, from any thread.
using Responder = std::function<void(CommandResult)>;

// Runs before any command or event operation reaches the application: answers
// nothing to admit the call, or the refusal text the page's call fails with.
using AccessCheck = std::function<Status(const CallOrigin&, const std::string& command)>;
// The page-side event operations go through the access check under these names.
inline constexpr const char* kEventListen = "plugin:event|listen";
inline constexpr const char* kEventUnlisten = "plugin:event|unlisten";
inline constexpr const char* kEventEmit = "plugin:event|emit";
inline constexpr const char* kEventEmitTo = "plugin:event|emit_to";

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};
// Answers one request to the local origin. path is the request URL's path as
// written (leading "/", percent escapes kept, no query). Called on the main thread.
using SchemeHandler = std::function<SchemeResponse(const std::string& path)>;

// The status item's menu as a model that tests read and the backend renders.
struct MenuItem {
  enum class Kind { Normal, Check, Separator, Submenu };
  Kind kind = Kind::Normal;
  std::string id;
  std::string label;  // a hotkey's display text follows a tab
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> children;  // Submenu
};
struct TrayModel {
  std::string id;
  // The item's picture as local page asset paths (PNG): a template glyph that the
  // status area tints, and the same in colour for status areas that show
  // pictures as they are.
  std::string icon;
  std::string color_icon;
  std::string title;
  std::string tooltip;
  std::vector<MenuItem> menu;
};

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(const std::string& accelerator, ShortcutState)>;

enum class ActivationPolicy { Regular, Accessory };

// The shell event that carries links of the program's scheme "mivo" to the
// application's listeners; payload: the JSON list of the link texts.
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";
// The arguments after the program path that are links of the scheme: their
// lower-case form is at least 5 bytes long and begins with "mivo:".
std::vector<std::string> scheme_links(const std::vector<std::string>& args);

// The application's side of a shell event.
using EventListener = std::function<void(const Json& payload)>;
// A later launch of the program: its arguments (program path first) and its
// working folder.
using LaunchHandler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // ---- main loop
  // Queues f on the main thread. Fails only when the loop has ended.
  virtual Status run_on_main(std::function<void()> f) = 0;
  // Queues f on the main thread once delay has passed: a timer of the main loop,
  // so no thread sleeps for it. A newer event supersedes an older timer through a
  // generation the caller checks in f. Fails only when the loop has ended.
  virtual Status run_on_main_after(std::chrono::milliseconds delay, std::function<void()> f) = 0;
  virtual bool on_main_thread() const = 0;
  // Runs the main loop on the calling thread until quit(); answers the exit code.
  virtual int run() = 0;
  virtual void quit(int exit_code) = 0;

  // ---- windows (labels are unique)
  virtual Status create_window(WindowOptions options) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status set_focusable(const std::string& label, bool focusable) = 0;
  virtual Status set_always_on_top(const std::string& label, bool on_top) = 0;
  virtual Status set_title(const std::string& label, const std::string& title) = 0;
  virtual Status set_position(const std::string& label, PhysicalPosition p) = 0;
  virtual Status set_size(const std::string& label, double width, double height) = 0;  // logical inner size
  virtual std::expected<bool, std::string> is_visible(const std::string& label) const = 0;
  virtual std::expected<bool, std::string> is_focused(const std::string& label) const = 0;
  virtual std::expected<PhysicalPosition, std::string> outer_position(const std::string& label) const = 0;
  virtual std::expected<PhysicalSize, std::string> outer_size(const std::string& label) const = 0;
  virtual std::expected<double, std::string> scale_factor(const std::string& label) const = 0;
  virtual std::expected<std::optional<Monitor>, std::string> current_monitor(const std::string& label) const = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::expected<std::string, std::string> url(const std::string& label) const = 0;
  virtual Status navigate(const std::string& label, const std::string& url) = 0;
  // Closes and forgets a window for good (a half-built one, say); windows the
  // user closes are hidden instead.
  virtual Status destroy(const std::string& label) {
    return std::unexpected("destroying windows is not supported here: " + label);
  }
  // Lets the user move the window with the mouse button that is down now.
  virtual Status start_drag(const std::string& label) {
    return std::unexpected("window drags are not supported here: " + label);
  }
  // Evaluates script in the window's page; no result comes back.
  virtual Status evaluate_script(const std::string& label, const std::string& script) = 0;
  // Sends an event to the listeners of one window, or of every window.
  virtual Status emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
  virtual Status emit_all(const std::string& event, const Json& payload) = 0;

  // ---- handlers, installed before run()
  virtual void set_command_handler(std::function<void(CommandCall, Responder)> handler) = 0;
  virtual void set_access_check(AccessCheck check) = 0;
  virtual void set_window_event_handler(std::function<void(const WindowEvent&)> handler) = 0;
  virtual void set_scheme_handler(SchemeHandler handler) = 0;
  // The session asked the program to end (SIGTERM, SIGINT): the handler runs on
  // the main thread with the signal's name; without one the loop ends with 0.
  virtual void set_end_request_handler(std::function<void(const std::string& signal)> handler) = 0;

  // ---- later launches and the application's listeners of shell events
  // Listens for a shell event; the listener runs on the main thread.
  virtual void listen(const std::string& event, EventListener listener) = 0;
  virtual void set_launch_handler(LaunchHandler handler) = 0;
  // A later launch handed its arguments over (the single-instance hand-over): on
  // the main thread the launch handler gets them, then the listeners of
  // kDeepLinkEvent get the launch's scheme links, when it carries any.
  virtual Status hand_over_launch(std::vector<std::string> args, std::string cwd) = 0;

  // ---- status item
  virtual Status set_tray(const TrayModel& model) = 0;
  virtual std::optional<TrayModel> tray() const = 0;
  virtual void set_menu_handler(std::function<void(const std::string& id)> handler) = 0;
  // A status notice for status areas that show no title beside the item: a
  // desktop notification that replaces the previous one; the empty text withdraws
  // it. Nothing where the item's title is shown.
  virtual Status notify_status(const std::string& text) = 0;
  // Test builds of a real backend: activates the shown menu's enabled entry with
  // this id through the toolkit, as a click on it does.
  virtual Status activate_menu_item(const std::string& id) {
    return std::unexpected("menu activation is not supported here: " + id);
  }

  // ---- global shortcuts (accelerator texts such as "Control+Alt+V")
  virtual Status register_shortcut(const std::string& accelerator) = 0;
  virtual Status unregister_shortcut(const std::string& accelerator) = 0;
  virtual void unregister_all_shortcuts() = 0;
  virtual bool is_shortcut_registered(const std::string& accelerator) const = 0;
  virtual void set_shortcut_handler(ShortcutHandler handler) = 0;

  // ---- the rest of the desktop session
  virtual Status open_url(const std::string& url) = 0;      // the default browser or handler
  virtual Status open_path(const std::filesystem::path& path) = 0;
  virtual Status set_activation_policy(ActivationPolicy policy) = 0;
  // Folders for the application's settings and log, given its identifier.
  virtual std::filesystem::path settings_folder(const std::string& identifier) const = 0;
  virtual std::filesystem::path log_folder(const std::string& identifier) const = 0;
  virtual std::filesystem::path downloads_folder() const = 0;
  virtual std::filesystem::path home_folder() const = 0;
  // The running program's file, as a command line starts it.
  virtual std::filesystem::path executable_path() const = 0;
  // "macos", "linux", ...; "x86_64", "aarch64", ...
  virtual std::string os_name() const = 0;
  virtual std::string arch_name() const = 0;
};

// The main-thread call with reply: runs f on the main thread and waits for its
// value until the time-out on the monotonic clock. A failed hand-off answers the
// shell's text; a time-out answers timeout_text. A late reply is dropped.
template <class T>
std::expected<T, std::string> run_on_main_wait(Shell& shell, std::function<T()> f,
                                               std::chrono::milliseconds timeout,
                                               const std::string& timeout_text);

}  // namespace mivo::platform

#include "platform/shell_wait.h"
