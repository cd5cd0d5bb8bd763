#include "platform/linux/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/linux/x11_util.h"

namespace mivo::platform::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxTargets = 64;
constexpr size_t kMaxBytes = 64u << 20;  // what one read keeps at most, all targets together
constexpr auto kReadBudget = std::chrono::seconds(3);
constexpr auto kConvertTimeout = std::chrono::milliseconds(1000);

int ms_until(Clock::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(std::min<int64_t>(ms, 1000));
}

bool wait_readable(Display* d, Clock::time_point deadline) {
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  return poll(&p, 1, ms_until(deadline)) > 0;
}

// Property bytes as the wire gives them: Xlib hands format 16 and 32 items over
// as shorts and longs.
std::string property_bytes(const unsigned char* data, int format, unsigned long n) {
  if (!data || n == 0) return {};
  if (format == 8) return std::string(reinterpret_cast<const char*>(data), n);
  std::string out;
  if (format == 16) {
    auto* s = reinterpret_cast<const short*>(data);
    for (unsigned long i = 0; i < n; ++i) {
      uint16_t v = static_cast<uint16_t>(s[i]);
      out.append(reinterpret_cast<const char*>(&v), 2);
    }
  } else if (format == 32) {
    auto* l = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < n; ++i) {
      uint32_t v = static_cast<uint32_t>(l[i]);
      out.append(reinterpret_cast<const char*>(&v), 4);
    }
  }
  return out;
}

PasteboardItem merge_items(PasteboardItem into, const std::vector<PasteboardItem>& items) {
  for (auto& item : items)
    for (auto& p : item) {
      auto it = std::find_if(into.begin(), into.end(), [&](const PasteboardPair& q) { return q.type == p.type; });
      if (it == into.end()) into.push_back(p);
    }
  return into;
}

}  // namespace

std::expected<std::unique_ptr<X11Clipboard>, std::string> X11Clipboard::start() {
  std::unique_ptr<X11Clipboard> c(new X11Clipboard());
  auto owner = x11::open_display();
  if (!owner) return std::unexpected(owner.error());
  c->owner_ = *owner;
  auto reader = x11::open_display();
  if (!reader) return std::unexpected(reader.error());
  c->reader_ = *reader;

  Display* d = c->owner_;
  c->clipboard_ = x11::atom(d, "CLIPBOARD");
  c->targets_ = x11::atom(d, "TARGETS");
  c->timestamp_ = x11::atom(d, "TIMESTAMP");
  c->incr_ = x11::atom(d, "INCR");
  c->atom_atom_ = XA_ATOM;
  c->utf8_ = x11::atom(d, "UTF8_STRING");
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  c->owner_win_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                CWEventMask, &attrs);
  XStoreName(d, c->owner_win_, "mivo clipboard");
  long max_req = XExtendedMaxRequestSize(d);
  if (max_req == 0) max_req = XMaxRequestSize(d);
  c->max_property_bytes_ = static_cast<size_t>(max_req) * 4 - 1024;

  int fixes_error = 0;
  if (XFixesQueryExtension(d, &c->fixes_event_base_, &fixes_error)) {
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), c->clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  } else {
    c->fixes_event_base_ = -1;
  }
  XSync(d, False);

  Display* r = c->reader_;
  XSetWindowAttributes rattrs{};
  rattrs.event_mask = PropertyChangeMask;
  c->reader_win_ = XCreateWindow(r, DefaultRootWindow(r), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                 CWEventMask, &rattrs);
  c->reader_prop_ = x11::atom(r, "MIVO_CLIPBOARD_READ");
  XSync(r, False);

  if (pipe2(c->wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(std::string("cannot create a pipe"));
  auto t = spawn_thread("x11-clipboard", [p = c.get()] { p->run(); });
  if (!t) return std::unexpected(t.error());
  c->thread_.emplace(std::move(*t));
  return c;
}

X11Clipboard::~X11Clipboard() {
  stop_ = true;
  wake();
  if (thread_ && thread_->joinable()) thread_->join();
  for (int fd : wake_fds_)
    if (fd >= 0) close(fd);
  x11::close_display(owner_);
  x11::close_display(reader_);
}

void X11Clipboard::wake() {
  if (wake_fds_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(wake_fds_[1], &c, 1);
  }
}

void X11Clipboard::run() {
  while (!stop_) {
    while (XPending(owner_)) {
      XEvent ev;
      XNextEvent(owner_, &ev);
      handle(ev);
    }
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard l(tasks_mutex_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
    if (!tasks.empty()) continue;  // a task may have queued events
    pollfd fds[2] = {{ConnectionNumber(owner_), POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    poll(fds, 2, 1000);
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (read(wake_fds_[0], buf, sizeof buf) > 0) {
      }
    }
  }
}

bool X11Clipboard::on_thread(std::function<bool()> f) {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, ok = false;
  };
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard l(tasks_mutex_);
    tasks_.push_back([slot, f = std::move(f)] {
      bool ok = f();
      std::lock_guard l(slot->m);
      slot->ok = ok;
      slot->done = true;
      slot->cv.notify_all();
    });
  }
  wake();
  std::unique_lock l(slot->m);
  if (!slot->cv.wait_for(l, std::chrono::seconds(5), [&] { return slot->done; })) return false;
  return slot->ok;
}

Time X11Clipboard::server_time() {
  // A zero-length append makes the server report its time in a PropertyNotify.
  Atom prop = x11::atom(owner_, "MIVO_CLIPBOARD_TIME");
  XChangeProperty(owner_, owner_win_, prop, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(owner_);
  auto deadline = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < deadline) {
    XEvent ev;
    if (XCheckWindowEvent(owner_, owner_win_, PropertyChangeMask, &ev)) {
      if (ev.xproperty.atom == prop) return ev.xproperty.time;
      continue;
    }
    wait_readable(owner_, deadline);
  }
  return CurrentTime;
}

bool X11Clipboard::take_ownership() {
  Time t = server_time();
  own_time_ = t;
  saw_own_notify_ = false;
  XSetSelectionOwner(owner_, clipboard_, owner_win_, t);
  if (XGetSelectionOwner(owner_, clipboard_) != owner_win_) return false;
  if (fixes_event_base_ < 0) {
    ++change_count_;
    return true;
  }
  // Count every owner change the server saw before ours, then ours, so the count
  // read right after this write stays until someone else writes.
  XSync(owner_, False);
  auto deadline = Clock::now() + std::chrono::milliseconds(500);
  while (!saw_own_notify_ && Clock::now() < deadline) {
    if (XPending(owner_)) {
      XEvent ev;
      XNextEvent(owner_, &ev);
      handle(ev);
      continue;
    }
    wait_readable(owner_, deadline);
  }
  if (!saw_own_notify_) ++change_count_;
  return true;
}

bool X11Clipboard::claim() {
  bool ok = take_ownership();
  std::lock_guard l(data_mutex_);
  owned_ = ok;
  return ok;
}

void X11Clipboard::handle(XEvent& ev) {
  if (fixes_event_base_ >= 0 && ev.type == fixes_event_base_ + XFixesSelectionNotify) {
    auto& fe = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
    if (fe.selection != clipboard_) return;
    ++change_count_;
    if (fe.owner == owner_win_ && fe.selection_timestamp == own_time_) saw_own_notify_ = true;
    return;
  }
  switch (ev.type) {
    case SelectionRequest:
      serve(ev.xselectionrequest);
      break;
    case SelectionClear:
      if (ev.xselectionclear.selection == clipboard_) {
        std::lock_guard l(data_mutex_);
        owned_ = false;
        item_.clear();
        targets_data_.clear();
      }
      break;
    default:
      break;
  }
}

void X11Clipboard::serve(const XSelectionRequestEvent& req) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = req.display;
  reply.xselection.requestor = req.requestor;
  reply.xselection.selection = req.selection;
  reply.xselection.target = req.target;
  reply.xselection.time = req.time;
  reply.xselection.property = None;
  Atom prop = req.property == None ? req.target : req.property;  // obsolete clients name no property
  if (req.selection == clipboard_ && req.owner == owner_win_) {
    std::vector<x11_rules::Target> data;
    {
      std::lock_guard l(data_mutex_);
      data = targets_data_;
    }
    if (req.target == targets_) {
      std::vector<long> atoms = {static_cast<long>(targets_), static_cast<long>(timestamp_)};
      for (auto& t : data) atoms.push_back(static_cast<long>(x11::atom(owner_, t.first.c_str())));
      XChangeProperty(owner_, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      reply.xselection.property = prop;
    } else if (req.target == timestamp_) {
      long t = static_cast<long>(own_time_);
      XChangeProperty(owner_, req.requestor, prop, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&t), 1);
      reply.xselection.property = prop;
    } else {
      std::string name = x11::atom_name(owner_, req.target);
      auto it = std::find_if(data.begin(), data.end(), [&](const x11_rules::Target& t) { return t.first == name; });
      // Data larger than one request is refused rather than sent in pieces.
      if (it != data.end() && it->second.size() <= max_property_bytes_) {
        XChangeProperty(owner_, req.requestor, prop, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->second.data()),
                        static_cast<int>(it->second.size()));
        reply.xselection.property = prop;
        reads_served_.fetch_add(1);
      }
    }
  }
  XSendEvent(owner_, req.requestor, False, NoEventMask, &reply);
  XFlush(owner_);
}

void X11Clipboard::clear() {
  on_thread([this] {
    {
      std::lock_guard l(data_mutex_);
      item_.clear();
      targets_data_.clear();
    }
    return claim();
  });
}

bool X11Clipboard::write(const std::vector<PasteboardItem>& items) {
  return on_thread([this, items] {
    bool owned;
    {
      std::lock_guard l(data_mutex_);
      owned = owned_;
      item_ = merge_items(owned ? item_ : PasteboardItem{}, items);
      targets_data_ = x11_rules::targets_for_item(item_);
    }
    if (owned) return true;
    return claim();
  });
}

bool X11Clipboard::set_string(const std::string& type, const std::string& value) {
  PasteboardItem base;
  bool owned;
  {
    std::lock_guard l(data_mutex_);
    owned = owned_;
  }
  if (!owned) {
    auto current = items();
    if (!current.empty()) base = current.front();
  }
  return on_thread([this, type, value, owned, base] {
    bool still_owned;
    {
      std::lock_guard l(data_mutex_);
      still_owned = owned && owned_;
      if (!still_owned) item_ = base;
      auto it = std::find_if(item_.begin(), item_.end(), [&](const PasteboardPair& p) { return p.type == type; });
      if (it != item_.end())
        it->data = value;
      else
        item_.push_back({type, value});
      targets_data_ = x11_rules::targets_for_item(item_);
    }
    if (still_owned) return true;
    return claim();
  });
}

std::vector<PasteboardItem> X11Clipboard::items() {
  Window owner;
  {
    std::lock_guard l(reader_mutex_);
    owner = XGetSelectionOwner(reader_, clipboard_);
  }
  if (owner == None) return {};
  if (owner == owner_win_) {
    std::lock_guard l(data_mutex_);
    if (item_.empty()) return {};
    return {item_};
  }
  auto item = x11_rules::item_for_targets(read_other_targets());
  if (item.empty()) return {};
  return {item};
}

std::vector<x11_rules::Target> X11Clipboard::read_other_targets() {
  std::lock_guard l(reader_mutex_);
  auto deadline = Clock::now() + kReadBudget;
  auto list = convert(targets_, std::min(deadline, Clock::now() + kConvertTimeout));
  std::vector<x11_rules::Target> out;
  if (!list) return out;
  std::vector<Atom> atoms;
  for (size_t i = 0; i + 4 <= list->second.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, list->second.data() + i, 4);
    atoms.push_back(v);
  }
  size_t total = 0;
  for (Atom a : atoms) {
    if (out.size() >= kMaxTargets || Clock::now() >= deadline) break;
    std::string name = x11::atom_name(reader_, a);
    if (name.empty() || x11_rules::is_meta_target(name)) continue;
    if (std::any_of(out.begin(), out.end(), [&](const x11_rules::Target& t) { return t.first == name; })) continue;
    auto got = convert(a, std::min(deadline, Clock::now() + kConvertTimeout));
    if (!got || got->first == incr_) continue;
    total += got->second.size();
    if (total > kMaxBytes) break;
    out.emplace_back(name, std::move(got->second));
  }
  return out;
}

std::optional<std::pair<Atom, std::string>> X11Clipboard::convert(Atom target, Clock::time_point deadline) {
  Display* r = reader_;
  XEvent ev;
  XSync(r, False);
  while (XCheckWindowEvent(r, reader_win_, PropertyChangeMask, &ev)) {
  }
  while (XCheckTypedWindowEvent(r, reader_win_, SelectionNotify, &ev)) {
  }
  XDeleteProperty(r, reader_win_, reader_prop_);
  XConvertSelection(r, clipboard_, target, reader_prop_, reader_win_, CurrentTime);
  XFlush(r);
  bool got = false;
  while (Clock::now() < deadline) {
    if (XCheckTypedWindowEvent(r, reader_win_, SelectionNotify, &ev)) {
      if (ev.xselection.target != target) continue;
      got = true;
      break;
    }
    wait_readable(r, deadline);
  }
  if (!got || ev.xselection.property == None) return std::nullopt;

  auto read_prop = [&](Atom* type) -> std::optional<std::string> {
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(r, reader_win_, reader_prop_, 0, 0x1fffffff, True, AnyPropertyType, type, &format, &n,
                           &after, &data) != Success)
      return std::nullopt;
    std::string bytes = property_bytes(data, format, n);
    if (data) XFree(data);
    return bytes;
  };
  Atom type = None;
  auto first = read_prop(&type);
  if (!first) return std::nullopt;
  if (type != incr_) return std::make_pair(type, std::move(*first));

  // INCR: the owner sends the data in pieces, one per deleted property.
  std::string all;
  Atom piece_type = None;
  while (Clock::now() < deadline) {
    if (XCheckWindowEvent(r, reader_win_, PropertyChangeMask, &ev)) {
      if (ev.xproperty.atom != reader_prop_ || ev.xproperty.state != PropertyNewValue) continue;
      Atom t = None;
      auto piece = read_prop(&t);
      if (!piece) return std::nullopt;
      if (piece->empty()) return std::make_pair(piece_type == None ? t : piece_type, std::move(all));
      piece_type = t;
      all += *piece;
      if (all.size() > kMaxBytes) return std::nullopt;
      continue;
    }
    wait_readable(r, deadline);
  }
  return std::nullopt;
}

}  // namespace mivo::platform::linux_backend
