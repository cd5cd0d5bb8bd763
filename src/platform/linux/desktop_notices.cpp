/*
 * Shows one replaceable desktop notification at a time through asynchronous D-Bus calls. A Notify
 * has to return its id before the next one can replace it, so while one is in flight show() keeps
 * just the newest text, and on_notified() sends that once the reply is in. The session bus is
 * looked up once, at the first send.
 */
#include "platform/linux/desktop_notices.h"

namespace mivo::platform::linux_backend {

namespace {
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kAppName = "MIVO Desktop";
}  // namespace

DesktopNotices::~DesktopNotices() {
  if (cancel_) {
    // Cancelling makes a Notify still in flight finish as cancelled, so on_notified() returns
    // before it touches the destroyed object.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  if (bus_) g_object_unref(bus_);
}

void DesktopNotices::show(const std::string& text, const std::string& icon) {
  icon_ = icon;
  if (in_flight_) {
    next_ = text;  // sent once the shown notification's id is known
    return;
  }
  send(text);
}

void DesktopNotices::send(const std::string& text) {
  if (!bus_tried_) {
    bus_tried_ = true;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    cancel_ = g_cancellable_new();
  }
  if (!bus_) return;
  if (text.empty()) {
    if (id_ == 0) return;
    g_dbus_connection_call(bus_, kName, kPath, kName, "CloseNotification", g_variant_new("(u)", id_), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    id_ = 0;
    return;
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // A short result: not kept in the notification history once it is gone.
  g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("mivo-desktop"));
  // No expiry of its own: the notice withdraws it when it clears.
  GVariant* args = g_variant_new("(susssasa{sv}i)", kAppName, id_, icon_.c_str(), text.c_str(), "", nullptr, &hints, 0);
  in_flight_ = true;
  g_dbus_connection_call(bus_, kName, kPath, kName, "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                         5000, cancel_, &DesktopNotices::on_notified, this);
}

void DesktopNotices::on_notified(GObject* source, GAsyncResult* result, gpointer self) {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
  if (!reply) {
    // Read before err is freed. A failure other than a cancel goes on below, so in_flight_ is
    // cleared and a waiting text is still sent.
    const bool cancelled = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(err);
    if (cancelled) return;  // the notices are gone
  }
  auto* n = static_cast<DesktopNotices*>(self);
  n->in_flight_ = false;
  if (reply) {
    g_variant_get(reply, "(u)", &n->id_);
    g_variant_unref(reply);
  }
  // Moving out of an optional leaves it engaged, hence the reset before send().
  if (auto next = std::move(n->next_)) {
    n->next_.reset();
    n->send(*next);
  }
}

}  // namespace mivo::platform::linux_backend
