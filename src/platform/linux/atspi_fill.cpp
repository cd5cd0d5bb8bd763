/*
 * Asks the accessibility service, through one blocking call on the session bus, to mark
 * accessibility as enabled.
 */
#include "platform/linux/atspi_fill.h"

#include <gio/gio.h>

namespace mivo::platform::linux_backend {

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
  // The reply's content is not read: a reply means the Set was accepted, while an error or the
  // one-second timeout gives null.
  bool ok = r != nullptr;
  if (r) g_variant_unref(r);
  if (err) g_error_free(err);
  g_object_unref(bus);
  return ok;
}

}  // namespace mivo::platform::linux_backend
