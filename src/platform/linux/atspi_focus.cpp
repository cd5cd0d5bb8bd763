#include "platform/linux/atspi_focus.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mivo::platform::linux_backend {

namespace {

// Per application (by its bus name), the object that last took the focus there.
// The process id is asked of the bus only when a caller looks for it: the event
// handler runs on the loop that every other libatspi call waits for.
struct Followed {
  AtspiAccessible* obj = nullptr;  // one reference
  std::optional<Pid> pid;
};

std::mutex g_focus_mutex;
std::map<std::string, Followed> g_focus;
bool g_following = false;

bool focused_now(AtspiAccessible* obj) {
  AtspiStateSet* set = atspi_accessible_get_state_set(obj);
  if (!set) return false;
  const bool focused = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
  g_object_unref(set);
  return focused;
}

const char* bus_name_of(AtspiAccessible* obj) {
  AtspiObject* o = ATSPI_OBJECT(obj);
  return o->app && o->app->bus_name ? o->app->bus_name : nullptr;
}

void on_focus_event(AtspiEvent* event, void*) {
  AtspiAccessible* source = event->source;
  const bool gained = g_str_has_prefix(event->type, "focus:") || event->detail1 != 0;
  if (const char* bus = source ? bus_name_of(source) : nullptr) {
    std::lock_guard l(g_focus_mutex);
    auto it = g_focus.find(bus);
    if (gained) {
      Followed& f = g_focus[bus];
      if (f.obj) g_object_unref(f.obj);
      f.obj = static_cast<AtspiAccessible*>(g_object_ref(source));
    } else if (it != g_focus.end() && it->second.obj == source) {
      g_object_unref(it->second.obj);
      g_focus.erase(it);
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);  // the listener owns each event
}

}  // namespace

void follow_focus_events() {
  if (g_following) return;
  g_following = true;
  AtspiEventListener* listener = atspi_event_listener_new(on_focus_event, nullptr, nullptr);
  for (const char* type : {"object:state-changed:focused", "focus:"}) {
    GError* err = nullptr;
    if (!atspi_event_listener_register(listener, type, &err) && err) g_error_free(err);
  }
  // The listener lives as long as the process.
}

AtspiAccessible* followed_focus(Pid pid) {
  struct Candidate {
    std::string bus;
    AtspiAccessible* obj;
    std::optional<Pid> pid;
  };
  std::vector<Candidate> all;
  {
    std::lock_guard l(g_focus_mutex);
    for (auto& [bus, f] : g_focus)
      all.push_back({bus, static_cast<AtspiAccessible*>(g_object_ref(f.obj)), f.pid});
  }
  AtspiAccessible* found = nullptr;
  for (auto& c : all) {
    if (!c.pid) {
      GError* err = nullptr;
      const Pid p = static_cast<Pid>(atspi_accessible_get_process_id(c.obj, &err));
      std::lock_guard l(g_focus_mutex);
      auto it = g_focus.find(c.bus);
      if (err) {
        g_error_free(err);
        // The application left the bus: its record goes.
        if (it != g_focus.end() && it->second.obj == c.obj) {
          g_object_unref(it->second.obj);
          g_focus.erase(it);
        }
      } else {
        c.pid = p;
        if (it != g_focus.end()) it->second.pid = p;
      }
    }
    if (!found && c.pid == pid && focused_now(c.obj))
      found = c.obj;
    else
      g_object_unref(c.obj);
  }
  return found;
}

}  // namespace mivo::platform::linux_backend
