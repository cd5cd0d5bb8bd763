// A stand-in for the desktop's notification server on the session bus: owns
// org.freedesktop.Notifications, answers Notify with ids from 1 and prints every
// call as one JSON line on standard output ("ready" once the name is owned).
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/json.h"

namespace {

// GDBus checks calls against this description before on_call runs: a method not listed or
// arguments of another type are refused there. on_call relies on it when it unpacks params by
// fixed formats.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Moves on only for a new notification, not for one that replaces another.
guint32 next_id = 1;

void print(const mivo::platform::Json& line) {
  std::printf("%s\n", mivo::platform::to_text(line).c_str());
  std::fflush(stdout);
}

// Each branch replies exactly once, and the reply takes over the invocation, which must not be
// used afterwards.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  using mivo::platform::Json;
  const std::string name = method;
  if (name == "Notify") {
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    gint32 expire;
    GVariantIter *actions, *hints;
    // "&s" borrows the strings from params, so they are not freed and last only for this call. The
    // two iterators are allocated and freed below; the actions are never read.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &expire);
    Json hint_names = Json::array();
    const gchar* key;
    GVariant* value;
    // The key is borrowed, but each value comes with its own reference, dropped in the loop. Only
    // the hint names are printed.
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      hint_names.push_back(key);
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // With replaces 0 the first two calls get ids 1 and 2; a call with replaces 1 then gets 1
    // back, and the next new one gets 3.
    const guint32 id = replaces ? replaces : next_id++;
    print(Json{{"method", "Notify"}, {"app", app},         {"replaces", replaces}, {"icon", icon},
               {"summary", summary}, {"body", body},       {"expire", expire},     {"hints", hint_names},
               {"id", id}});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id;
    g_variant_get(params, "(u)", &id);
    print(Json{{"method", "CloseNotification"}, {"id", id}});
    // Null stands for an empty reply, as the method has no out argument.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else {
    // Only GetServerInformation can get here, the one listed method without a branch.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "mivo-tests", "1", "1.2"));
  }
}

}  // namespace

int main() {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Static, so the callback below can use it without a capture; a lambda with captures would not
  // convert to the C function pointer GLib takes.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* c, const gchar*, gpointer data) {
        auto* node = static_cast<GDBusNodeInfo*>(data);
        // Registered when the bus connects, before the name is requested, so a client that sees
        // the name finds the object already there.
        g_dbus_connection_register_object(c, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                          nullptr, nullptr, nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) { print(mivo::platform::Json{{"ready", true}}); },
      [](GDBusConnection*, const gchar*, gpointer) {
        print(mivo::platform::Json{{"error", "the name is taken or there is no session bus"}});
        std::exit(1);
      },
      info, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
