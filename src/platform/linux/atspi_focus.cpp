#include "platform/linux/atspi_focus.h"

#include <map>
#include <mutex>

namespace mivo::platform::linux_backend {

namespace {

std::mutex g_focus_mutex;
std::map<Pid, AtspiAccessible*> g_focus;  // per application, the object that last took the focus; one reference each
bool g_following = false;

bool focused_now(AtspiAccessible* obj) {
  AtspiStateSet* set = atspi_accessible_get_state_set(obj);
  if (!set) return false;
  const bool focused = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
  g_object_unref(set);
  return focused;
}

void on_focus_event(AtspiEvent* event, void*) {
  AtspiAccessible* source = event->source;
  const bool gained = g_str_has_prefix(event->type, "focus:") || event->detail1 != 0;
  GError* err = nullptr;
  const Pid pid = source ? static_cast<Pid>(atspi_accessible_get_process_id(source, &err)) : 0;
  if (err) g_error_free(err);
  if (source && !err && pid > 0) {
    std::lock_guard l(g_focus_mutex);
    auto it = g_focus.find(pid);
    if (gained) {
      if (it != g_focus.end()) g_object_unref(it->second);
      g_focus[pid] = static_cast<AtspiAccessible*>(g_object_ref(source));
    } else if (it != g_focus.end() && it->second == source) {
      g_object_unref(it->second);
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
  AtspiAccessible* obj = nullptr;
  {
    std::lock_guard l(g_focus_mutex);
    auto it = g_focus.find(pid);
    if (it == g_focus.end()) return nullptr;
    obj = static_cast<AtspiAccessible*>(g_object_ref(it->second));
  }
  if (focused_now(obj)) return obj;
  g_object_unref(obj);
  return nullptr;
}

}  // namespace mivo::platform::linux_backend
