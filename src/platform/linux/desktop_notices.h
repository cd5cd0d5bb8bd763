#pragma once
// Status notices as desktop notifications (org.freedesktop.Notifications on the
// session bus), for status areas that show no title beside the icon. Each notice
// replaces the one before; an empty text withdraws it, which is how a notice
// clears. Main thread only; without a session bus or a notification server the
// notices are dropped.
#include <cstdint>
#include <optional>
#include <string>

#include <gio/gio.h>

namespace mivo::platform::linux_backend {

class DesktopNotices {
 public:
  DesktopNotices() = default;
  DesktopNotices(const DesktopNotices&) = delete;
  DesktopNotices& operator=(const DesktopNotices&) = delete;
  ~DesktopNotices();

  // icon: a picture file for the notification, or empty.
  void show(const std::string& text, const std::string& icon);

 private:
  void send(const std::string& text);
  static void on_notified(GObject* source, GAsyncResult* result, gpointer self);

  GDBusConnection* bus_ = nullptr;
  bool bus_tried_ = false;
  uint32_t id_ = 0;          // the shown notification, 0 for none
  bool in_flight_ = false;   // a Notify waits for its id
  std::optional<std::string> next_;  // the newest text asked for meanwhile
  std::string icon_;
  GCancellable* cancel_ = nullptr;
};

}  // namespace mivo::platform::linux_backend
