#pragma once
// The general pasteboard on X11: the CLIPBOARD selection. Our contents are owned
// by a hidden window that a thread of ours services ("x11-clipboard"); another
// owner's contents are read target by target on a connection of their own. The
// change count moves with every new owner, seen through XFixes, and with every
// clear of ours, exactly once.
#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/thread.h"
#include "platform/x11_rules.h"

namespace mivo::platform::linux_backend {

class X11Clipboard {
 public:
  // Fails with the reason when the display or the thread is not available.
  static std::expected<std::unique_ptr<X11Clipboard>, std::string> start();
  ~X11Clipboard();

  std::vector<PasteboardItem> items();
  int64_t change_count() const { return change_count_.load(); }
  // How many requests for our contents' data were answered.
  uint64_t reads_served() const { return reads_served_.load(); }
  void clear();
  bool write(const std::vector<PasteboardItem>& items);
  bool set_string(const std::string& type, const std::string& value);

 private:
  X11Clipboard() = default;
  void run();
  // Runs f on the clipboard thread and waits for it.
  bool on_thread(std::function<bool()> f);
  void wake();
  void handle(XEvent& ev);
  void serve(const XSelectionRequestEvent& req);
  bool take_ownership();  // clipboard thread
  bool claim();           // clipboard thread: take_ownership, kept in owned_
  Time server_time();     // clipboard thread

  std::vector<x11_rules::Target> read_other_targets();
  std::optional<std::pair<Atom, std::string>> convert(Atom target, std::chrono::steady_clock::time_point deadline);

  // clipboard thread
  Display* owner_ = nullptr;
  Window owner_win_ = 0;
  Atom clipboard_ = 0, targets_ = 0, timestamp_ = 0, incr_ = 0, atom_atom_ = 0, utf8_ = 0;
  int fixes_event_base_ = -1;
  Time own_time_ = 0;
  bool saw_own_notify_ = false;
  size_t max_property_bytes_ = 0;
  int wake_fds_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::optional<NamedThread> thread_;

  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;

  // Our contents while we own the selection (any thread, under the mutex).
  std::mutex data_mutex_;
  bool owned_ = false;
  PasteboardItem item_;
  std::vector<x11_rules::Target> targets_data_;

  std::atomic<int64_t> change_count_{1};
  std::atomic<uint64_t> reads_served_{0};

  // Reading another owner's contents.
  std::mutex reader_mutex_;
  Display* reader_ = nullptr;
  Window reader_win_ = 0;
  Atom reader_prop_ = 0;
};

}  // namespace mivo::platform::linux_backend
