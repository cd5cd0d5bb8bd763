#include "platform/linux/atspi_fill.h"

#include <gio/gio.h>

#include <mutex>

namespace mivo::platform::linux_backend {
namespace {

std::mutex g_focus_mutex;
AtspiAccessible* g_focus = nullptr;  // owned reference
AtspiEventListener* g_listener = nullptr;

void on_focus(AtspiEvent* event, void*) {
  if (!event || !event->source || event->detail1 != 1) return;
  std::lock_guard l(g_focus_mutex);
  if (g_focus) g_object_unref(g_focus);
  g_focus = static_cast<AtspiAccessible*>(g_object_ref(event->source));
}

bool focused_now(AtspiAccessible* obj) {
  AtspiStateSet* set = atspi_accessible_get_state_set(obj);
  if (!set) return false;
  bool f = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
  g_object_unref(set);
  return f;
}

}  // namespace

void start_focus_tracking() {
  if (g_listener) return;
  g_listener = atspi_event_listener_new(on_focus, nullptr, nullptr);
  GError* err = nullptr;
  if (!atspi_event_listener_register(g_listener, "object:state-changed:focused", &err)) {
    if (err) g_error_free(err);
  }
}

AtspiAccessible* tracked_focus(Pid pid) {
  AtspiAccessible* obj = nullptr;
  {
    std::lock_guard l(g_focus_mutex);
    if (g_focus) obj = static_cast<AtspiAccessible*>(g_object_ref(g_focus));
  }
  if (!obj) return nullptr;
  GError* err = nullptr;
  guint p = atspi_accessible_get_process_id(obj, &err);
  bool ok = !err && static_cast<Pid>(p) == pid && focused_now(obj);
  if (err) g_error_free(err);
  if (!ok) {
    g_object_unref(obj);
    return nullptr;
  }
  return obj;
}

bool enable_accessibility_bus() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return false;
  }
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &err);
  bool ok = r != nullptr;
  if (r) g_variant_unref(r);
  if (err) g_error_free(err);
  g_object_unref(bus);
  return ok;
}

}  // namespace mivo::platform::linux_backend
