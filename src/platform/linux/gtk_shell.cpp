/*
 * Runs the application's windows, web views, status item and page command channel on one GTK main
 * loop. Window work asked for by other threads becomes main-loop tasks, and calls that need an
 * answer wait for it with a time limit. A page's message passes a key check and the access check,
 * then most commands run on a worker pool and their answers return through the main loop. Handlers
 * are copied under a lock and called after it is released, so they may call the shell again.
 */
#include "platform/linux/gtk_shell.h"
#include "platform/program_files.h"

// Before the X11 headers, whose macros (NoValue, ...) clash with its names.
#include "platform/x11_rules.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <pthread.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>
// Xlib names a type Status; ours is the shell's.
#undef Status

#ifdef MIVO_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator-enum-types.h>
#include <libayatana-appindicator/app-indicator.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "page_api_js.h"
#include "platform/linux/desktop_notices.h"
#include "platform/thread.h"
#include "platform/url.h"
#ifdef MIVO_TEST_BUILD
#include "platform/linux/test_probe.h"
#endif

namespace mivo::platform::linux_backend {
namespace {

// Holds a window at one size: the user cannot resize it and GTK does not grow it.
void fix_window_size(GtkWindow* window, int width, int height) {
  // Equal minimum and maximum leave no room to resize: 300 by 200 gives both limits 300 and 200.
  // The hints replace those set before, so set_size() calls this again to move a fixed window to a
  // new size.
  GdkGeometry g{};
  g.min_width = g.max_width = width;
  g.min_height = g.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &g, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// Name of the script message handler. create_on_main() registers it on the content manager and
// uses it again as the detail of the signal it connects, so both uses have to agree.
constexpr const char* kChannel = "mivo";
// How long on_main() lets another thread wait for the main loop before kMainTimeout is the error.
constexpr auto kMainWait = std::chrono::seconds(10);
constexpr const char* kMainTimeout = "the main thread did not answer in time";
// Four page commands can run at once; a fifth stays in the pool's queue until one of them returns.
constexpr size_t kWorkers = 4;
// Messages that failed the key check stay unanswered; a page that keeps sending
// them cannot make the shell hold more than this many per document.
constexpr size_t kHeldRepliesMax = 256;

Status no_window(const std::string& label) { return std::unexpected("window not found: " + label); }

// Makes the key that page messages must carry: 16 bytes written as 32 hexadecimal digits, so it
// can stand between a script's quotes without escaping.
std::string random_key() {
  // 128 bits from the kernel; GLib's generator only when /dev/urandom is unreadable.
  unsigned char bytes[16];
  bool ok = false;
  if (FILE* f = std::fopen("/dev/urandom", "rb")) {
    // A short read counts as a failure, and the loop below then overwrites the whole buffer.
    ok = std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
    std::fclose(f);
  }
  if (!ok)
    for (auto& b : bytes) b = static_cast<unsigned char>(g_random_int_range(0, 256));
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // High half first, then the low half: 0x3f becomes "3f" and 0x05 becomes "05", so each byte
    // gives two digits.
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

// on_main() needs a value to return, so calls without a result use std::monostate. This turns such
// a result back into a Status and keeps the error text.
Status to_status(const std::expected<std::monostate, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// Collects the differences of all characters instead of stopping at the first one, so the time
// taken does not tell how much of the key matched. Just a different length ends it early.
bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Event names as pages and the application use them: letters, digits, "-", "/", ":", "_".
bool valid_event_name(const std::string& name) {
  // Refused here because the loop below would let an empty name through. "voice/state:1" passes,
  // while a space, a quote or a dot fails.
  if (name.empty()) return false;
  for (char c : name)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}


// Gives back a reply reference from the main loop. The last owner of a PendingReply may be a
// worker thread, while WebKit's objects belong to the main thread; adding an idle source is
// allowed from any thread.
void unref_reply_later(WebKitScriptMessageReply* reply) {
  g_idle_add(
      [](gpointer p) -> gboolean {
        webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(p));
        return G_SOURCE_REMOVE;
      },
      reply);
}

// "Control+Alt+V" -> "<Control><Alt>V" for the menu's accelerator display.
std::string gtk_accelerator_text(const std::string& display) {
  // Splits at each "+" that follows some text, so a "+" that is itself the key survives: "Ctrl++"
  // gives the parts "Ctrl" and "+", and the result "<Control>+". The last part is the key, the
  // ones before it are modifiers.
  std::string out, part;
  std::vector<std::string> parts;
  for (char c : display) {
    if (c == '+' && !part.empty()) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  if (parts.empty()) return {};
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = parts[i];
    // The names for a command key all mean Control here: "CmdOrCtrl+Option+V" becomes
    // "<Control><Alt>V". Other modifier names go through unchanged.
    if (m == "CommandOrControl" || m == "CmdOrCtrl" || m == "Command" || m == "Cmd" || m == "Ctrl") m = "Control";
    if (m == "Option") m = "Alt";
    out += "<" + m + ">";
  }
  return out + parts.back();
}

// A fixed pool for page commands, so a command may block without holding up the
// windows or other commands.
class WorkerPool {
 public:
  // The pool does not run with fewer threads than asked for: a failed start ends the process.
  explicit WorkerPool(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      auto t = spawn_thread("mivo-worker", [this] { loop(); });
      if (!t) {
        std::fprintf(stderr, "[mivo-desktop] failed to spawn thread: %s\n", t.error().c_str());
        std::abort();
      }
      threads_.push_back(std::move(*t));
    }
  }
  // Lets the queue run dry before it returns. loop() leaves when stopping_ is set and no job is
  // left, so jobs already queued still run, and a job that blocks holds up this destructor.
  ~WorkerPool() {
    {
      std::lock_guard l(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  // Queues a job for the next free thread and returns at once; jobs are taken in the order they
  // were posted.
  void post(std::function<void()> job) {
    {
      std::lock_guard l(mutex_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      // Declared inside the loop, so a finished job and all it captured are destroyed before the
      // thread waits for the next one.
      std::function<void()> job;
      {
        std::unique_lock l(mutex_);
        // The condition is checked under the lock, so a job posted before the wait begins is not
        // missed, and a spurious wake-up goes back to waiting.
        cv_.wait(l, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without the lock, so other threads can post and take jobs meanwhile.
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<NamedThread> threads_;
};

class GtkShell;

// State of one window, owned by windows_ and used on the main thread. Signal handlers get its raw
// address as their data, so a Win has to outlive its handlers; on_window_destroyed() and the
// shell's destructor are the two places that end it.
struct Win {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;  // owned by the view; ours only for signals
  WindowCallbacks callbacks;
  // Opened by a page through on_create() and not by create_window(). Such a window closes for real
  // on a delete event, and its ucm stays null because the content manager is the opener's.
  bool popup = false;
  bool resizable = true;
  bool focusable = true;
  bool shown_once = false;
  // Decides whether the window asks for the focus when it is mapped for the first time; once
  // shown_once is set, focusable alone decides.
  bool focus_when_first_shown = true;
  std::map<std::string, int> listened;  // event -> listen count of the current document
  std::deque<WebKitScriptMessageReply*> held;  // refused by the key check, never answered
  // False until the first configure event, which then reports both a size and a position whatever
  // their values are.
  bool have_geometry = false;
  PhysicalPosition last_position;
  PhysicalSize last_size;
  // The address of the navigation last allowed: a load started by the page
  // (location.replace, a link) still shows the old address when it starts.
  std::string navigating_to;
  // The web app keeps the toolkit's GPU compositing; our own pages draw in software.
  WebKitHardwareAccelerationPolicy web_rendering = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
};

namespace {

// The colon is part of the prefix, so a scheme whose name merely begins with kLocalScheme does not
// match.
bool is_local_page(const std::string& url) {
  return url.starts_with(std::string(kLocalScheme) + ":");
}

// Our own pages are small and mostly still: software drawing spares them the
// compositor's GL surfaces (a software GL stack's frame costs tens of
// milliseconds, about the whole budget of a ticking countdown).
void set_rendering_for(Win* w, const std::string& url) {
  // create_on_main() gives each window a settings object of its own, so the change stays with that
  // window. on_load_changed() leaves popups out for the same reason.
  WebKitSettings* s = webkit_web_view_get_settings(w->view);
  const auto want = is_local_page(url) ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : w->web_rendering;
  if (webkit_settings_get_hardware_acceleration_policy(s) != want) webkit_settings_set_hardware_acceleration_policy(s, want);
}

}  // namespace

// One answer to one page call, from any thread, once.
struct PendingReply {
  // Set to null on the main thread when the answer goes out, so the destructor finds a reference
  // here just for a call that got none.
  WebKitScriptMessageReply* reply = nullptr;
  // The context of the received message makes the answer's value: a context of
  // our own in this process stalls the web views.
  JSCContext* context = nullptr;
  // Taken with exchange() in answer(): the first answer wins, and later ones are ignored.
  std::atomic<bool> answered{false};
  // Runs on whichever thread lets go of the last reference, so both objects are released through
  // the main loop.
  ~PendingReply() {
    if (reply) unref_reply_later(reply);
    if (context) {
      g_idle_add(
          [](gpointer p) -> gboolean {
            g_object_unref(p);
            return G_SOURCE_REMOVE;
          },
          context);
    }
  }
};

// Calls that touch GTK go through on_main() or run_on_main(). State that other threads may read
// has a mutex for each group: the window labels, the handlers and the tray model. Fields marked as
// main thread only have none and must stay on that thread.
class GtkShell final : public Shell {
 public:
  GtkShell(std::unique_ptr<GlobalShortcuts> shortcuts);
  ~GtkShell() override;

  Status run_on_main(std::function<void()> f) override;
  Status run_on_main_after(std::chrono::milliseconds delay, std::function<void()> f) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_id_; }
  int run() override;
  void quit(int exit_code) override;

  Status create_window(WindowOptions options) override;
  // Answers from the label set and not from windows_, so another thread need not wait for the main
  // loop. The window may still go away right after the answer.
  bool has_window(const std::string& label) const override {
    std::lock_guard l(labels_mutex_);
    return labels_.count(label) > 0;
  }
  std::vector<std::string> window_labels() const override {
    std::lock_guard l(labels_mutex_);
    return {labels_.begin(), labels_.end()};
  }
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status set_focusable(const std::string& label, bool focusable) override;
  Status start_drag(const std::string& label) override;
  Status set_always_on_top(const std::string& label, bool on_top) override;
  Status set_title(const std::string& label, const std::string& title) override;
  Status set_position(const std::string& label, PhysicalPosition p) override;
  Status set_size(const std::string& label, double width, double height) override;
  std::expected<bool, std::string> is_visible(const std::string& label) const override;
  std::expected<bool, std::string> is_minimized(const std::string& label) const override;
  std::expected<bool, std::string> is_focused(const std::string& label) const override;
  std::expected<PhysicalPosition, std::string> outer_position(const std::string& label) const override;
  std::expected<PhysicalSize, std::string> outer_size(const std::string& label) const override;
  std::expected<double, std::string> scale_factor(const std::string& label) const override;
  std::expected<std::optional<Monitor>, std::string> current_monitor(const std::string& label) const override;
  std::vector<Monitor> monitors() const override;
  std::expected<std::string, std::string> url(const std::string& label) const override;
  Status navigate(const std::string& label, const std::string& url) override;
  Status evaluate_script(const std::string& label, const std::string& script) override;
  Status emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  Status emit_all(const std::string& event, const Json& payload) override;

  // Replaces the former handler. A command already dispatched keeps the copy it took, so the old
  // handler may still be running after this returns.
  void set_command_handler(std::function<void(CommandCall, Responder)> handler) override {
    std::lock_guard l(handlers_mutex_);
    command_handler_ = std::move(handler);
  }
  void set_access_check(AccessCheck check) override {
    std::lock_guard l(handlers_mutex_);
    access_check_ = std::move(check);
  }
  void set_window_event_handler(std::function<void(const WindowEvent&)> handler) override {
    std::lock_guard l(handlers_mutex_);
    window_event_handler_ = std::move(handler);
  }
  // Serves the local pages and also the tray picture, which tray_icon_file() fetches through it.
  // Set it before the first set_tray(), since the picture is looked for when the status item is
  // made.
  void set_scheme_handler(SchemeHandler handler) override {
    std::lock_guard l(handlers_mutex_);
    scheme_handler_ = std::move(handler);
  }
  void set_end_request_handler(std::function<void(const std::string& signal)> handler) override {
    std::lock_guard l(handlers_mutex_);
    end_request_handler_ = std::move(handler);
  }
  // Listeners add up instead of replacing each other. The multimap keeps one entry per call, and
  // entries of the same event stay in the order they were added.
  void listen(const std::string& event, EventListener listener) override {
    std::lock_guard l(handlers_mutex_);
    listeners_.emplace(event, std::move(listener));
  }
  void set_launch_handler(LaunchHandler handler) override {
    std::lock_guard l(handlers_mutex_);
    launch_handler_ = std::move(handler);
  }
  Status hand_over_launch(std::vector<std::string> args, std::string cwd) override;

  Status set_tray(const TrayModel& model) override;
  Status notify_status(const std::string& text) override;
  // Gives the model last set, whether or not an item is shown for it.
  std::optional<TrayModel> tray() const override {
    std::lock_guard l(tray_mutex_);
    return tray_model_;
  }
#ifdef MIVO_TEST_BUILD
  Status activate_menu_item(const std::string& id) override;
#endif
  void set_menu_handler(std::function<void(const std::string& id)> handler) override {
    std::lock_guard l(handlers_mutex_);
    menu_handler_ = std::move(handler);
  }

  Status register_shortcut(const std::string& a) override { return shortcuts_->register_shortcut(a); }
  Status unregister_shortcut(const std::string& a) override { return shortcuts_->unregister_shortcut(a); }
  void unregister_all_shortcuts() override { shortcuts_->unregister_all(); }
  bool is_shortcut_registered(const std::string& a) const override { return shortcuts_->is_registered(a); }
  void set_shortcut_handler(ShortcutHandler handler) override { shortcuts_->set_handler(std::move(handler)); }

  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status set_activation_policy(ActivationPolicy policy) override {
    // No Dock here: the policy is only kept.
    policy_ = policy;
    return {};
  }
  std::filesystem::path settings_folder(const std::string& identifier) const override {
    return std::filesystem::path(g_get_user_config_dir()) / identifier;
  }
  std::filesystem::path log_folder(const std::string& identifier) const override;
  std::filesystem::path downloads_folder() const override;
  std::filesystem::path home_folder() const override { return g_get_home_dir(); }
  // The kernel's link names the running binary; when it cannot be read, kLauncherFile is the
  // answer.
  std::filesystem::path executable_path() const override {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(kLauncherFile) : launch_path_of(exe);
  }
  std::string os_name() const override { return "linux"; }
  std::string arch_name() const override;

  // ---- signal entry points (main thread)
  void on_script_message(Win* w, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_scheme_request(WebKitURISchemeRequest* request);
  void on_load_changed(Win* w, WebKitLoadEvent event);
  gboolean on_decide_policy(Win* w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  GtkWidget* on_create(Win* opener, WebKitNavigationAction* action);
  void on_download_started(WebKitDownload* download);
  void on_window_destroyed(Win* w);
  void send_window_event(const WindowEvent& e);
  void on_configure(Win* w, int width, int height);
  void on_menu_item(const std::string& id);
  void on_end_request(const char* signal);

 private:
  template <class T>
  std::expected<T, std::string> on_main(std::function<std::expected<T, std::string>()> f) const;
  Status with_window(const std::string& label, std::function<Status(Win&)> f);
  template <class T>
  std::expected<T, std::string> read_window(const std::string& label, std::function<T(Win&)> f) const;
  Win* find(const std::string& label) const;
  Status create_on_main(WindowOptions options);
  Win* build_window(const std::string& label, WebKitWebView* view, bool popup);
  void connect_view(Win* w);
  void deliver(Win& w, const std::string& event, const Json& payload);
  CommandResult event_operation(Win& w, const std::string& command, const Json& args);
  void answer(const std::shared_ptr<PendingReply>& p, CommandResult r);
  void render_tray();
  std::optional<std::filesystem::path> tray_icon_file(const TrayModel& model);
  double scale_of(const Win& w) const;

  // Taken when the shell is constructed, so the constructor has to run on the thread that later
  // calls run().
  std::thread::id main_id_;
  // One key for the whole run and for all windows. on_script_message() hands it out in reply to an
  // "arm" request and compares later messages with it.
  std::string key_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  GMainLoop* loop_ = nullptr;
  // Set when the loop returns and again by the destructor; from then on run_on_main() refuses work
  // that no loop would run.
  std::atomic<bool> ended_{false};
  // Remembers a quit() that came before run(), which then returns without entering the loop.
  std::atomic<bool> quit_requested_{false};
  std::atomic<int> exit_code_{0};
  WebKitWebContext* context_ = nullptr;
  // The first view of the windows that share one page process; cleared when it goes.
  WebKitWebView* local_process_view_ = nullptr;  // main thread only
  std::atomic<ActivationPolicy> policy_{ActivationPolicy::Regular};

  std::map<std::string, std::unique_ptr<Win>> windows_;  // main thread only
  mutable std::mutex labels_mutex_;
  // The keys of windows_ once more, kept under a lock so that other threads can read them. Both
  // change together on the main thread.
  std::set<std::string> labels_;

  mutable std::mutex handlers_mutex_;
  std::function<void(CommandCall, Responder)> command_handler_;
  AccessCheck access_check_;
  std::function<void(const WindowEvent&)> window_event_handler_;
  SchemeHandler scheme_handler_;
  std::function<void(const std::string&)> menu_handler_;
  std::function<void(const std::string&)> end_request_handler_;
  std::multimap<std::string, EventListener> listeners_;
  LaunchHandler launch_handler_;

  mutable std::mutex tray_mutex_;
  std::optional<TrayModel> tray_model_;
#ifdef MIVO_HAVE_APPINDICATOR
  AppIndicator* indicator_ = nullptr;  // main thread only
#endif
  // Main thread only: whether a StatusNotifier host shows the item, the item's
  // picture file, and the notices for status areas without a title.
  bool status_notifier_host_ = false;
  std::string tray_icon_path_;
  DesktopNotices notices_;

  // Ended first in the destructor, so a running command still finds the rest of the shell in
  // place.
  std::unique_ptr<WorkerPool> workers_;
};

// ---------------------------------------------------------------- set-up

GtkShell::GtkShell(std::unique_ptr<GlobalShortcuts> shortcuts)
    : main_id_(std::this_thread::get_id()), key_(random_key()), shortcuts_(std::move(shortcuts)) {
  // A null context means the default one, which GTK and the tasks of run_on_main() use too.
  loop_ = g_main_loop_new(nullptr, FALSE);
  context_ = webkit_web_context_get_default();
  // Registered before any view exists, since a view's very first load may already use the scheme.
  webkit_web_context_register_uri_scheme(
      context_, kLocalScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkShell*>(self)->on_scheme_request(request); },
      this, nullptr);
  // The engine then treats the local scheme like https, for instance when it looks for mixed
  // content.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_),
                                                        kLocalScheme);
  // Connected on the web context, so one handler covers the downloads of all its views, popups
  // included.
  g_signal_connect(context_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
                     static_cast<GtkShell*>(self)->on_download_started(d);
                   }),
                   this);
#ifdef MIVO_TEST_BUILD
  // Test builds reach the fake service through a local proxy and trust the
  // certificate made for the test hosts.
  if (const char* proxy = std::getenv("MIVO_TEST_PROXY"); proxy && *proxy) {
    WebKitNetworkProxySettings* ps = webkit_network_proxy_settings_new(proxy, nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context_),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, ps);
    webkit_network_proxy_settings_free(ps);
  }
  const char* cert = std::getenv("MIVO_TEST_CERT");
  const char* hosts = std::getenv("MIVO_TEST_CERT_HOSTS");
  if (cert && *cert && hosts && *hosts) {
    GError* err = nullptr;
    GTlsCertificate* c = g_tls_certificate_new_from_file(cert, &err);
    if (c) {
      // Blanks are stripped and empty entries skipped: "a, b," admits the hosts "a" and "b".
      gchar** list = g_strsplit(hosts, ",", -1);
      for (gchar** h = list; *h; ++h) {
        g_strstrip(*h);
        if (**h) webkit_web_context_allow_tls_certificate_for_host(context_, c, *h);
      }
      g_strfreev(list);
      g_object_unref(c);
    } else {
      std::fprintf(stderr, "[mivo-desktop] shell: test certificate not loaded: %s\n", err->message);
      g_error_free(err);
    }
  }
#endif
  workers_ = std::make_unique<WorkerPool>(kWorkers);
  // The session's end requests arrive through the main loop, so what they do
  // runs as any other main-thread work.
  for (auto [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    // Carries the signal's name to the callback. Each source owns one and deletes it through its
    // destroy notify.
    struct Request {
      GtkShell* shell;
      const char* name;
    };
    // GLib's own signal handler merely wakes the loop, and this callback runs as an ordinary
    // source. It may therefore lock mutexes and call handlers, which a raw signal handler must not
    // do.
    g_unix_signal_add_full(
        G_PRIORITY_DEFAULT, number,
        [](gpointer p) -> gboolean {
          auto* r = static_cast<Request*>(p);
          r->shell->on_end_request(r->name);
          // Keeps the source, so a second request of the same kind is heard too.
          return G_SOURCE_CONTINUE;
        },
        new Request{this, name}, [](gpointer p) { delete static_cast<Request*>(p); });
  }
}

GtkShell::~GtkShell() {
  // The order matters. With ended_ set, run_on_main() refuses tasks that no loop would run; then
  // the workers are joined, so no command is still running when the windows below are taken down.
  ended_ = true;
  workers_.reset();
  // Windows are torn down here, so their destroy handlers must not call back.
  if (local_process_view_)
    g_object_remove_weak_pointer(G_OBJECT(local_process_view_), reinterpret_cast<gpointer*>(&local_process_view_));
  // Taken out of the member first, so find() sees no windows while they are being destroyed.
  auto windows = std::move(windows_);
  for (auto& [_, w] : windows) {
    // Matches the handlers by their data pointer, which is the Win for the window, view and
    // channel signals alike. A popup has no ucm of its own, hence the check below.
    g_signal_handlers_disconnect_by_data(w->window, w.get());
    if (w->view) g_signal_handlers_disconnect_by_data(w->view, w.get());
    if (w->ucm) g_signal_handlers_disconnect_by_data(w->ucm, w.get());
    for (auto* r : w->held) webkit_script_message_reply_unref(r);
    gtk_widget_destroy(w->window);
  }
#ifdef MIVO_HAVE_APPINDICATOR
  if (indicator_) g_object_unref(indicator_);
#endif
  if (loop_) g_main_loop_unref(loop_);
}

// ---------------------------------------------------------------- main loop

Status GtkShell::run_on_main(std::function<void()> f) {
  // The task runs in a later turn of the loop, even when the caller is on the main thread already.
  // The return value says that the task was queued, not that it ran.
  if (ended_) return std::unexpected(std::string("the event loop has ended"));
  // On the heap because it outlives this call. The source's destroy notify deletes it, which also
  // covers a source that is removed without having run.
  auto* task = new std::function<void()>(std::move(f));
  // Default priority instead of the lower one that idle sources normally have, so redraws and
  // other idle work do not hold tasks back.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  return {};
}

Status GtkShell::run_on_main_after(std::chrono::milliseconds delay, std::function<void()> f) {
  if (ended_) return std::unexpected(std::string("the event loop has ended"));
  auto* task = new std::function<void()>(std::move(f));
  // A negative delay becomes 0. The callback removes its source, so f runs once.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<int64_t>(delay.count(), 0)),
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  return {};
}

int GtkShell::run() {
  // quit_requested_ is looked at first because g_main_loop_quit() has no effect on a loop that has
  // not started yet.
  if (!quit_requested_) g_main_loop_run(loop_);
  ended_ = true;
  return exit_code_;
}

void GtkShell::quit(int exit_code) {
  // The code is stored before the loop is told to stop, since run() reads it as soon as the loop
  // returns.
  exit_code_ = exit_code;
  quit_requested_ = true;
  g_main_loop_quit(loop_);
}

// The handler decides what the request leads to, and may put the end off. With no handler set the
// loop quits with code 0.
void GtkShell::on_end_request(const char* signal) {
  std::function<void(const std::string&)> h;
  {
    std::lock_guard l(handlers_mutex_);
    h = end_request_handler_;
  }
  if (h)
    h(signal);
  else
    quit(0);
}

Status GtkShell::hand_over_launch(std::vector<std::string> args, std::string cwd) {
  // Returns as soon as the task is queued. The arguments are moved into it, so nothing refers to
  // the caller's strings any more.
  return run_on_main([this, args = std::move(args), cwd = std::move(cwd)] {
    LaunchHandler launch;
    std::vector<EventListener> link_listeners;
    {
      std::lock_guard l(handlers_mutex_);
      launch = launch_handler_;
      // The handler and the listeners are copied under one lock and called without it; a listener
      // that itself calls listen() would otherwise block on the same mutex.
      auto [from, to] = listeners_.equal_range(kDeepLinkEvent);
      for (auto it = from; it != to; ++it) link_listeners.push_back(it->second);
    }
    // The launch handler gets the full arguments first, then each listener gets the links alone as
    // one JSON array. A launch without links does not reach the listeners.
    if (launch) launch(args, cwd);
    auto links = scheme_links(args);
    if (links.empty()) return;
    const Json payload(links);
    for (auto& l : link_listeners) l(payload);
  });
}

// Runs f on the main thread and gives back its result. On that thread f is called directly,
// because queueing it and waiting would block the very loop that has to run it. Other threads wait
// for up to kMainWait, and a wait that fails comes back as an error just like one from f.
template <class T>
std::expected<T, std::string> GtkShell::on_main(std::function<std::expected<T, std::string>()> f) const {
  if (on_main_thread()) return f();
  auto r = run_on_main_wait<std::expected<T, std::string>>(const_cast<GtkShell&>(*this), std::move(f), kMainWait,
                                                           kMainTimeout);
  if (!r) return std::unexpected(r.error());
  return std::move(*r);
}

// For the main thread, since windows_ has no lock. The pointer holds until the window is
// destroyed, so code that calls a handler has to look the window up again afterwards, as
// on_configure() does.
Win* GtkShell::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Shared path of the calls that change a window: it finds the window on the main thread, runs f on
// it and reports a missing label as an error. The label and f are held by value, so the task does
// not lean on a caller that has stopped waiting.
Status GtkShell::with_window(const std::string& label, std::function<Status(Win&)> f) {
  return to_status(on_main<std::monostate>([this, label, f = std::move(f)]() -> std::expected<std::monostate, std::string> {
           Win* w = find(label);
           if (!w) return std::unexpected(no_window(label).error());
           if (auto r = f(*w); !r) return std::unexpected(r.error());
           return std::monostate{};
         }));
}

// The reading counterpart of with_window(). f returns a plain value, so a missing window is the
// one error raised here; a failed wait adds its own.
template <class T>
std::expected<T, std::string> GtkShell::read_window(const std::string& label, std::function<T(Win&)> f) const {
  return on_main<T>([this, label, f = std::move(f)]() -> std::expected<T, std::string> {
    Win* w = find(label);
    if (!w) return std::unexpected("window not found: " + label);
    return f(*w);
  });
}

// ---------------------------------------------------------------- windows

Status GtkShell::create_window(WindowOptions options) {
  // The options are moved twice, into the task and on into create_on_main(), hence the mutable
  // lambda.
  return to_status(on_main<std::monostate>([this, options = std::move(options)]() mutable
                                 -> std::expected<std::monostate, std::string> {
           if (auto r = create_on_main(std::move(options)); !r) return std::unexpected(r.error());
           return std::monostate{};
         }));
}

// Makes the bare window for normal windows and popups alike. It is recorded and its label listed
// before the signals are connected, so a handler can find it by label. The label has to be free,
// which both callers check first.
Win* GtkShell::build_window(const std::string& label, WebKitWebView* view, bool popup) {
  auto w = std::make_unique<Win>();
  w->shell = this;
  w->label = label;
  w->popup = popup;
  w->view = view;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(view));
  // The map holds unique pointers, so this address stays good when windows_ changes.
  Win* raw = w.get();
  windows_.emplace(label, std::move(w));
  {
    std::lock_guard l(labels_mutex_);
    labels_.insert(label);
  }
  connect_view(raw);
  return raw;
}

// Builds a window in an order that matters: the channel and the scripts go onto the content
// manager before the view exists, signals and callbacks are in place before anything loads, and
// the load comes last so that its first events are already heard.
Status GtkShell::create_on_main(WindowOptions o) {
  if (find(o.label)) return std::unexpected("a window with the label `" + o.label + "` already exists");
  if (o.label.empty()) return std::unexpected(std::string("a window needs a label"));

  // With a content manager for each window, the message handler connected below knows the window
  // from its signal data.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kChannel, nullptr)) {
    g_object_unref(ucm);
    return std::unexpected(std::string("the page channel could not be registered"));
  }
  std::string api = kPageApiJs;
  // Scripts run at document start and in the top frame, so frames inside a page get no page API.
  // The API is added first, so that the init scripts find it in place.
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
  };
  add_script(api);
  for (auto& s : o.init_scripts) add_script(s);
#ifdef MIVO_TEST_BUILD
  add_test_probe(ucm, o.label);
#endif

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-media-stream", TRUE, "enable-developer-extras", FALSE, nullptr);
#ifdef MIVO_TEST_BUILD
  g_object_set(settings, "enable-mock-capture-devices", TRUE, nullptr);
  if (const char* c = std::getenv("MIVO_TEST_CONSOLE"); c && *c)
    g_object_set(settings, "enable-write-console-messages-to-stdout", TRUE, nullptr);
#endif
  // A view related to another shares its page process; each keeps its own
  // content manager, and with it its own channel.
  if (o.autoplay) g_object_set(settings, "media-playback-requires-user-gesture", FALSE, nullptr);
  // Without a gesture the engine's audio context would stay suspended.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay", o.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
  // Null when this window does not share a process or is the first one to do so; the view is then
  // made in the common web context. A related view takes its context from the view it is related
  // to, so that property is left out there.
  WebKitWebView* related = o.share_local_process ? local_process_view_ : nullptr;
  auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", ucm, "settings", settings,
                                                      "website-policies", policies, nullptr))
                       : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                      "user-content-manager", ucm, "settings", settings,
                                                      "website-policies", policies, nullptr));
  g_object_unref(policies);
  // The first sharing window lends its process to the later ones. The weak pointer turns
  // local_process_view_ back to null when that view goes, and the next sharing window then takes
  // its place.
  if (o.share_local_process && !local_process_view_) {
    local_process_view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&local_process_view_));
  }
  g_object_unref(settings);
  g_object_unref(ucm);  // the view keeps it

  Win* w = build_window(o.label, view, false);
  w->ucm = ucm;
  // Reads the toolkit's own policy before set_rendering_for() can change it. Read afterwards, a
  // window that began with a local page would keep software drawing for web pages too.
  w->web_rendering = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view));
  set_rendering_for(w, o.url);
  w->callbacks = std::move(o.callbacks);
  w->resizable = o.resizable;
  w->focusable = o.focusable;
  w->focus_when_first_shown = o.focused;
  // The signal's detail picks the channel, giving "script-message-with-reply-received::mivo". TRUE
  // tells WebKit that the reply is taken care of, possibly later.
  g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* win = static_cast<Win*>(data);
                     win->shell->on_script_message(win, value, reply);
                     return TRUE;
                   }),
                   w);

  GtkWindow* gw = GTK_WINDOW(w->window);
  gtk_window_set_title(gw, o.title.c_str());
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    // The visual has to be set before the window is realized, and nothing has shown it so far. On
    // a screen without an RGBA visual the window keeps its normal one.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, rgba);
    gtk_widget_set_app_paintable(w->window, TRUE);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_window_set_decorated(gw, o.decorations);
  if (!o.decorations) {
    // Floating tool windows: no task bar or pager entry, no window list focus.
    if (o.always_on_top) gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(gw, TRUE);
    gtk_window_set_skip_pager_hint(gw, TRUE);
  }
  gtk_window_set_keep_above(gw, o.always_on_top);
  gtk_window_set_accept_focus(gw, o.focusable);
  // Counts for the first mapping; show() and focus() set the hint anew afterwards.
  gtk_window_set_focus_on_map(gw, o.focusable && o.focused);
  if (o.all_workspaces) gtk_window_stick(gw);
  // Fractions are cut off: 320.8 becomes 320.
  int width = static_cast<int>(o.width), height = static_cast<int>(o.height);
  gtk_window_set_default_size(gw, width, height);
  // A fixed size is kept by the size hints: a window GTK itself holds
  // unresizable grows to what its web view would like, up to the screen.
  if (!o.resizable) fix_window_size(gw, width, height);
  if (o.min_width || o.min_height) {
    GdkGeometry g{};
    // A missing side counts as 1, which is no real limit: a minimum width of 400 alone gives 400
    // by 1.
    g.min_width = static_cast<int>(o.min_width.value_or(1));
    g.min_height = static_cast<int>(o.min_height.value_or(1));
    gtk_window_set_geometry_hints(gw, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  // Both coordinates are needed; with just one of them given the window is centred.
  if (o.x && o.y)
    gtk_window_move(gw, static_cast<int>(*o.x), static_cast<int>(*o.y));
  else
    gtk_window_set_position(gw, GTK_WIN_POS_CENTER);

  // The view is shown in any case, so that a later show() on the window alone brings up its
  // content too.
  gtk_widget_show(GTK_WIDGET(view));
  if (o.visible) {
    gtk_widget_show(w->window);
    w->shown_once = true;
    // The first show is over, so the hint now follows focusable, as it does after show().
    gtk_window_set_focus_on_map(gw, o.focusable);
  }
  // An address without "://" is the name of a local page and is completed by local_page_url();
  // others load as they stand.
  std::string target = o.url.find("://") == std::string::npos ? local_page_url(o.url) : o.url;
  webkit_web_view_load_uri(view, target.c_str());
  return {};
}

// Wires the signals that windows and popups have in common. The message channel is not among them,
// since it belongs to the content manager, which a popup shares with its opener.
void GtkShell::connect_view(Win* w) {
  g_signal_connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<Win*>(data);
                     if (win->popup) return FALSE;  // sign-in popups close for real
                     // The close is merely a request here. Returning TRUE below keeps GTK from
                     // destroying the window, and whoever handles the event decides what happens
                     // to it.
                     WindowEvent e;
                     e.label = win->label;
                     e.kind = WindowEventKind::CloseRequested;
                     win->shell->send_window_event(e);
                     return TRUE;
                   }),
                   w);
  g_signal_connect(w->window, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* win = static_cast<Win*>(data);
                     WindowEvent e;
                     e.label = win->label;
                     e.kind = WindowEventKind::Focused;
                     // Asked from the window, since the notification carries no value. One event
                     // kind serves both gaining and losing the focus.
                     e.focused = gtk_window_is_active(GTK_WINDOW(win->window));
                     win->shell->send_window_event(e);
                   }),
                   w);
  g_signal_connect(w->window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent* e, gpointer data) -> gboolean {
                     auto* win = static_cast<Win*>(data);
                     win->shell->on_configure(win, e->configure.width, e->configure.height);
                     // FALSE lets GTK go on and take in the new size itself.
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<Win*>(data);
                     win->shell->on_window_destroyed(win);
                   }),
                   w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
                     auto* win = static_cast<Win*>(data);
                     win->shell->on_load_changed(win, ev);
                   }),
                   w);
  g_signal_connect(w->view, "notify::title", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* win = static_cast<Win*>(data);
                     // Null until a page gives a title; the callback then gets an empty text.
                     const char* t = webkit_web_view_get_title(win->view);
                     std::string title = t ? t : "";
                     if (win->callbacks.on_title_changed) win->callbacks.on_title_changed(title);
                   }),
                   w);
  g_signal_connect(w->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                  gpointer data) -> gboolean {
                     auto* win = static_cast<Win*>(data);
                     return win->shell->on_decide_policy(win, d, t);
                   }),
                   w);
  g_signal_connect(w->view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* a, gpointer data) -> GtkWidget* {
                     auto* win = static_cast<Win*>(data);
                     return win->shell->on_create(win, a);
                   }),
                   w);
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* win = static_cast<Win*>(data);
                     // A page can close a window that was opened as a popup; for other windows its
                     // request is ignored.
                     if (win->popup) gtk_widget_destroy(win->window);
                   }),
                   w);
  // Capture devices and their names only for pages the window's owner admits;
  // the view's URL decides, never anything the page says.
  g_signal_connect(w->view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* r, gpointer data) -> gboolean {
                     // Other kinds of permission fall to the toolkit's own handling.
                     if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(r) && !WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(r))
                       return FALSE;
                     auto* win = static_cast<Win*>(data);
                     const char* uri = webkit_web_view_get_uri(view);
                     // The request is denied without a callback as well as by one that says no. A
                     // view without an address is asked about with an empty text.
                     const auto& allow = win->callbacks.on_media_request;
                     if (allow && allow(uri ? uri : ""))
                       webkit_permission_request_allow(r);
                     else
                       webkit_permission_request_deny(r);
                     return TRUE;
                   }),
                   w);
}

// Reached when GTK destroys a window, except from the shell's destructor, which takes this handler
// off first. The record is compared with w, so another window under the same label is not removed
// by mistake.
void GtkShell::on_window_destroyed(Win* w) {
  std::string label = w->label;
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second.get() != w) return;
  // Each refused message holds a reference, which has to be given back along with the record.
  for (auto* r : w->held) webkit_script_message_reply_unref(r);
  w->held.clear();
  // Keeps the Win alive to the end of this function. The record leaves windows_ and labels_ before
  // the event goes out, so a handler of that event finds the label free and may create the window
  // anew.
  auto owned = std::move(it->second);
  windows_.erase(it);
  {
    std::lock_guard l(labels_mutex_);
    labels_.erase(label);
  }
  WindowEvent e;
  e.label = label;
  e.kind = WindowEventKind::Destroyed;
  send_window_event(e);
}

void GtkShell::send_window_event(const WindowEvent& e) {
  std::function<void(const WindowEvent&)> h;
  {
    std::lock_guard l(handlers_mutex_);
    h = window_event_handler_;
  }
  if (h) h(e);
}

// GTK's whole-number factor between its own units and physical pixels: at 2, a width of 400 units
// is 800 pixels.
double GtkShell::scale_of(const Win& w) const { return gtk_widget_get_scale_factor(w.window); }

// Turns one configure event into up to two window events. Moves and resizes arrive through the
// same signal, so the stored geometry tells which of them took place, and an unchanged one reports
// nothing.
void GtkShell::on_configure(Win* w, int width, int height) {
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  // The window is not realized, so there is no frame to measure.
  if (!gdk) return;
  double s = scale_of(*w);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  // The size comes from the event itself: the window's own size is updated
  // only after this handler.
  PhysicalPosition pos{static_cast<int32_t>(frame.x * s), static_cast<int32_t>(frame.y * s)};
  PhysicalSize size{static_cast<uint32_t>(std::max(width, 0) * s), static_cast<uint32_t>(std::max(height, 0) * s)};
  bool first = !w->have_geometry;
  bool moved = first || pos.x != w->last_position.x || pos.y != w->last_position.y;
  bool resized = first || size.width != w->last_size.width || size.height != w->last_size.height;
  // Stored before the events go out, so a handler that moves or resizes the window, and so brings
  // on another configure event, is compared with the newest values.
  w->have_geometry = true;
  w->last_position = pos;
  w->last_size = size;
  // Copied, as w may be gone after the first event.
  std::string label = w->label;
  if (resized) {
    WindowEvent e;
    e.label = label;
    e.kind = WindowEventKind::Resized;
    e.size = size;
    send_window_event(e);
  }
  // The Resized handler may have destroyed the window, so w is merely compared as an address and
  // no longer read.
  if (moved && find(label) == w) {
    WindowEvent e;
    e.label = label;
    e.kind = WindowEventKind::Moved;
    e.position = pos;
    send_window_event(e);
  }
}

Status GtkShell::show(const std::string& label) {
  return with_window(label, [](Win& w) -> Status {
    gtk_widget_show(w.window);
    // The first mapping followed the wish given at creation; later ones take the focus if the
    // window is focusable. A window made with focused false therefore comes up quietly the first
    // time and takes the focus when it is shown again.
    if (!w.shown_once) {
      w.shown_once = true;
      gtk_window_set_focus_on_map(GTK_WINDOW(w.window), w.focusable);
    }
    return {};
  });
}

Status GtkShell::hide(const std::string& label) {
  return with_window(label, [](Win& w) -> Status {
    gtk_widget_hide(w.window);
    return {};
  });
}

Status GtkShell::focus(const std::string& label) {
  return with_window(label, [](Win& w) -> Status {
    w.shown_once = true;
    // A window that does not accept the focus is just made visible.
    if (!w.focusable) {
      gtk_widget_show(w.window);
      return {};
    }
    gtk_window_set_focus_on_map(GTK_WINDOW(w.window), TRUE);
    guint32 when = GDK_CURRENT_TIME;
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    // Window managers may ignore a focus request that looks older than the user's last action. The
    // server's present time makes this one count as new even when no click led to it, as after a
    // shortcut.
    if (gdk && GDK_IS_X11_WINDOW(gdk)) when = gdk_x11_get_server_time(gdk);
    gtk_window_present_with_time(GTK_WINDOW(w.window), when);
    return {};
  });
}

Status GtkShell::start_drag(const std::string& label) {
  return with_window(label, [](Win& w) -> Status {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!gdk) return std::unexpected(std::string("window not shown"));
    // Starts the move from where the pointer is now, as if button 1 had been pressed there; the
    // window manager then carries the drag on.
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(w.window)));
    if (!pointer) return std::unexpected(std::string("no pointer"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    guint32 when = GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, when);
    return {};
  });
}

Status GtkShell::unminimize(const std::string& label) {
  return with_window(label, [](Win& w) -> Status {
    gtk_window_deiconify(GTK_WINDOW(w.window));
    return {};
  });
}

Status GtkShell::set_focusable(const std::string& label, bool focusable) {
  return with_window(label, [focusable](Win& w) -> Status {
    w.focusable = focusable;
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), focusable);
    // Before the first show the wish given at creation still counts: a window made with focused
    // false does not ask for the focus on its first mapping, even if it is made focusable here.
    gtk_window_set_focus_on_map(GTK_WINDOW(w.window), focusable && (w.shown_once || w.focus_when_first_shown));
    return {};
  });
}

Status GtkShell::set_always_on_top(const std::string& label, bool on_top) {
  return with_window(label, [on_top](Win& w) -> Status {
    gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top);
    return {};
  });
}

Status GtkShell::set_title(const std::string& label, const std::string& title) {
  return with_window(label, [title](Win& w) -> Status {
    gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
    return {};
  });
}

Status GtkShell::set_position(const std::string& label, PhysicalPosition p) {
  return with_window(label, [this, p](Win& w) -> Status {
    double s = scale_of(w);
    // GTK places windows in its own units, so physical pixels are divided by the scale and cut to
    // whole units: at scale 2, an x of 101 becomes 50, which reads back as 100.
    gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(p.x / s), static_cast<int>(p.y / s));
    return {};
  });
}

Status GtkShell::set_size(const std::string& label, double width, double height) {
  // Written as a negation so that NaN, which fails every comparison, is refused as well.
  if (!(width > 0) || !(height > 0)) return std::unexpected(std::string("a window size must be positive"));
  return with_window(label, [width, height](Win& w) -> Status {
    int iw = static_cast<int>(width), ih = static_cast<int>(height);
    // The old hints would hold a fixed window at its former size, so they are moved before the
    // resize. Width and height are in GTK units here, unlike the physical pixels of
    // set_position().
    if (!w.resizable) fix_window_size(GTK_WINDOW(w.window), iw, ih);
    gtk_window_resize(GTK_WINDOW(w.window), iw, ih);
    return {};
  });
}

std::expected<bool, std::string> GtkShell::is_visible(const std::string& label) const {
  return read_window<bool>(label, [](Win& w) { return static_cast<bool>(gtk_widget_get_visible(w.window)); });
}

std::expected<bool, std::string> GtkShell::is_minimized(const std::string& label) const {
  return read_window<bool>(label, [](Win& w) {
    // A window that is not realized has no state to ask for and counts as not minimized.
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

namespace {
// Whether the window manager names this window the active one (EWMH). GTK's own
// reading turns inactive while a grab holds the keyboard, as it does while a
// global hotkey is down; without the window manager's word it is all there is.
bool is_active_window(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk || !gtk_widget_get_visible(window)) return false;
  if (GDK_IS_X11_WINDOW(gdk)) {
    GdkScreen* screen = gdk_window_get_screen(gdk);
    if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
      GdkDisplay* display = gdk_window_get_display(gdk);
      Display* d = GDK_DISPLAY_XDISPLAY(display);
      Atom type = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      // GDK ends the process on an X error outside a trap; inside one a failed request merely
      // leaves rc or the data unusable.
      gdk_x11_display_error_trap_push(display);
      int rc = XGetWindowProperty(d, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)),
                                  gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"), 0, 1, False,
                                  XA_WINDOW, &type, &format, &n, &after, &data);
      gdk_x11_display_error_trap_pop_ignored(display);
      Window active = None;
      // Xlib hands out 32-bit items as unsigned long, also where that type is 64 bits wide, so the
      // data has to be read through it.
      if (rc == Success && type == XA_WINDOW && format == 32 && n == 1 && data)
        active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
      if (data) XFree(data);
      // A successful read settles the matter even if it names no window: active is then None and
      // the answer is false. GTK's own flag is left for a failed read or a window manager without
      // the hint.
      if (rc == Success) return active != None && active == GDK_WINDOW_XID(gdk);
    }
  }
  return gtk_window_is_active(GTK_WINDOW(window));
}
}  // namespace

std::expected<bool, std::string> GtkShell::is_focused(const std::string& label) const {
  return read_window<bool>(label, [](Win& w) { return is_active_window(w.window); });
}

namespace {
// The window frame in points: the frame extents once shown, else the position and
// size GTK keeps for a hidden window.
GdkRectangle outer_frame(const Win& w) {
  GdkRectangle frame{0, 0, 0, 0};
  if (GdkWindow* gdk = gtk_widget_get_window(w.window); gdk && gtk_widget_get_visible(w.window)) {
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    gtk_window_get_position(GTK_WINDOW(w.window), &frame.x, &frame.y);
    gtk_window_get_size(GTK_WINDOW(w.window), &frame.width, &frame.height);
  }
  return frame;
}
}  // namespace

std::expected<PhysicalPosition, std::string> GtkShell::outer_position(const std::string& label) const {
  return read_window<PhysicalPosition>(label, [this](Win& w) {
    double s = scale_of(w);
    GdkRectangle frame = outer_frame(w);
    // From GTK units to physical pixels, the reverse of set_position().
    return PhysicalPosition{static_cast<int32_t>(frame.x * s), static_cast<int32_t>(frame.y * s)};
  });
}

std::expected<PhysicalSize, std::string> GtkShell::outer_size(const std::string& label) const {
  return read_window<PhysicalSize>(label, [this](Win& w) {
    double s = scale_of(w);
    GdkRectangle frame = outer_frame(w);
    // Held at 0 before the cast, as a negative number has no valid conversion to an unsigned type.
    return PhysicalSize{static_cast<uint32_t>(std::max(frame.width, 0) * s),
                        static_cast<uint32_t>(std::max(frame.height, 0) * s)};
  });
}

std::expected<double, std::string> GtkShell::scale_factor(const std::string& label) const {
  return read_window<double>(label, [this](Win& w) { return scale_of(w); });
}

namespace {
Monitor monitor_of(GdkMonitor* m) {
  Monitor r;
  if (const char* model = gdk_monitor_get_model(m)) r.name = model;
  int s = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  // Geometry and work area come in GTK units: 1920 by 1080 at scale 2 is reported as 3840 by 2160.
  // The work area leaves out the space that panels reserve.
  r.position = {g.x * s, g.y * s};
  r.size = {static_cast<uint32_t>(g.width * s), static_cast<uint32_t>(g.height * s)};
  r.work_position = {wa.x * s, wa.y * s};
  r.work_size = {static_cast<uint32_t>(wa.width * s), static_cast<uint32_t>(wa.height * s)};
  r.scale_factor = s;
  return r;
}
}  // namespace

std::expected<std::optional<Monitor>, std::string> GtkShell::current_monitor(const std::string& label) const {
  return read_window<std::optional<Monitor>>(label, [](Win& w) -> std::optional<Monitor> {
    GdkDisplay* d = gtk_widget_get_display(w.window);
    GdkMonitor* m = nullptr;
    // Without a realized window, the position GTK keeps for it picks the monitor.
    if (GdkWindow* gdk = gtk_widget_get_window(w.window))
      m = gdk_display_get_monitor_at_window(d, gdk);
    else {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
      m = gdk_display_get_monitor_at_point(d, x, y);
    }
    if (!m) return std::nullopt;
    return monitor_of(m);
  });
}

std::vector<Monitor> GtkShell::monitors() const {
  // A failed wait gives an empty list, the same as a session without a display, so the caller
  // cannot tell the two apart.
  auto r = on_main<std::vector<Monitor>>([]() -> std::expected<std::vector<Monitor>, std::string> {
    std::vector<Monitor> out;
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return out;
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
      if (GdkMonitor* m = gdk_display_get_monitor(d, i)) out.push_back(monitor_of(m));
    return out;
  });
  return r ? *r : std::vector<Monitor>{};
}

std::expected<std::string, std::string> GtkShell::url(const std::string& label) const {
  return read_window<std::string>(label, [](Win& w) {
    // Null before the first load, which the caller gets as an empty text.
    const char* u = webkit_web_view_get_uri(w.view);
    return std::string(u ? u : "");
  });
}

Status GtkShell::navigate(const std::string& label, const std::string& url) {
  return with_window(label, [url](Win& w) -> Status {
    // Merely starts the load. It still passes on_decide_policy(), and its progress is reported
    // through the page load callback.
    webkit_web_view_load_uri(w.view, url.c_str());
    return {};
  });
}

Status GtkShell::evaluate_script(const std::string& label, const std::string& script) {
  return with_window(label, [script](Win& w) -> Status {
    // No callback is given, so neither the script's result nor its errors come back; success means
    // that the script was handed over.
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  });
}

// ---------------------------------------------------------------- events to pages

void GtkShell::deliver(Win& w, const std::string& event, const Json& payload) {
  // Only documents that subscribed (through the access check) get the event.
  auto it = w.listened.find(event);
  if (it == w.listened.end() || it->second <= 0) return;
  // Name and payload go in as JSON text, which the script reads as literals: the event "tick" with
  // the payload 3 gives the arguments ("tick",3). The guard in front makes the call do nothing in
  // a document without the page API.
  std::string script = "window.__MIVO_EVENT__&&window.__MIVO_EVENT__(" + to_text(Json(event)) + "," +
                       to_text(payload) + ");";
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Status GtkShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  // The task has its own copies, as it may run after the caller has returned. A label without a
  // window is no error, since the window may close before the task runs.
  auto job = [this, label, event, payload] {
    if (Win* w = find(label)) deliver(*w, event, payload);
  };
  if (on_main_thread()) {
    job();
    return {};
  }
  return run_on_main(std::move(job));
}

Status GtkShell::emit_all(const std::string& event, const Json& payload) {
  auto job = [this, event, payload] {
    for (auto& [_, w] : windows_) deliver(*w, event, payload);
  };
  // On the main thread the event goes out right away; from elsewhere it is queued without waiting,
  // so a worker that reports its progress is not held up.
  if (on_main_thread()) {
    job();
    return {};
  }
  return run_on_main(std::move(job));
}

// ---------------------------------------------------------------- the command channel

void GtkShell::answer(const std::shared_ptr<PendingReply>& p, CommandResult r) {
  // The first answer wins, whatever thread it comes from; from here on p->reply is left to the
  // send below.
  if (p->answered.exchange(true)) return;
  auto send = [this, p, r = std::move(r)] {
    WebKitScriptMessageReply* reply = p->reply;
    if (!reply) return;
    // Cleared so that the destructor of PendingReply does not release the same reference a second
    // time.
    p->reply = nullptr;
    if (r) {
      // The result crosses to the page as one string holding JSON, not as a script object.
      std::string text = to_text(*r);
      JSCValue* v = jsc_value_new_string(p->context, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(reply, r.error().c_str());
    }
    webkit_script_message_reply_unref(reply);
  };
  // The reply and its context belong to the main thread, so a worker's answer is queued there.
  // Once the loop has ended it is dropped.
  if (on_main_thread())
    send();
  else
    (void)run_on_main(std::move(send));
}

void GtkShell::on_script_message(Win* w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // A refused message is neither answered nor let go: the reference in held keeps the page's call
  // pending. With 256 held, the next one pushes out the oldest.
  auto drop = [&](const char* why) {
    std::fprintf(stderr, "[mivo-desktop] shell: page message from window `%s` dropped: %s\n", w->label.c_str(), why);
    // Kept unanswered until the document goes away.
    w->held.push_back(webkit_script_message_reply_ref(reply));
    if (w->held.size() > kHeldRepliesMax) {
      webkit_script_message_reply_unref(w->held.front());
      w->held.pop_front();
    }
  };
  // Failures up to the missing command name are dropped without an answer; the later ones, from
  // the access check on, send an error back to the page.
  if (!jsc_value_is_string(value)) return drop("not a text");
  gchar* raw = jsc_value_to_string(value);
  auto parsed = parse_strict(raw ? raw : "");
  g_free(raw);
  if (!parsed || !parsed->is_object()) return drop("not a JSON object");
  const Json& msg = *parsed;
  // "arm" has to be the one member of the message. It is handled before the key check because a
  // new document has no key yet.
  if (auto a = msg.find("arm"); a != msg.end() && msg.size() == 1) {
    // A new document asks for the key. The content manager, and with it this
    // request, may be shared with a popup: the key goes to this window's own view.
    std::string script = "window.__MIVO_ARM__&&window.__MIVO_ARM__(\"" + key_ + "\");";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  auto k = msg.find("key");
  if (k == msg.end() || !k->is_string() || !same_key(k->get<std::string>(), key_))
    return drop("no valid invocation key");
  auto c = msg.find("cmd");
  if (c == msg.end() || !c->is_string() || c->get<std::string>().empty()) return drop("no command name");
  std::string command = c->get<std::string>();
  // Missing or null arguments count as an empty object. Other kinds are refused further down,
  // after the access check.
  Json args = Json::object();
  if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) args = *a;

  auto pending = std::make_shared<PendingReply>();
  // The answer may come long after this handler has returned, so the call takes references of its
  // own to the reply and the context.
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));

  // Built from the shell's own window record and the view's address, not from fields of the
  // message, so the access check judges what the view itself shows.
  CallOrigin origin;
  origin.window_label = w->label;
  origin.webview_label = w->label;
  const char* uri = webkit_web_view_get_uri(w->view);
  origin.page_url = uri ? uri : "";
  origin.local = is_local_page_url(origin.page_url);

  AccessCheck check;
  std::function<void(CommandCall, Responder)> handler;
  {
    std::lock_guard l(handlers_mutex_);
    check = access_check_;
    handler = command_handler_;
  }
  // Comes before the event operations too, so listening and emitting need the same leave as other
  // commands.
  if (check) {
    if (auto ok = check(origin, command); !ok) return answer(pending, std::unexpected(ok.error()));
  }
  if (!args.is_object()) return answer(pending, std::unexpected(std::string("command arguments must be an object")));
  // Event operations touch windows_ and the listen counts, so they run right here on the main
  // thread; other commands go to the pool.
  if (command == kEventListen || command == kEventUnlisten || command == kEventEmit || command == kEventEmitTo)
    return answer(pending, event_operation(*w, command, args));
  if (!handler) return answer(pending, std::unexpected("Command " + command + " not found"));

  CommandCall call{std::move(origin), std::move(command), std::move(args)};
  // Both the job and the responder hold pending, so a handler may keep the responder and answer
  // after it has returned. If the last copy goes without an answer, the destructor of PendingReply
  // releases the reply.
  workers_->post([this, handler, call = std::move(call), pending]() mutable {
    handler(std::move(call), [this, pending](CommandResult r) { answer(pending, std::move(r)); });
  });
}

// Carries out the four event commands. listened counts the listens of each event: after two
// listens and one unlisten the count is 1 and the document still gets the event; at 0 the entry
// goes. An unlisten without an entry does nothing.
CommandResult GtkShell::event_operation(Win& w, const std::string& command, const Json& args) {
  auto text_of = [&](const char* name) -> std::optional<std::string> {
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto event = text_of("event");
  if (!event || !valid_event_name(*event)) return std::unexpected(std::string("invalid event name"));
  // A payload that is left out is delivered as null.
  Json payload = nullptr;
  if (auto it = args.find("payload"); it != args.end()) payload = *it;
  if (command == kEventListen) {
    ++w.listened[*event];
  } else if (command == kEventUnlisten) {
    if (auto it = w.listened.find(*event); it != w.listened.end() && --it->second <= 0) w.listened.erase(it);
  } else if (command == kEventEmit) {
    // The sender's own window is included if it listens.
    for (auto& [_, other] : windows_) deliver(*other, *event, payload);
  } else {
    auto target = text_of("target");
    if (!target) return std::unexpected(std::string("emit_to needs a target label"));
    // An unknown target is no error; the event is then not delivered.
    if (Win* other = find(*target)) deliver(*other, *event, payload);
  }
  return Json(nullptr);
}

// ---------------------------------------------------------------- page loads and policies

void GtkShell::on_load_changed(Win* w, WebKitLoadEvent event) {
  const char* uri = webkit_web_view_get_uri(w->view);
  std::string url = uri ? uri : "";
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: its subscriptions and unanswered calls belong to the old one.
    w->listened.clear();
    for (auto* r : w->held) webkit_script_message_reply_unref(r);
    w->held.clear();
    return;
  }
  if (event == WEBKIT_LOAD_STARTED) {
    // exchange() takes the noted address and clears it, so it serves one load. With none noted,
    // the view's own address is used.
    std::string started = w->navigating_to.empty() ? url : std::exchange(w->navigating_to, std::string());
    // A popup uses the settings object of its opener's view, so a change made here would reach the
    // opener too.
    if (!w->popup) set_rendering_for(w, started);
    if (w->callbacks.on_page_load) w->callbacks.on_page_load(PageLoadEvent::Started, started);
    return;
  }
  if (!w->callbacks.on_page_load) return;
  // Redirects are not reported. WebKit sends the finished stage after a failed load as well, so it
  // does not mean that the page came up.
  if (event == WEBKIT_LOAD_FINISHED) w->callbacks.on_page_load(PageLoadEvent::Finished, url);
}

gboolean GtkShell::on_decide_policy(Win* w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // New windows are decided where the toolkit asks for the view ("create").
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(nav);
    const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
    std::string url = uri ? uri : "";
    auto& cb = w->callbacks.on_navigation;
    // Without a callback the toolkit decides, but the address is still noted for
    // on_load_changed().
    if (!cb) {
      w->navigating_to = url;
      return FALSE;
    }
    if (cb(url) == NavigationDecision::Deny) {
      // A denied navigation is not noted, so a later load does not report its address.
      webkit_policy_decision_ignore(decision);
    } else {
      w->navigating_to = url;
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // The main page itself can turn into a download here; frames, images and the like are left
      // to the toolkit.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(rd)) return FALSE;
    WebKitURIResponse* resp = webkit_response_policy_decision_get_response(rd);
    bool attachment = false;
    if (SoupMessageHeaders* h = resp ? webkit_uri_response_get_http_headers(resp) : nullptr) {
      char* disposition = nullptr;
      // The type is compared without regard to case. Its parameters, such as a file name, are not
      // needed here.
      if (soup_message_headers_get_content_disposition(h, &disposition, nullptr)) {
        attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
        g_free(disposition);
      }
    }
      // Downloaded when the server asks for it or when the view cannot show the type;
      // on_download_started() takes over from there.
      if (attachment || !webkit_response_policy_decision_is_mime_type_supported(rd)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* GtkShell::on_create(Win* opener, WebKitNavigationAction* action) {
  // A popup keeps its opener link, and the toolkit gives it the opener's content
  // manager: its pages see the channel and the page script but never get the
  // key (see the "arm" request), so nothing they send is answered.
  WebKitURIRequest* req = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
  // Null refuses the new window. That happens without a callback, when the callback declines, and
  // when the label it gives is empty or already taken.
  if (!opener->callbacks.on_new_window) return nullptr;
  std::optional<PopupWindow> popup = opener->callbacks.on_new_window(uri ? uri : "");
  if (!popup || popup->label.empty() || find(popup->label)) return nullptr;
  // The related view shares the opener's page process, which the link between the two pages
  // depends on.
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener->view));
  Win* w = build_window(popup->label, view, true);
  gtk_window_set_title(GTK_WINDOW(w->window), popup->title.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(w->window), GTK_WINDOW(opener->window));
  gtk_window_set_default_size(GTK_WINDOW(w->window), 520, 680);
  gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER_ON_PARENT);
  // The popup stays hidden until WebKit knows the geometry its page asked for. A given size
  // replaces 520 by 680 and a given position replaces the centring; zeros count as not given.
  g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* v, gpointer data) {
                     auto* win = static_cast<Win*>(data);
                     WebKitWindowProperties* props = webkit_web_view_get_window_properties(v);
                     GdkRectangle g{};
                     webkit_window_properties_get_geometry(props, &g);
                     if (g.width > 0 && g.height > 0) gtk_window_resize(GTK_WINDOW(win->window), g.width, g.height);
                     if (g.x > 0 || g.y > 0) gtk_window_move(GTK_WINDOW(win->window), g.x, g.y);
                     gtk_widget_show_all(win->window);
                   }),
                   w);
  return GTK_WIDGET(view);
}

void GtkShell::on_download_started(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  Win* w = nullptr;
  // A download knows its view but not our window, so the views are compared. One that belongs to
  // none of our windows stays with the toolkit.
  for (auto& [_, win] : windows_)
    if (win->view == view) w = win.get();
  if (!w || !w->callbacks.on_download) return;  // the toolkit's own default
  // Follows one download from signal to signal. It keeps the window's label and not its address,
  // because the window may close while the download runs. The object data attached below frees it
  // together with the download.
  struct State {
    GtkShell* shell;
    std::string label;
    std::filesystem::path dest;
    bool failed = false;
    bool cancelled = false;
  };
  auto* st = new State{this, w->label, {}};
  g_object_set_data_full(G_OBJECT(download), "mivo-state", st, [](gpointer p) { delete static_cast<State*>(p); });
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean {
                     auto* st = static_cast<State*>(data);
                     Win* w = st->shell->find(st->label);
                     WebKitURIRequest* req = webkit_download_get_request(d);
                     const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
                     std::optional<std::filesystem::path> dest;
                     // The callback picks the target file. A closed window, a missing callback or
                     // no path cancels the download.
                     if (w && w->callbacks.on_download)
                       dest = w->callbacks.on_download(uri ? uri : "", suggested ? suggested : "");
                     if (!dest) {
                       // Marked before the cancel, because a cancelled download also ends in the
                       // finished handler, which then stays silent.
                       st->cancelled = true;
                       webkit_download_cancel(d);
                       return TRUE;
                     }
                     st->dest = *dest;
                     // WebKit takes the destination as a file URI here. A relative path cannot be
                     // turned into one, and the download is then cancelled as well.
                     gchar* file_uri = g_filename_to_uri(dest->c_str(), nullptr, nullptr);
                     if (!file_uri) {
                       st->cancelled = true;
                       webkit_download_cancel(d);
                       return TRUE;
                     }
                     webkit_download_set_destination(d, file_uri);
                     g_free(file_uri);
                     return TRUE;
                   }),
                   st);
  // WebKit sends "finished" after "failed" too, so this just leaves a mark for the next handler,
  // and the window's callback runs once.
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
                     static_cast<State*>(data)->failed = true;
                   }),
                   st);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                     auto* st = static_cast<State*>(data);
                     if (st->cancelled) return;
                     // Looked up anew: if the window has closed in the meantime, nobody is told.
                     Win* w = st->shell->find(st->label);
                     if (w && w->callbacks.on_download_finished) w->callbacks.on_download_finished(st->dest, !st->failed);
                   }),
                   st);
}

// ---------------------------------------------------------------- local pages

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request) {
  auto fail = [&](int code, const char* text) {
    GError* err = g_error_new_literal(g_quark_from_static_string("mivo-shell"), code, text);
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = parse_url(uri ? uri : "");
  // Local pages have a single host; another one fails before the handler is asked.
  if (!parsed || !parsed->host || *parsed->host != kLocalHost) return fail(404, "unknown host");
  SchemeHandler handler;
  {
    std::lock_guard l(handlers_mutex_);
    handler = scheme_handler_;
  }
  // Called on the main thread, so a slow handler holds up the windows. An address without a path
  // asks for "/", and without a handler the answer is a 404.
  SchemeResponse r = handler ? handler(parsed->path.empty() ? "/" : parsed->path)
                             : SchemeResponse{404, "text/plain", "not found", {}};
  // g_bytes_new() copies the body, so the stream can still be read after r has gone.
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(resp, r.status, nullptr);
  if (!r.content_type.empty()) webkit_uri_scheme_response_set_content_type(resp, r.content_type.c_str());
  if (!r.headers.empty()) {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : r.headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    if (!r.content_type.empty() && !soup_message_headers_get_one(h, "Content-Type"))
      soup_message_headers_replace(h, "Content-Type", r.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
}

// ---------------------------------------------------------------- status item

Status GtkShell::set_tray(const TrayModel& model) {
  {
    std::lock_guard l(tray_mutex_);
    tray_model_ = model;
  }
  // The task takes no model along. render_tray() reads the stored one when it runs, so of several
  // quick calls the last model ends up on the panel.
  return to_status(on_main<std::monostate>([this]() -> std::expected<std::monostate, std::string> {
           render_tray();
           return std::monostate{};
         }));
}

void GtkShell::on_menu_item(const std::string& id) {
  std::function<void(const std::string&)> h;
  {
    std::lock_guard l(handlers_mutex_);
    h = menu_handler_;
  }
  if (h) h(id);
}

#ifdef MIVO_HAVE_APPINDICATOR
namespace {
// Without a StatusNotifier host the indicator falls back to an XEmbed tray icon.
// The library's own fallback names its GtkStatusIcon after making it, and naming
// a realized tray icon unrealizes and re-realizes it while the tray embeds it: a
// second dock and a GDK critical ("gdk_window_thaw_toplevel_updates"). This
// fallback makes the same icon without renaming it.
struct MivoIndicator {
  // GObject needs the parent structure as the first member; nothing is added to it.
  AppIndicator parent;
};
struct MivoIndicatorClass {
  AppIndicatorClass parent;
};
// Defines mivo_indicator_get_type() and refers to mivo_indicator_class_init() and
// mivo_indicator_init() by name, so those names are tied to this line.
G_DEFINE_TYPE(MivoIndicator, mivo_indicator, APP_INDICATOR_TYPE)

constexpr const char* kFallbackIconKey = "mivo-status-icon";

void pop_indicator_menu(AppIndicator* indicator) {
  // With no event given, GTK places the menu by the current one, which is the click on the icon.
  // Until a menu is set, nothing opens.
  if (GtkMenu* menu = app_indicator_get_menu(indicator)) gtk_menu_popup_at_pointer(menu, nullptr);
}

void show_indicator_icon(AppIndicator* indicator, GtkStatusIcon* status) {
  const char* icon = app_indicator_get_icon(indicator);
  // The indicator keeps a file path or a theme icon's name in the same text. An absolute path, as
  // tray_icon_file() gives, marks a file; null is shown as an empty name.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (icon && g_path_is_absolute(icon))
    gtk_status_icon_set_from_file(status, icon);
  else
    gtk_status_icon_set_from_icon_name(status, icon ? icon : "");
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Makes the icon the indicator library asks for when no host shows the item. The two are tied both
// ways: changes of the indicator's picture reach the icon, and clicks on the icon open the
// indicator's menu.
GtkStatusIcon* indicator_fallback(AppIndicator* indicator) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* status = gtk_status_icon_new();
  if (const char* title = app_indicator_get_title(indicator)) gtk_status_icon_set_tooltip_text(status, title);
  G_GNUC_END_IGNORE_DEPRECATIONS
  show_indicator_icon(indicator, status);
  g_signal_connect(indicator, "new-icon", G_CALLBACK(+[](AppIndicator* self, gpointer icon) {
                     show_indicator_icon(self, GTK_STATUS_ICON(icon));
                   }),
                   status);
  auto pop = +[](GtkStatusIcon*, gpointer self) { pop_indicator_menu(APP_INDICATOR(self)); };
  g_signal_connect(status, "activate", G_CALLBACK(pop), indicator);
  g_signal_connect(status, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                     pop_indicator_menu(APP_INDICATOR(self));
                   }),
                   indicator);
  // Lets set_fallback_tooltip() find the icon later. The key holds no reference, so
  // indicator_unfallback() has to clear it.
  g_object_set_data(G_OBJECT(indicator), kFallbackIconKey, status);
  return status;
}

void indicator_unfallback(AppIndicator* indicator, GtkStatusIcon* status) {
  // The key is cleared and the handlers in both directions are cut before the reference is given
  // back, so neither a new picture nor a new tooltip reaches an icon that is gone.
  g_object_set_data(G_OBJECT(indicator), kFallbackIconKey, nullptr);
  g_signal_handlers_disconnect_by_data(status, indicator);
  g_signal_handlers_disconnect_by_data(indicator, status);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(status, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(status);
}

void mivo_indicator_class_init(MivoIndicatorClass* k) {
  // Replaces the two hooks in this class alone; the library's own type keeps its fallback.
  APP_INDICATOR_CLASS(k)->fallback = indicator_fallback;
  APP_INDICATOR_CLASS(k)->unfallback = indicator_unfallback;
}
void mivo_indicator_init(MivoIndicator*) {}

AppIndicator* new_indicator(const char* id, const char* icon) {
  // The category property takes the enum value's short name as text. The class reference is held
  // until the object is made, because the name belongs to it.
  GEnumClass* categories = G_ENUM_CLASS(g_type_class_ref(APP_INDICATOR_TYPE_INDICATOR_CATEGORY));
  GEnumValue* category = g_enum_get_value(categories, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // Built with g_object_new() because app_indicator_new() would make the library's own type,
  // without the hooks above.
  auto* indicator = APP_INDICATOR(g_object_new(mivo_indicator_get_type(), "id", id, "category",
                                               category ? category->value_nick : "ApplicationStatus", "icon-name",
                                               icon, nullptr));
  g_type_class_unref(categories);
  return indicator;
}

// The fallback icon's tooltip follows the indicator's title.
void set_fallback_tooltip(AppIndicator* indicator, const std::string& text) {
  // Null while a host shows the item; there is then no tooltip to set.
  auto* status = static_cast<GtkStatusIcon*>(g_object_get_data(G_OBJECT(indicator), kFallbackIconKey));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (status) gtk_status_icon_set_tooltip_text(status, text.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// What a click on an entry needs: where to report it and under which id.
struct ItemData {
  GtkShell* shell;
  std::string id;
};

// Declared ahead because item_of() and menu_of() call each other for submenus.
GtkWidget* menu_of(GtkShell* shell, const std::vector<MenuItem>& items);

#ifdef MIVO_TEST_BUILD
constexpr const char* kItemIdKey = "mivo-menu-id";

// The rendered entry with this id, submenus included.
GtkMenuItem* find_rendered_item(GtkWidget* menu, const std::string& id) {
  // The list itself is new and freed below, while its entries stay owned by the menu.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkMenuItem* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) {
    if (!GTK_IS_MENU_ITEM(l->data)) continue;
    auto* item = GTK_MENU_ITEM(l->data);
    const auto* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (item_id && id == item_id)
      found = item;
    else if (GtkWidget* sub = gtk_menu_item_get_submenu(item))
      found = find_rendered_item(sub, id);
  }
  g_list_free(children);
  return found;
}
#endif

GtkWidget* item_of(GtkShell* shell, const MenuItem& m) {
  if (m.kind == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
  std::string text = m.label, accel;
  // A tab parts the text from its shortcut: "Paste", a tab and "Control+Alt+V" show as "Paste"
  // with the accelerator "<Control><Alt>V". Without a tab the whole label is the text.
  if (auto tab = text.find('\t'); tab != std::string::npos) {
    accel = text.substr(tab + 1);
    text = text.substr(0, tab);
  }
  GtkWidget* item = m.kind == MenuItem::Kind::Check ? gtk_check_menu_item_new_with_label(text.c_str())
                                                    : gtk_menu_item_new_with_label(text.c_str());
  // Set before "activate" is connected: changing a check entry's state activates it, which would
  // otherwise count as a click while the menu is being built.
  if (m.kind == MenuItem::Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), m.checked);
  if (!accel.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    // A failed parse leaves key at 0, and the shortcut is then written into the label after four
    // spaces. Either way it is for display: no accelerator group is attached, so the menu does not
    // react to the keys.
    gtk_accelerator_parse(gtk_accelerator_text(accel).c_str(), &key, &mods);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (key && GTK_IS_ACCEL_LABEL(child))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
    else
      gtk_menu_item_set_label(GTK_MENU_ITEM(item), (text + "    " + accel).c_str());
  }
  gtk_widget_set_sensitive(item, m.enabled);
  // An entry that opens a submenu gets no click handler, so its own id is not reported; its
  // children are built by the same functions.
  if (m.kind == MenuItem::Kind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu_of(shell, m.children));
  } else {
#ifdef MIVO_TEST_BUILD
    g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(m.id.c_str()), g_free);
#endif
    auto* data = new ItemData{shell, m.id};
    // The data belongs to the connection: the last function deletes it when the entry is destroyed
    // or the handler is taken off.
    g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                            auto* d = static_cast<ItemData*>(p);
                            d->shell->on_menu_item(d->id);
                          }),
                          data, [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags{});
  }
  return item;
}

// Builds a whole new menu; render_tray() swaps it in instead of editing the one shown.
GtkWidget* menu_of(GtkShell* shell, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (auto& m : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), item_of(shell, m));
  gtk_widget_show_all(menu);
  return menu;
}
}  // namespace
#endif

// The status item's picture is one of the local assets; the indicator wants a
// file, so it is written once into the user's runtime (or cache) folder. Panels
// here show pictures as they are, so the colour picture comes first: the black
// template glyph would vanish on a dark panel.
std::optional<std::filesystem::path> GtkShell::tray_icon_file(const TrayModel& model) {
  SchemeHandler handler;
  {
    std::lock_guard l(handlers_mutex_);
    handler = scheme_handler_;
  }
  if (!handler) return std::nullopt;
  std::vector<std::string> paths;
  // The list keeps the order of preference, and a picture without a name is left out.
  for (const auto* icon : {&model.color_icon, &model.icon})
    if (!icon->empty()) paths.push_back("/" + *icon);
  for (const auto& path : paths) {
    SchemeResponse r = handler(path);
    // Anything but a PNG with content and status 200 is passed over for the next picture.
    if (r.status != 200 || r.content_type != "image/png" || r.body.empty()) continue;
    std::filesystem::path file = std::filesystem::path(g_get_user_runtime_dir()) / "mivo-desktop-tray.png";
    // g_file_set_contents() replaces the file as a whole, so a panel does not read a half-written
    // picture. A failed write ends the search, as the next picture would go to the same place.
    if (!g_file_set_contents(file.c_str(), r.body.data(), static_cast<gssize>(r.body.size()), nullptr))
      return std::nullopt;
    return file;
  }
  return std::nullopt;
}

void GtkShell::render_tray() {
#ifdef MIVO_HAVE_APPINDICATOR
  TrayModel model;
  {
    std::lock_guard l(tray_mutex_);
    if (!tray_model_) return;
    // Works on a copy, so the lock is not held while GTK code and its signals run.
    model = *tray_model_;
  }
  // Made once, for the first model. The id and the picture are taken then; later calls refresh the
  // texts and the menu.
  if (!indicator_) {
    std::string id = model.id.empty() ? "mivo-desktop" : model.id;
    indicator_ = new_indicator(id.c_str(), "mivo-desktop");
    // Without a usable picture the theme icon "mivo-desktop" stays and tray_icon_path_ remains
    // empty.
    if (auto icon = tray_icon_file(model)) {
      tray_icon_path_ = icon->string();
      app_indicator_set_icon_full(indicator_, icon->c_str(), model.title.c_str());
    }
    // Without a StatusNotifier host the item falls back to an XEmbed tray icon,
    // which shows no title.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(indicator_), "connected")) {
      // The signal connected below reports changes, so the state at the start is read here,
      // provided the library has the property.
      gboolean connected = FALSE;
      g_object_get(indicator_, "connected", &connected, nullptr);
      status_notifier_host_ = connected;
    }
    g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                       static_cast<GtkShell*>(self)->status_notifier_host_ = connected;
                     }),
                     this);
    // An indicator starts out passive, that is hidden. It is made active after the picture is set,
    // so it does not first appear with the theme icon.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  app_indicator_set_label(indicator_, model.title.c_str(), model.title.c_str());
  // The model's title fills in when it has no tooltip, here and for the fallback icon.
  app_indicator_set_title(indicator_, (model.tooltip.empty() ? model.title : model.tooltip).c_str());
  set_fallback_tooltip(indicator_, model.tooltip.empty() ? model.title : model.tooltip);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_of(this, model.menu)));
#endif
}

Status GtkShell::notify_status(const std::string& text) {
  // Queued to the main loop, where notices_ and the fields read here belong. The caller learns
  // whether the task was queued, not whether a notice appeared.
  return run_on_main([this, text] {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // A clear always goes out, so a notification shown earlier is withdrawn.
    if (!text.empty() && x11_rules::status_area_shows_title(status_notifier_host_, desktop ? desktop : "")) return;
    notices_.show(text, tray_icon_path_);
  });
}

#ifdef MIVO_TEST_BUILD
Status GtkShell::activate_menu_item(const std::string& id) {
  return to_status(on_main<std::monostate>([this, id]() -> std::expected<std::monostate, std::string> {
#ifdef MIVO_HAVE_APPINDICATOR
    // Looks through the menu as rendered and not through the model, so a test takes the same way
    // as a click.
    GtkMenu* menu = indicator_ ? app_indicator_get_menu(indicator_) : nullptr;
    if (!menu) return std::unexpected(std::string("no status item menu is shown"));
    GtkMenuItem* item = find_rendered_item(GTK_WIDGET(menu), id);
    if (!item) return std::unexpected("no menu entry " + id);
    if (!gtk_widget_is_sensitive(GTK_WIDGET(item))) return std::unexpected("menu entry " + id + " is disabled");
    gtk_menu_item_activate(item);
    return std::monostate{};
#else
    return std::unexpected("no status item in this build: " + id);
#endif
  }));
}
#endif

// ---------------------------------------------------------------- the rest of the session

Status GtkShell::open_url(const std::string& url) {
  GError* err = nullptr;
  // Starts the desktop's default application for the link. Success means that it was launched, not
  // that it could show the page.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string text = err ? err->message : "could not open the link";
    if (err) g_error_free(err);
    return std::unexpected(text);
  }
  return {};
}

Status GtkShell::open_path(const std::filesystem::path& path) {
  // Just an absolute path can be turned into a file URI, so a relative one is first resolved
  // against the working directory.
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr);
  if (!uri) return std::unexpected("not a file path: " + path.string());
  std::string u = uri;
  g_free(uri);
  return open_url(u);
}

std::filesystem::path GtkShell::log_folder(const std::string& identifier) const {
  const char* state = std::getenv("XDG_STATE_HOME");
  // An empty or relative XDG_STATE_HOME is ignored. With the variable unset, the logs of "app" go
  // to .local/state/app in the home folder.
  std::filesystem::path base = state && *state == '/' ? std::filesystem::path(state)
                                                     : std::filesystem::path(g_get_home_dir()) / ".local" / "state";
  return base / identifier;
}

std::filesystem::path GtkShell::downloads_folder() const {
  // Null when no such folder is configured; "Downloads" in the home folder is then the answer,
  // without a check that it exists.
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (d && *d) return d;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::string GtkShell::arch_name() const {
  struct utsname u;
  if (uname(&u) != 0) return "unknown";
  // The kernel's own name for the machine, for example "x86_64".
  return u.machine;
}

}  // namespace

// To be called on the thread that will call run(), since both GTK and the shell take it as the
// main thread. Without a display the process ends with code 1, so a caller that gets a shell back
// has a display.
std::unique_ptr<Shell> make_gtk_shell(int& argc, char**& argv, std::unique_ptr<GlobalShortcuts> shortcuts) {
  // The desktop side speaks X11, so the windows must live there too.
  gdk_set_allowed_backends("x11");
  // The choice of backend above has to come before this call, which opens the display. GTK also
  // takes its own options out of argc and argv.
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("[mivo-desktop] shell: cannot open the display\n", stderr);
    std::exit(1);
  }
  return std::make_unique<GtkShell>(std::move(shortcuts));
}

}  // namespace mivo::platform::linux_backend
