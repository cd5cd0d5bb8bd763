/*
 * Keeps a whole application shell in memory for tests: windows, tray, shortcuts, timers and opened
 * links are plain records that a test scripts and reads back. One thread, started by the
 * constructor, plays the main thread and takes tasks from a queue guarded by queue_mutex_; timers
 * have timers_mutex_, and nearly all other state sits under mutex_. Handlers are copied under
 * mutex_ and called after it is released, so they can call back into the shell. The fire methods
 * queue a task that calls the handler, then drain the queue, so a test sees the effects when they
 * return. Commands take another path: an access check, then a handler on its own thread whose
 * reply the caller waits for.
 */
#include "platform/sim/sim_shell.h"

#include <algorithm>
#include <chrono>

#include "platform/thread.h"

namespace mivo::platform::sim {

namespace {
// The getters further down that return a value build this same text themselves, so a change of
// wording has to be made in both places.
Status no_window(const std::string& label) { return std::unexpected("window not found: " + label); }
}  // namespace

// The built-in monitor is given in physical pixels: 2880 x 1800 at a scale of 2.0 is 1440 x 900 in
// logical units. The work area starts 50 pixels down and is 50 shorter (1800 - 50 = 1750).
SimShell::SimShell(std::filesystem::path home) : home_(std::move(home)) {
  Monitor m;
  m.name = "Built-in Display";
  m.size = {2880, 1800};
  m.work_position = {0, 50};
  m.work_size = {2880, 1750};
  m.scale_factor = 2.0;
  monitors_.push_back(m);
  main_thread_ = std::thread([this] { main_loop(); });
  std::unique_lock l(queue_mutex_);
  // on_main_thread reads main_id_ without a lock, so the id has to be written before the
  // constructor returns and never changes afterwards.
  queue_cv_.wait(l, [&] { return main_id_ != std::thread::id(); });
}

// Tasks already queued still run before the join returns, while new ones are refused from here on.
// Timers not yet due are dropped. It must not run on the main thread, because a thread cannot join
// itself.
SimShell::~SimShell() {
  {
    std::lock_guard l(queue_mutex_);
    stopping_ = true;
  }
  queue_cv_.notify_all();
  main_thread_.join();
}

// Runs tasks one at a time in the order they were queued, each without queue_mutex_ held, so a
// task may queue more work.
void SimShell::main_loop() {
  pthread_setname_np(pthread_self(), "sim-main");
  {
    std::lock_guard l(queue_mutex_);
    main_id_ = std::this_thread::get_id();
  }
  queue_cv_.notify_all();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock l(queue_mutex_);
      queue_cv_.wait(l, [&] { return stopping_ || !queue_.empty(); });
      // An empty queue here means that stopping_ ended the wait. With tasks left the loop goes on,
      // so a stop loses none of them.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the same lock that takes the task off the queue. Otherwise drain could find
      // the queue empty and nothing running just before the task starts.
      ++running_tasks_;
    }
    task();
    {
      std::lock_guard l(queue_mutex_);
      --running_tasks_;
    }
    // Wakes drain, which waits for the count to fall to zero as well as for an empty queue.
    queue_cv_.notify_all();
  }
}

// Only queues the task and returns. Called on the main thread it does not run f inline either: f
// comes after the current task and those queued before it. The two locks are taken one after the
// other, never nested.
Status SimShell::run_on_main(std::function<void()> f) {
  {
    std::lock_guard l(mutex_);
    if (run_on_main_failure_) return std::unexpected(*run_on_main_failure_);
  }
  {
    std::lock_guard l(queue_mutex_);
    if (stopping_) return std::unexpected(std::string("the event loop has ended"));
    queue_.push_back(std::move(f));
  }
  queue_cv_.notify_all();
  return {};
}

// Timers live on a simulated clock that moves only in advance_timers; no real time passes. A
// negative delay counts as zero, and even a zero delay waits for the next advance. With the clock
// at 200 ms, a delay of 50 ms falls due at 250.
Status SimShell::run_on_main_after(std::chrono::milliseconds delay, std::function<void()> f) {
  {
    std::lock_guard l(queue_mutex_);
    if (stopping_) return std::unexpected(std::string("the event loop has ended"));
  }
  std::lock_guard l(timers_mutex_);
  timers_.push_back({timer_now_ + std::max(delay, std::chrono::milliseconds(0)), timer_order_++, std::move(f)});
  return {};
}

// Moves the simulated clock and runs what falls due on the main thread, in order of due time.
// Advancing by 100 ms from 0 with a timer at 30 that sets another with a delay of 50 runs both, at
// 30 and 80, and leaves the clock at 100. Call it from outside the main thread: there drain
// returns at once, so the tasks would run only after the whole advance.
void SimShell::advance_timers(std::chrono::milliseconds by) {
  const auto until = [&] {
    std::lock_guard l(timers_mutex_);
    return timer_now_ + by;
  }();
  // One timer at a time, so that a timer set by another one runs too when it
  // falls due within the same advance.
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard l(timers_mutex_);
      // Timers due at the same moment run in the order they were set, which is what order records.
      auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      if (next == timers_.end() || next->due > until) {
        timer_now_ = until;
        break;
      }
      // The clock stands at the timer's own due time while it runs, so a delay it asks for counts
      // from there and not from the end of the advance.
      timer_now_ = next->due;
      f = std::move(next->f);
      timers_.erase(next);
    }
    (void)run_on_main(std::move(f));
    // Waits for the task, so that a timer it sets is already in timers_ at the next search.
    drain();
  }
}

// Gives the time left until each timer and not its due time: a timer due at 250 with the clock at
// 200 shows as 50 ms. The soonest comes first.
std::vector<std::chrono::milliseconds> SimShell::pending_timers() const {
  std::lock_guard l(timers_mutex_);
  std::vector<std::chrono::milliseconds> out;
  for (const auto& t : timers_) out.push_back(t.due - timer_now_);
  std::sort(out.begin(), out.end());
  return out;
}

bool SimShell::on_main_thread() const { return std::this_thread::get_id() == main_id_; }

// On the main thread the calling task is itself counted in running_tasks_, so the wait could not
// succeed and the call returns at once. Elsewhere it gives up after 10 seconds without reporting
// that.
void SimShell::drain() {
  if (on_main_thread()) return;
  std::unique_lock l(queue_mutex_);
  queue_cv_.wait_for(l, std::chrono::seconds(10), [&] { return queue_.empty() && running_tasks_ == 0; });
}

// Does not block until quit is called. It lets the queued tasks finish and returns the recorded
// code, or 0 when there is none.
int SimShell::run() {
  drain();
  std::lock_guard l(mutex_);
  return quit_code_.value_or(0);
}

// Only records the code, the last call winning; the main thread keeps taking tasks until the
// destructor runs.
void SimShell::quit(int exit_code) {
  std::lock_guard l(mutex_);
  quit_code_ = exit_code;
}

// Each call counts as an attempt, also one refused for a duplicate label or by a scripted failure.
Status SimShell::create_window(WindowOptions options) {
  std::lock_guard l(mutex_);
  ++creation_attempts_[options.label];
  if (windows_.count(options.label)) return std::unexpected("a window with the label `" + options.label + "` already exists");
  std::optional<std::string> failure;
  bool half_made = false;
  // The error and half_made are copied out first, because the entry may be erased two lines
  // further on. A count of 2 goes to 1, then to 0 and is erased, so the third attempt succeeds; a
  // negative count is never lowered and fails until it is cleared.
  if (auto f = window_failures_.find(options.label); f != window_failures_.end()) {
    failure = f->second.error;
    half_made = f->second.half_made;
    if (f->second.remaining > 0 && --f->second.remaining == 0) window_failures_.erase(f);
    if (!half_made) return std::unexpected(*failure);
  }
  SimWindow w;
  // An address with "://" in it, or one starting with "mivo:", is kept as given. Anything else,
  // such as settings.html, is taken as a page of the application and goes through local_page_url.
  w.url = options.url.find("://") == std::string::npos && options.url.rfind("mivo:", 0) != 0
              ? local_page_url(options.url)
              : options.url;
  w.visible = options.visible;
  // A window created hidden does not start focused, whatever the options ask.
  w.focused = options.visible && options.focused;
  w.focusable = options.focusable;
  w.always_on_top = options.always_on_top;
  w.width = options.width;
  w.height = options.height;
  // The position is set only when both coordinates are given. Options are in logical units and the
  // stored position is physical, with 2 as the built-in monitor's scale: 100, 50 becomes 200, 100.
  if (options.x && options.y)
    w.position = {static_cast<int32_t>(*options.x * 2), static_cast<int32_t>(*options.y * 2)};
  // The options are moved only after the fields above were read from them; from here on the label
  // has to come from w.options.
  w.options = std::move(options);
  std::string label = w.options.label;
  windows_.emplace(label, std::move(w));
  // A half-made failure leaves the window in the map although the caller gets an error. A retry
  // with the same label then fails as a duplicate until the window is destroyed.
  if (failure) return std::unexpected(*failure);
  return {};
}

// Removes the record together with its scripts and events. No window event is fired; a test that
// needs one calls fire_window_event.
Status SimShell::destroy(const std::string& label) {
  std::lock_guard l(mutex_);
  if (windows_.erase(label) == 0) return no_window(label);
  return {};
}

bool SimShell::has_window(const std::string& label) const {
  std::lock_guard l(mutex_);
  return windows_.count(label) > 0;
}
std::vector<std::string> SimShell::window_labels() const {
  std::lock_guard l(mutex_);
  std::vector<std::string> r;
  for (auto& [k, _] : windows_) r.push_back(k);
  return r;
}

// Each use makes one method that locks, finds the window and applies body to it as w. The
// signature must name its first parameter label, because the macro refers to it. A body may hold
// several statements, but a comma in it has to stand inside round parentheses, as in the loop
// header of focus, or the preprocessor takes it for a further argument.
#define SIM_WINDOW_OP(name, body)                                      \
  Status SimShell::name {                                              \
    std::lock_guard l(mutex_);                                         \
    auto it = windows_.find(label);                                    \
    if (it == windows_.end()) return no_window(label);                 \
    SimWindow& w = it->second;                                         \
    body;                                                              \
    return {};                                                         \
  }

// Hiding a window also drops its focus. Focusing clears the focus of all windows and shows this
// one, but gives it the focus only if it is focusable; otherwise no window is focused afterwards.
SIM_WINDOW_OP(show(const std::string& label), w.visible = true)
SIM_WINDOW_OP(hide(const std::string& label), w.visible = false; w.focused = false)
SIM_WINDOW_OP(focus(const std::string& label), for (auto& [_, o] : windows_) o.focused = false; w.visible = true;
              w.focused = w.focusable)
SIM_WINDOW_OP(unminimize(const std::string& label), w.minimized = false)
SIM_WINDOW_OP(start_drag(const std::string& label), ++w.drags)
SIM_WINDOW_OP(set_focusable(const std::string& label, bool focusable), w.focusable = focusable)
SIM_WINDOW_OP(set_always_on_top(const std::string& label, bool on_top), w.always_on_top = on_top)
SIM_WINDOW_OP(set_title(const std::string& label, const std::string& title), w.options.title = title)
SIM_WINDOW_OP(set_position(const std::string& label, PhysicalPosition p), w.position = p)
SIM_WINDOW_OP(set_size(const std::string& label, double width, double height), w.width = width; w.height = height)
SIM_WINDOW_OP(navigate(const std::string& label, const std::string& url), w.url = url)
#undef SIM_WINDOW_OP

Status SimShell::evaluate_script(const std::string& label, const std::string& script) {
  // Nothing is executed; the script is only recorded. The observer is called without the lock and
  // before the window is looked up, so it also sees scripts for windows that do not exist or are
  // set to fail, which are not recorded.
  std::function<void(const std::string&, const std::string&)> observer;
  {
    std::lock_guard l(mutex_);
    observer = evaluation_observer_;
  }
  if (observer) observer(label, script);
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  // This failure stays in force for each later script until fail_evaluation is called without an
  // error.
  if (auto f = evaluation_failures_.find(label); f != evaluation_failures_.end()) return std::unexpected(f->second);
  it->second.scripts.push_back(script);
  return {};
}

void SimShell::set_evaluation_observer(
    std::function<void(const std::string& label, const std::string& script)> observer) {
  std::lock_guard l(mutex_);
  evaluation_observer_ = std::move(observer);
}

std::expected<bool, std::string> SimShell::is_visible(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  return it->second.visible;
}
// An unknown label is ignored here, where the other window methods return an error.
void SimShell::set_minimized(const std::string& label, bool minimized) {
  std::lock_guard l(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.minimized = minimized;
}
std::expected<bool, std::string> SimShell::is_minimized(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  return it->second.minimized;
}
std::expected<bool, std::string> SimShell::is_focused(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  return it->second.focused;
}
std::expected<PhysicalPosition, std::string> SimShell::outer_position(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  return it->second.position;
}
// The stored size is logical and is multiplied by the first monitor's scale, or by 1.0 with no
// monitors: 800 x 600 at 2.0 gives 1600 x 1200. Fractions of a pixel are cut off.
std::expected<PhysicalSize, std::string> SimShell::outer_size(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  double scale = monitors_.empty() ? 1.0 : monitors_.front().scale_factor;
  return PhysicalSize{static_cast<uint32_t>(it->second.width * scale), static_cast<uint32_t>(it->second.height * scale)};
}
std::expected<double, std::string> SimShell::scale_factor(const std::string& label) const {
  std::lock_guard l(mutex_);
  if (!windows_.count(label)) return std::unexpected("window not found: " + label);
  return monitors_.empty() ? 1.0 : monitors_.front().scale_factor;
}
// The window's top left corner alone decides the monitor. Left and top edges belong to it, right
// and bottom edges do not: on a monitor at 0 and 2880 wide, x = 2879 is inside and 2880 is
// outside. A corner on no monitor gives an empty optional and not an error.
std::expected<std::optional<Monitor>, std::string> SimShell::current_monitor(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  for (auto& m : monitors_) {
    auto p = it->second.position;
    if (p.x >= m.position.x && p.y >= m.position.y && p.x < m.position.x + static_cast<int32_t>(m.size.width) &&
        p.y < m.position.y + static_cast<int32_t>(m.size.height))
      return std::optional<Monitor>(m);
  }
  return std::optional<Monitor>();
}
std::vector<Monitor> SimShell::monitors() const {
  std::lock_guard l(mutex_);
  return monitors_;
}
std::expected<std::string, std::string> SimShell::url(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  return it->second.url;
}

// The event is recorded and reported as sent even when no such window exists. An existing window
// gets it whether or not its page listened for it.
Status SimShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  std::lock_guard l(mutex_);
  emitted_.push_back({label, event, payload});
  if (auto it = windows_.find(label); it != windows_.end()) it->second.events.emplace_back(event, payload);
  return {};
}
// Leaves one record under the label "*", however many windows there are, and adds the event to
// each window's own list.
Status SimShell::emit_all(const std::string& event, const Json& payload) {
  std::lock_guard l(mutex_);
  emitted_.push_back({"*", event, payload});
  for (auto& [_, w] : windows_) w.events.emplace_back(event, payload);
  return {};
}

// Setting a handler replaces the previous one. A call already under way keeps the copy it took, so
// the old handler can still be running after this returns.
void SimShell::set_command_handler(std::function<void(CommandCall, Responder)> handler) {
  std::lock_guard l(mutex_);
  command_handler_ = std::move(handler);
}
void SimShell::set_access_check(AccessCheck check) {
  std::lock_guard l(mutex_);
  access_check_ = std::move(check);
}
void SimShell::set_window_event_handler(std::function<void(const WindowEvent&)> handler) {
  std::lock_guard l(mutex_);
  window_event_handler_ = std::move(handler);
}
void SimShell::set_scheme_handler(SchemeHandler handler) {
  std::lock_guard l(mutex_);
  scheme_handler_ = std::move(handler);
}
void SimShell::set_end_request_handler(std::function<void(const std::string& signal)> handler) {
  std::lock_guard l(mutex_);
  end_request_handler_ = std::move(handler);
}
void SimShell::listen(const std::string& event, EventListener listener) {
  std::lock_guard l(mutex_);
  listeners_.emplace(event, std::move(listener));
}
void SimShell::set_launch_handler(LaunchHandler handler) {
  std::lock_guard l(mutex_);
  launch_handler_ = std::move(handler);
}
// Plays a second launch that passes its arguments on. The launch handler runs first, then any
// links among the arguments go to the deep link listeners as a single payload. This only queues
// the work, so a test has to call drain before it looks at the effects.
Status SimShell::hand_over_launch(std::vector<std::string> args, std::string cwd) {
  return run_on_main([this, args = std::move(args), cwd = std::move(cwd)] {
    LaunchHandler h;
    {
      std::lock_guard l(mutex_);
      h = launch_handler_;
    }
    if (h) h(args, cwd);
    if (auto links = scheme_links(args); !links.empty()) notify_listeners(kDeepLinkEvent, Json(links));
  });
}
// Runs the listeners on the calling thread. They are copied first, so one that calls listen
// neither deadlocks nor disturbs the loop.
void SimShell::notify_listeners(const std::string& event, const Json& payload) {
  std::vector<EventListener> targets;
  {
    std::lock_guard l(mutex_);
    auto [from, to] = listeners_.equal_range(event);
    for (auto it = from; it != to; ++it) targets.push_back(it->second);
  }
  for (auto& t : targets) t(payload);
}
// A scripted failure leaves the previous model in place.
Status SimShell::set_tray(const TrayModel& model) {
  std::lock_guard l(mutex_);
  if (tray_failure_) return std::unexpected(*tray_failure_);
  tray_ = model;
  return {};
}
// The text counts as a notification only while the status area cannot show a title; in both cases
// the call succeeds.
Status SimShell::notify_status(const std::string& text) {
  std::lock_guard l(mutex_);
  if (!shows_title_) notifications_.push_back(text);
  return {};
}
void SimShell::set_status_area_shows_title(bool shows) {
  std::lock_guard l(mutex_);
  shows_title_ = shows;
}
std::vector<std::string> SimShell::notifications() const {
  std::lock_guard l(mutex_);
  return notifications_;
}
std::optional<TrayModel> SimShell::tray() const {
  std::lock_guard l(mutex_);
  return tray_;
}
void SimShell::set_menu_handler(std::function<void(const std::string& id)> handler) {
  std::lock_guard l(mutex_);
  menu_handler_ = std::move(handler);
}

// An accelerator held elsewhere and one already registered here give the same error. The first is
// refused before the insert, so it never appears among the registered ones.
Status SimShell::register_shortcut(const std::string& accelerator) {
  std::lock_guard l(mutex_);
  if (held_elsewhere_.count(accelerator))
    return std::unexpected("HotKey already registered: " + accelerator);
  if (!shortcuts_.insert(accelerator).second) return std::unexpected("HotKey already registered: " + accelerator);
  return {};
}
Status SimShell::unregister_shortcut(const std::string& accelerator) {
  std::lock_guard l(mutex_);
  if (!shortcuts_.erase(accelerator)) return std::unexpected("HotKey not registered: " + accelerator);
  return {};
}
void SimShell::unregister_all_shortcuts() {
  std::lock_guard l(mutex_);
  shortcuts_.clear();
}
bool SimShell::is_shortcut_registered(const std::string& accelerator) const {
  std::lock_guard l(mutex_);
  return shortcuts_.count(accelerator) > 0;
}
void SimShell::set_shortcut_handler(ShortcutHandler handler) {
  std::lock_guard l(mutex_);
  shortcut_handler_ = std::move(handler);
}

// Nothing is really opened. A failing call leaves no record, so opened_urls lists only those that
// succeeded.
Status SimShell::open_url(const std::string& url) {
  std::lock_guard l(mutex_);
  if (open_url_failure_) return std::unexpected(*open_url_failure_);
  opened_urls_.push_back(url);
  return {};
}
Status SimShell::open_path(const std::filesystem::path& path) {
  std::lock_guard l(mutex_);
  opened_paths_.push_back(path);
  return {};
}
Status SimShell::set_activation_policy(ActivationPolicy policy) {
  std::lock_guard l(mutex_);
  policy_ = policy;
  return {};
}

// This and the folders below follow the macOS layout under the home given to the constructor. The
// paths are only built; no folder is created.
std::filesystem::path SimShell::settings_folder(const std::string& identifier) const {
  return home_ / "Library" / "Application Support" / identifier;
}
std::filesystem::path SimShell::log_folder(const std::string& identifier) const {
  return home_ / "Library" / "Logs" / identifier;
}
std::filesystem::path SimShell::downloads_folder() const { return home_ / "Downloads"; }
std::filesystem::path SimShell::home_folder() const { return home_; }

// ---- test scripting

CommandResult SimShell::invoke(const std::string& label, const std::string& command, Json args) {
  // Whether the call counts as local follows from the window's present address, so the same window
  // can lose that standing after a navigation.
  CallOrigin origin;
  origin.window_label = label;
  origin.webview_label = label;
  auto u = url(label);
  origin.page_url = u ? *u : std::string();
  origin.local = is_local_page_url(origin.page_url);
  return invoke_from(origin, command, std::move(args));
}

// Records each answer, refusals and time-outs included. The lock is taken only once the answer is
// there, since handlers may need it in the meantime.
CommandResult SimShell::invoke_from(const CallOrigin& origin, const std::string& command, Json args) {
  CommandResult r = answer_of(origin, command, std::move(args));
  CommandAnswer a{origin.window_label, command, r.has_value(), r ? to_text(*r) : r.error()};
  std::lock_guard l(mutex_);
  answers_.push_back(std::move(a));
  return r;
}

// The access check comes first and so also covers the two event commands, which are answered here
// without reaching the command handler.
CommandResult SimShell::answer_of(const CallOrigin& origin, const std::string& command, Json args) {
  AccessCheck check;
  std::function<void(CommandCall, Responder)> handler;
  {
    std::lock_guard l(mutex_);
    check = access_check_;
    handler = command_handler_;
  }
  if (check) {
    if (auto ok = check(origin, command); !ok) return std::unexpected(ok.error());
  }
  if (command == kEventListen || command == kEventUnlisten) {
    std::lock_guard l(mutex_);
    auto it = windows_.find(origin.window_label);
    // A missing or non-string event name becomes an empty string instead of an error. The answer
    // is null even when the window does not exist.
    std::string event = args.is_object() && args.contains("event") && args["event"].is_string()
                            ? args["event"].get<std::string>()
                            : std::string();
    if (it != windows_.end()) {
      if (command == kEventListen)
        it->second.listened.insert(event);
      else
        it->second.listened.erase(event);
    }
    return Json(nullptr);
  }
  if (!handler) return std::unexpected("Command " + command + " not found");
  // Shared by the waiting caller and the responder, so a reply that comes after the time-out still
  // finds its slot alive.
  auto slot = std::make_shared<ReplySlot<CommandResult>>();
  // Null arguments become an empty object, so a handler can look up keys without testing for null.
  CommandCall call{origin, command, args.is_null() ? Json::object() : std::move(args)};
  spawn_detached("sim-command", [handler, call = std::move(call), slot]() mutable {
    handler(std::move(call), [slot](CommandResult r) { slot->send(std::move(r)); });
  });
  // The handler runs on a thread of its own while the caller blocks here, for at most 30 seconds.
  auto r = slot->wait(std::chrono::seconds(30));
  if (!r) return std::unexpected(std::string("sim: no answer"));
  return *r;
}

// The handler is looked up when the task runs and not when it is queued, so one set by an earlier
// task is used. Called on the main thread, this returns before the handler has run.
void SimShell::fire_menu(const std::string& id) {
  run_on_main([this, id] {
    std::function<void(const std::string&)> h;
    {
      std::lock_guard l(mutex_);
      h = menu_handler_;
    }
    if (h) h(id);
  });
  drain();
}
void SimShell::fire_shortcut(const std::string& accelerator, ShortcutState state) {
  run_on_main([this, accelerator, state] {
    ShortcutHandler h;
    {
      std::lock_guard l(mutex_);
      // A shortcut that is not registered at the moment the task runs never reaches the handler,
      // as when an earlier task has just unregistered it.
      if (!shortcuts_.count(accelerator)) return;
      h = shortcut_handler_;
    }
    if (h) h(accelerator, state);
  });
  drain();
}
void SimShell::fire_window_event(const WindowEvent& event) {
  run_on_main([this, event] {
    std::function<void(const WindowEvent&)> h;
    {
      std::lock_guard l(mutex_);
      h = window_event_handler_;
    }
    if (h) h(event);
  });
  drain();
}

void SimShell::fire_shell_event(const std::string& event, const Json& payload) {
  run_on_main([this, event, payload] { notify_listeners(event, payload); });
  drain();
}
void SimShell::request_end(const std::string& signal) {
  run_on_main([this, signal] {
    std::function<void(const std::string&)> h;
    {
      std::lock_guard l(mutex_);
      h = end_request_handler_;
    }
    // Without a handler the request ends the application with code 0. The lock is released by now,
    // which quit needs because it takes mutex_ itself.
    if (h)
      h(signal);
    else
      quit(0);
  });
  drain();
}
void SimShell::fail_open_url(std::optional<std::string> error) {
  std::lock_guard l(mutex_);
  open_url_failure_ = std::move(error);
}

// The caller must hold mutex_ and may use the pointer only while holding it, since destroying the
// window frees the options.
WindowOptions* SimShell::options_of(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second.options;
}

// The address changes before the callbacks run, so one that asks for the window's url gets the new
// page. Started and Finished follow each other in the same task. For an unknown label nothing
// happens.
void SimShell::finish_page_load(const std::string& label, const std::string& url) {
  run_on_main([this, label, url] {
    std::function<void(PageLoadEvent, const std::string&)> cb;
    {
      std::lock_guard l(mutex_);
      if (auto* o = options_of(label)) {
        cb = o->callbacks.on_page_load;
        windows_[label].url = url;
      }
    }
    if (cb) {
      cb(PageLoadEvent::Started, url);
      cb(PageLoadEvent::Finished, url);
    }
  });
  drain();
}

// Asks the window's navigation callback on the main thread; a window without one allows
// everything. The address changes only on Allow.
NavigationDecision SimShell::request_navigation(const std::string& label, const std::string& url) {
  std::function<NavigationDecision(const std::string&)> cb;
  {
    std::lock_guard l(mutex_);
    if (auto* o = options_of(label)) cb = o->callbacks.on_navigation;
  }
  auto d = cb ? *run_on_main_wait<NavigationDecision>(
                    *this, [cb, url] { return cb(url); }, std::chrono::seconds(10), "timeout")
              : NavigationDecision::Allow;
  if (d == NavigationDecision::Allow) {
    std::lock_guard l(mutex_);
    // Looked up afresh, because the callback ran without the lock and may have destroyed the
    // window.
    if (auto it = windows_.find(label); it != windows_.end()) it->second.url = url;
  }
  return d;
}

// The result is empty when there is no callback, when the callback declines or when creation
// fails. The popup goes through create_window, so it counts as an attempt, and scripted failures
// for its label apply.
std::optional<PopupWindow> SimShell::request_new_window(const std::string& label, const std::string& url) {
  std::function<std::optional<PopupWindow>(const std::string&)> cb;
  {
    std::lock_guard l(mutex_);
    if (auto* o = options_of(label)) cb = o->callbacks.on_new_window;
  }
  if (!cb) return std::nullopt;
  auto popup = *run_on_main_wait<std::optional<PopupWindow>>(*this, [cb, url] { return cb(url); },
                                                              std::chrono::seconds(10), "timeout");
  if (!popup) return std::nullopt;
  WindowOptions o;
  o.label = popup->label;
  o.title = popup->title;
  o.url = url;
  if (!create_window(std::move(o))) return std::nullopt;
  return popup;
}

// Calls the handler on the caller's own thread, not on the main thread.
SchemeResponse SimShell::fetch_local(const std::string& path) {
  SchemeHandler h;
  {
    std::lock_guard l(mutex_);
    h = scheme_handler_;
  }
  if (!h) return SchemeResponse{404, "text/plain", "no scheme handler", {}};
  return h(path);
}

// Affects later registrations only; an accelerator already registered here stays so.
void SimShell::hold_shortcut_elsewhere(const std::string& accelerator) {
  std::lock_guard l(mutex_);
  held_elsewhere_.insert(accelerator);
}
// Zero clears the failure, a positive number is the count of attempts that fail, and a negative
// one fails until cleared. A new call replaces the earlier setting for the label.
void SimShell::fail_window_creation(const std::string& label, std::string error, int times, bool half_made) {
  std::lock_guard l(mutex_);
  if (times == 0) {
    window_failures_.erase(label);
    return;
  }
  window_failures_[label] = WindowFailure{std::move(error), times, half_made};
}
int SimShell::creation_attempts(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = creation_attempts_.find(label);
  return it == creation_attempts_.end() ? 0 : it->second;
}
void SimShell::fail_evaluation(const std::string& label, std::optional<std::string> error) {
  std::lock_guard l(mutex_);
  if (error)
    evaluation_failures_[label] = std::move(*error);
  else
    evaluation_failures_.erase(label);
}
void SimShell::fail_tray(std::optional<std::string> error) {
  std::lock_guard l(mutex_);
  tray_failure_ = std::move(error);
}
// While this is set, the fire methods queue nothing, and a timer that falls due is removed without
// running. Setting new timers still works.
void SimShell::fail_run_on_main(std::optional<std::string> error) {
  std::lock_guard l(mutex_);
  run_on_main_failure_ = std::move(error);
}
void SimShell::set_monitors(std::vector<Monitor> m) {
  std::lock_guard l(mutex_);
  monitors_ = std::move(m);
}
void SimShell::set_platform(std::string os, std::string arch) {
  std::lock_guard l(mutex_);
  os_name_ = std::move(os);
  arch_name_ = std::move(arch);
}

// Returns a copy taken under the lock, so a test has to ask again to see later changes.
std::optional<SimWindow> SimShell::window(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}
std::vector<EmittedEvent> SimShell::emitted() const {
  std::lock_guard l(mutex_);
  return emitted_;
}
std::vector<CommandAnswer> SimShell::answers() const {
  std::lock_guard l(mutex_);
  return answers_;
}
std::vector<std::string> SimShell::opened_urls() const {
  std::lock_guard l(mutex_);
  return opened_urls_;
}
std::vector<std::filesystem::path> SimShell::opened_paths() const {
  std::lock_guard l(mutex_);
  return opened_paths_;
}
std::optional<ActivationPolicy> SimShell::activation_policy() const {
  std::lock_guard l(mutex_);
  return policy_;
}
std::vector<std::string> SimShell::registered_shortcuts() const {
  std::lock_guard l(mutex_);
  return {shortcuts_.begin(), shortcuts_.end()};
}
std::optional<int> SimShell::quit_code() const {
  std::lock_guard l(mutex_);
  return quit_code_;
}
std::vector<std::string> SimShell::listened_shell_events() const {
  std::lock_guard l(mutex_);
  std::vector<std::string> out;
  for (auto& [event, _] : listeners_) out.push_back(event);
  return out;
}
// Empties the logs only. Windows, tray, shortcuts, creation counts, scripted failures and the
// events each page listens for stay as they are.
void SimShell::clear_records() {
  std::lock_guard l(mutex_);
  emitted_.clear();
  answers_.clear();
  opened_urls_.clear();
  opened_paths_.clear();
  notifications_.clear();
  for (auto& [_, w] : windows_) {
    w.scripts.clear();
    w.events.clear();
  }
}

}  // namespace mivo::platform::sim
