#pragma once
// SimShell: an in-process, deterministic web-view shell for tests. Its "main
// thread" is a dedicated thread draining a task queue; everything the program
// asks of the shell is recorded for the test to read back.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/shell.h"

namespace mivo::platform::sim {

struct SimWindow {
  WindowOptions options;
  std::string url;  // current URL (local pages as local_page_url)
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool focusable = true;
  bool always_on_top = false;
  int drags = 0;  // start_drag calls
  PhysicalPosition position{100, 100};
  double width = 0, height = 0;  // logical inner size
  std::vector<std::string> scripts;  // evaluate_script calls, in order
  std::vector<std::pair<std::string, Json>> events;  // emit_to / emit_all received
  std::set<std::string> listened;  // events the page listens to
};

// A page command's answer as the page receives it: the value's JSON text, or the
// refusal text.
struct CommandAnswer {
  std::string window;
  std::string command;
  bool ok = false;
  std::string text;
};

struct EmittedEvent {
  std::string target;  // a label, or "*" for emit_all
  std::string event;
  Json payload;
};

class SimShell final : public Shell {
 public:
  explicit SimShell(std::filesystem::path home);
  ~SimShell() override;

  // ---- Shell
  Status run_on_main(std::function<void()> f) override;
  Status run_on_main_after(std::chrono::milliseconds delay, std::function<void()> f) override;
  bool on_main_thread() const override;
  int run() override;
  void quit(int exit_code) override;
  Status create_window(WindowOptions options) override;
  bool has_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status set_focusable(const std::string& label, bool focusable) override;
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
  Status destroy(const std::string& label) override;
  Status start_drag(const std::string& label) override;
  Status evaluate_script(const std::string& label, const std::string& script) override;
  Status emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  Status emit_all(const std::string& event, const Json& payload) override;
  void set_command_handler(std::function<void(CommandCall, Responder)> handler) override;
  void set_access_check(AccessCheck check) override;
  void set_window_event_handler(std::function<void(const WindowEvent&)> handler) override;
  void set_scheme_handler(SchemeHandler handler) override;
  void set_end_request_handler(std::function<void(const std::string& signal)> handler) override;
  void listen(const std::string& event, EventListener listener) override;
  void set_launch_handler(LaunchHandler handler) override;
  Status hand_over_launch(std::vector<std::string> args, std::string cwd) override;
  Status set_tray(const TrayModel& model) override;
  std::optional<TrayModel> tray() const override;
  Status notify_status(const std::string& text) override;
  void set_menu_handler(std::function<void(const std::string& id)> handler) override;
  Status register_shortcut(const std::string& accelerator) override;
  Status unregister_shortcut(const std::string& accelerator) override;
  void unregister_all_shortcuts() override;
  bool is_shortcut_registered(const std::string& accelerator) const override;
  void set_shortcut_handler(ShortcutHandler handler) override;
  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status set_activation_policy(ActivationPolicy policy) override;
  std::filesystem::path settings_folder(const std::string& identifier) const override;
  std::filesystem::path log_folder(const std::string& identifier) const override;
  std::filesystem::path downloads_folder() const override;
  std::filesystem::path home_folder() const override;
  std::filesystem::path executable_path() const override {
    return "/Applications/MIVO Desktop.app/Contents/MacOS/mivo-desktop";
  }
  std::string os_name() const override { return os_name_; }
  std::string arch_name() const override { return arch_name_; }

  // ---- what a test scripts
  // A page in window `label` calls a command; waits (real time, bounded) for the answer.
  CommandResult invoke(const std::string& label, const std::string& command, Json args = Json::object());
  CommandResult invoke_from(const CallOrigin& origin, const std::string& command, Json args = Json::object());
  void fire_menu(const std::string& id);
  void fire_shortcut(const std::string& accelerator, ShortcutState state);
  void fire_window_event(const WindowEvent& event);
  // A shell event reaches the application's listeners (on the main thread).
  void fire_shell_event(const std::string& event, const Json& payload);
  // The session asks the program to end, as SIGTERM does.
  void request_end(const std::string& signal);
  // The page of a window finished loading url (callbacks run on the main thread).
  void finish_page_load(const std::string& label, const std::string& url);
  // Requests a navigation / new window / download the way a page would.
  NavigationDecision request_navigation(const std::string& label, const std::string& url);
  // An admitted popup becomes a window of its own, showing url.
  std::optional<PopupWindow> request_new_window(const std::string& label, const std::string& url);
  SchemeResponse fetch_local(const std::string& path);
  // Shortcuts another application holds: registering them fails.
  void hold_shortcut_elsewhere(const std::string& accelerator);
  // Runs everything queued for the main thread, then returns.
  void drain();
  // Main-loop timers run on the shell's own time, which only this moves: every
  // timer due within `by` runs on the main thread, in the order it falls due.
  void advance_timers(std::chrono::milliseconds by);
  // The delays of the timers still waiting, from the shell's current time.
  std::vector<std::chrono::milliseconds> pending_timers() const;
  // The next `times` creations of label fail (-1: all of them); with half_made the
  // failed creation still leaves a window behind, as a toolkit may.
  void fail_window_creation(const std::string& label, std::string error, int times = -1, bool half_made = false);
  // Script evaluations in label fail with error (none: they succeed again).
  void fail_evaluation(const std::string& label, std::optional<std::string> error);
  // Sees each evaluation on the calling thread before it is recorded, outside
  // the shell's lock (a real shell's evaluation waits for its main thread there).
  void set_evaluation_observer(std::function<void(const std::string& label, const std::string& script)> observer);
  void fail_run_on_main(std::optional<std::string> error);
  // open_url fails with this text while it is set.
  void fail_open_url(std::optional<std::string> error);
  // set_tray fails with this text while it is set.
  void fail_tray(std::optional<std::string> error);
  void set_monitors(std::vector<Monitor> m);
  // The user minimized (or restored) the window.
  void set_minimized(const std::string& label, bool minimized);
  void set_platform(std::string os, std::string arch);
  // A status area that shows no title beside the item: status notices then go
  // out as notifications (read back with notifications()).
  void set_status_area_shows_title(bool shows);

  // ---- what a test reads back
  std::optional<SimWindow> window(const std::string& label) const;
  std::vector<EmittedEvent> emitted() const;
  // Every answer invoke gave, in order.
  std::vector<CommandAnswer> answers() const;
  std::vector<std::string> opened_urls() const;
  // The notifications' texts in order, "" for a withdrawal.
  std::vector<std::string> notifications() const;
  // How often create_window was asked for label, failures included.
  int creation_attempts(const std::string& label) const;
  std::vector<std::filesystem::path> opened_paths() const;
  std::optional<ActivationPolicy> activation_policy() const;
  std::vector<std::string> registered_shortcuts() const;
  std::optional<int> quit_code() const;
  // The shell events the application listens for, once per listener.
  std::vector<std::string> listened_shell_events() const;
  void clear_records();

 private:
  void main_loop();
  CommandResult answer_of(const CallOrigin& origin, const std::string& command, Json args);
  WindowOptions* options_of(const std::string& label);
  void notify_listeners(const std::string& event, const Json& payload);

  std::filesystem::path home_;
  std::string os_name_ = "macos", arch_name_ = "aarch64";

  mutable std::mutex mutex_;  // guards everything below except the queue
  std::map<std::string, SimWindow> windows_;
  std::optional<std::string> tray_failure_;
  std::vector<EmittedEvent> emitted_;
  std::vector<CommandAnswer> answers_;
  std::vector<std::string> opened_urls_;
  std::vector<std::filesystem::path> opened_paths_;
  std::optional<TrayModel> tray_;
  bool shows_title_ = true;
  std::vector<std::string> notifications_;
  std::set<std::string> shortcuts_, held_elsewhere_;
  std::optional<ActivationPolicy> policy_;
  std::optional<int> quit_code_;
  struct WindowFailure {
    std::string error;
    int remaining = -1;
    bool half_made = false;
  };
  std::map<std::string, WindowFailure> window_failures_;
  std::map<std::string, std::string> evaluation_failures_;
  std::function<void(const std::string&, const std::string&)> evaluation_observer_;
  std::map<std::string, int> creation_attempts_;
  std::optional<std::string> run_on_main_failure_;
  std::optional<std::string> open_url_failure_;
  std::vector<Monitor> monitors_;
  std::function<void(CommandCall, Responder)> command_handler_;
  AccessCheck access_check_;
  std::function<void(const WindowEvent&)> window_event_handler_;
  SchemeHandler scheme_handler_;
  std::function<void(const std::string&)> menu_handler_;
  ShortcutHandler shortcut_handler_;
  std::function<void(const std::string&)> end_request_handler_;
  std::multimap<std::string, EventListener> listeners_;
  LaunchHandler launch_handler_;

  struct Timer {
    std::chrono::milliseconds due;
    uint64_t order;
    std::function<void()> f;
  };
  mutable std::mutex timers_mutex_;  // never held while a timer runs
  std::vector<Timer> timers_;
  std::chrono::milliseconds timer_now_{0};
  uint64_t timer_order_ = 0;

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  int running_tasks_ = 0;
  bool stopping_ = false;
  std::thread main_thread_;
  std::thread::id main_id_;
};

}  // namespace mivo::platform::sim
