// Drives the X11 desktop and hotkeys for the end-to-end tests: one JSON command
// per line on standard input, one JSON answer per line on standard output; hotkey
// presses arrive as {"event":"hotkey",...} lines in between.
#include <glib.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "emr/site_host.h"
#include "emr_os/fill_access.h"
#include "emr_os/screenshot.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_hotkeys.h"
#include "platform/linux/x11_shortcuts.h"
#include "platform/text.h"

using nlohmann::json;
using namespace mivo::platform;

namespace {

std::mutex g_out;
std::thread::id main_thread;
void say(const json& j) {
  std::lock_guard l(g_out);
  std::cout << j.dump() << std::endl;
}

const char* ax_error_name(AxError e) {
  switch (e) {
    case AxError::Failure: return "Failure";
    case AxError::NoValue: return "NoValue";
    case AxError::AttributeUnsupported: return "AttributeUnsupported";
    case AxError::CannotComplete: return "CannotComplete";
    case AxError::NotImplemented: return "NotImplemented";
    case AxError::ApiDisabled: return "ApiDisabled";
  }
  return "?";
}

json value_json(const std::expected<AxValue, AxError>& v) {
  if (!v) return json{{"error", ax_error_name(v.error())}};
  return std::visit(
      [](auto&& x) -> json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                      std::is_same_v<T, int64_t>)
          return x;
        else if constexpr (std::is_same_v<T, AxRange>)
          return json{x.location, x.length};
        else if constexpr (std::is_same_v<T, AxPoint>)
          return json{x.x, x.y};
        else if constexpr (std::is_same_v<T, AxSize>)
          return json{x.width, x.height};
        else if constexpr (std::is_same_v<T, AxElement>)
          return "element";
        else if constexpr (std::is_same_v<T, std::vector<AxElement>>)
          return x.size();
        else
          return x;
      },
      *v);
}

json describe(Desktop& d, const AxElement& e) {
  json j;
  for (const char* a : {"AXRole", "AXSubrole", "AXValue", "AXSelectedTextRange", "AXTitle", "AXPosition", "AXSize"})
    j[a] = value_json(d.ax_attribute(e, a));
  if (auto p = d.ax_pid(e)) j["pid"] = *p;
  return j;
}

// A thread that runs the default main context, as the GTK main loop does in the
// application.
void start_main_loop() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atomic<bool> started{false};
    std::thread([&started] {
      g_main_context_acquire(g_main_context_default());
      main_thread = std::this_thread::get_id();
      started = true;
      g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    }).detach();
    while (!started) std::this_thread::yield();
  });
}

}  // namespace

int main(int argc, char** argv) {
  // --gtk: behave as the application does, a GTK process with its main loop.
  if (argc > 1 && std::string(argv[1]) == "--gtk") {
    g_type_ensure(gtk_widget_get_type());
    start_main_loop();
  }
  auto desktop = linux_backend::make_x11_desktop();
  Desktop& d = *desktop;
  std::unique_ptr<linux_backend::X11Hotkeys> hotkeys;
  std::unique_ptr<linux_backend::GlobalShortcuts> shortcuts;
  std::string line;
  say({{"ready", true}, {"pid", d.own_pid()}});
  while (std::getline(std::cin, line)) {
    json c = json::parse(line, nullptr, false);
    if (c.is_discarded()) {
      say({{"error", "bad command"}});
      continue;
    }
    std::string cmd = c.value("cmd", "");
    json r;
    if (cmd == "quit") {
      say({{"ok", true}});
      break;
    } else if (cmd == "front") {
      auto pid = d.frontmost_app_pid();
      r["pid"] = pid ? json(*pid) : json(nullptr);
      if (pid)
        if (auto app = d.running_app(*pid))
          r["app"] = {{"name", app->localized_name.value_or("")},
                      {"exe", app->executable_name.value_or("")},
                      {"bundle", app->bundle_identifier.value_or("")}};
    } else if (cmd == "windows") {
      r["windows"] = json::array();
      for (auto& w : d.onscreen_windows())
        r["windows"].push_back({{"owner", w.owner_name.value_or("")},
                                {"title", w.title.value_or("")},
                                {"x", w.x.value_or(-1)},
                                {"y", w.y.value_or(-1)},
                                {"width", w.width.value_or(-1)},
                                {"height", w.height.value_or(-1)},
                                {"number", w.number.value_or(0)},
                                {"pid", w.owner_pid.value_or(0)},
                                {"layer", w.layer.value_or(-999)}});
    } else if (cmd == "bundle") {
      r["pids"] = json::array();
      for (auto& app : d.running_apps_with_bundle_id(c.at("id").get<std::string>())) r["pids"].push_back(app.pid);
    } else if (cmd == "activate") {
      r["ok"] = d.activate_app(c.at("pid").get<Pid>());
    } else if (cmd == "perm") {
      r = {{"accessibility", d.permission_granted(Permission::Accessibility)},
           {"input", d.permission_granted(Permission::InputMonitoring)},
           {"screen", d.permission_granted(Permission::ScreenRecording)},
           {"locked", d.screen_locked()}};
    } else if (cmd == "clip_items") {
      r["items"] = json::array();
      for (auto& item : d.pasteboard_items()) {
        json ji = json::array();
        for (auto& p : item)
          ji.push_back({{"type", p.type}, {"b64", p.data ? json(base64_encode(*p.data)) : json(nullptr)}});
        r["items"].push_back(ji);
      }
      r["count"] = d.pasteboard_change_count();
    } else if (cmd == "clip_write") {
      std::vector<PasteboardItem> items;
      for (auto& ji : c.at("items")) {
        PasteboardItem item;
        for (auto& p : ji) {
          auto data = base64_decode(p.at("b64").get<std::string>());
          item.push_back({p.at("type").get<std::string>(), data ? std::optional<std::string>(*data) : std::nullopt});
        }
        items.push_back(item);
      }
      d.pasteboard_clear();
      r["ok"] = d.pasteboard_write(items);
      r["count"] = d.pasteboard_change_count();
    } else if (cmd == "clip_text") {
      // The way the paste road writes its text: clear, the string, the marker.
      d.pasteboard_clear();
      bool ok = d.pasteboard_write({{{kPasteboardText, c.at("text").get<std::string>()}}});
      d.pasteboard_set_string(kPasteboardConcealed, "");
      r["ok"] = ok;
      r["count"] = d.pasteboard_change_count();
    } else if (cmd == "count") {
      r["count"] = d.pasteboard_change_count();
    } else if (cmd == "keys") {
      auto s = d.open_input_session();
      if (!s) {
        r["error"] = s.error();
      } else {
        for (auto& step : c.at("steps")) {
          auto k = (*s)->key(step.at(0).get<uint16_t>(), step.at(1).get<bool>());
          if (!k) {
            r["error"] = k.error();
            break;
          }
        }
        if (!r.contains("error")) r["ok"] = true;
      }
    } else if (cmd == "type") {
      auto s = d.open_input_session();
      auto t = s ? (*s)->type_text(c.at("text").get<std::string>()) : std::unexpected(s.error());
      if (t) r["ok"] = true; else r["error"] = t.error();
    } else if (cmd == "click") {
      auto s = d.open_input_session();
      double x = c.at("x"), y = c.at("y");
      if (!s) {
        r["error"] = s.error();
      } else {
        auto a = (*s)->mouse_move(x, y);
        auto b = a ? (*s)->mouse_button(x, y, true) : a;
        auto e = b ? (*s)->mouse_button(x, y, false) : b;
        if (e) r["ok"] = true; else r["error"] = e.error();
      }
      auto p = d.pointer_position();
      r["pointer"] = {p.x, p.y};
    } else if (cmd == "keycode_for_char") {
      auto text = c.at("ch").get<std::string>();
      auto u = utf8_to_utf16(text);
      auto code = d.keycode_for_char(u.empty() ? 0 : u[0]);
      r["code"] = code ? json(*code) : json(nullptr);
    } else if (cmd == "held") {
      r["flags"] = d.held_modifier_flags();
      r["v"] = d.key_held(c.contains("code") ? c.at("code").get<uint16_t>() : 9);
    } else if (cmd == "focused") {
      auto f = d.ax_attribute(d.ax_system_wide(), "AXFocusedUIElement");
      if (!f) {
        r["error"] = ax_error_name(f.error());
      } else {
        r = describe(d, std::get<AxElement>(*f));
        auto again = d.ax_attribute(d.ax_application(*d.frontmost_app_pid()), "AXFocusedUIElement");
        r["same_again"] = again && d.ax_same(std::get<AxElement>(*f), std::get<AxElement>(*again));
        auto parent = d.ax_attribute(std::get<AxElement>(*f), "AXParent");
        r["same_as_parent"] = parent && d.ax_same(std::get<AxElement>(*f), std::get<AxElement>(*parent));
        if (c.contains("range")) {
          AxRange range{c["range"][0].get<int64_t>(), c["range"][1].get<int64_t>()};
          r["string_for_range"] = value_json(d.ax_parameterized_attribute(std::get<AxElement>(*f), "AXStringForRange", range));
        }
        if (c.contains("select")) {
          AxRange range{c["select"][0].get<int64_t>(), c["select"][1].get<int64_t>()};
          auto s = d.ax_set_attribute(std::get<AxElement>(*f), "AXSelectedTextRange", range);
          r["select_ok"] = s.has_value();
          r["after_select"] = value_json(d.ax_attribute(std::get<AxElement>(*f), "AXSelectedTextRange"));
        }
      }
    } else if (cmd == "element_at") {
      auto e = d.ax_element_at(c.at("x"), c.at("y"));
      if (!e) {
        r["error"] = ax_error_name(e.error());
      } else {
        r = describe(d, *e);
        auto f = d.ax_attribute(d.ax_system_wide(), "AXFocusedUIElement");
        r["is_focused"] = f && d.ax_same(*e, std::get<AxElement>(*f));
      }
    } else if (cmd == "image") {
      auto img = d.window_image(c.at("window").get<uint64_t>());
      if (!img) {
        r["error"] = "no image";
      } else {
        size_t nonblack = 0;
        for (size_t i = 0; i < img->rgba.size(); i += 4)
          if (img->rgba[i] || img->rgba[i + 1] || img->rgba[i + 2]) ++nonblack;
        r = {{"width", img->width}, {"height", img->height}, {"nonblack", nonblack}};
        if (c.contains("out")) {
          std::ofstream f(c["out"].get<std::string>(), std::ios::binary);
          f << "P6\n" << img->width << " " << img->height << "\n255\n";
          for (size_t i = 0; i < img->rgba.size(); i += 4) f.write(reinterpret_cast<const char*>(&img->rgba[i]), 3);
        }
      }
    } else if (cmd == "window_jpeg") {
      // The picture Send to EMR sends, written to a file.
      auto shot = mivo::emr_os::capture_window_jpeg(d, c.at("window").get<uint64_t>());
      if (!shot) {
        r["error"] = shot.error();
      } else {
        std::ofstream f(c.at("out").get<std::string>(), std::ios::binary);
        f.write(reinterpret_cast<const char*>(shot->jpeg.data()), std::streamsize(shot->jpeg.size()));
        r = {{"width", shot->width}, {"height", shot->height}, {"bytes", shot->jpeg.size()}};
      }
    } else if (cmd == "text_box_at") {
      double x = c.at("x"), y = c.at("y");
      auto e = mivo::emr_os::text_box_at_point(d, c.at("pid").get<Pid>(), x, y);
      r["found"] = e != nullptr;
      if (e) {
        r["box"] = describe(d, e);
        r["label"] = mivo::emr_os::element_label(d, e).value_or("");
      }
      r["role_class"] = mivo::emr_os::role_class_text(mivo::emr_os::role_class_at_point(d, x, y));
    } else if (cmd == "fill_ready") {
      double x = c.at("x"), y = c.at("y");
      r["pastes"] = mivo::emr_os::blind_point_ready(d, c.at("pid").get<Pid>(), x, y);
      auto f = mivo::emr_os::focused_element(d);
      r["focused_label"] = f ? mivo::emr_os::element_label(d, f).value_or("") : "";
    } else if (cmd == "document") {
      auto doc = mivo::emr::window_document(d, c.at("pid").get<Pid>());
      r["document"] = doc ? json(*doc) : json(nullptr);
    } else if (cmd == "lock") {
      auto state = d.screen_lock_state();
      r["state"] = state == Desktop::ScreenLock::Locked     ? "locked"
                   : state == Desktop::ScreenLock::Unlocked ? "unlocked"
                                                            : "unknown";
      r["counts_locked"] = mivo::emr_os::screen_is_locked(d);
    } else if (cmd == "reads") {
      auto n = d.pasteboard_reads_served();
      r["reads"] = n ? json(*n) : json(nullptr);
    } else if (cmd == "manual_accessibility") {
      r["ok"] = d.ax_set_attribute(d.ax_application(c.at("pid").get<Pid>()), "AXManualAccessibility", true).has_value();
    } else if (cmd == "shortcut") {
      // The shell's seam: the handler must run where the default main context runs.
      if (!shortcuts) {
        shortcuts = linux_backend::make_x11_shortcuts();
        start_main_loop();
        shortcuts->set_handler([](const std::string& acc, ShortcutState s) {
          say({{"event", "shortcut"},
               {"accel", acc},
               {"state", s == ShortcutState::Pressed ? "pressed" : "released"},
               {"on_main", std::this_thread::get_id() == main_thread}});
        });
      }
      auto s = shortcuts->register_shortcut(c.at("accel").get<std::string>());
      if (s) r["ok"] = true; else r["error"] = s.error();
    } else if (cmd == "hotkey" || cmd == "unhotkey" || cmd == "is_hotkey") {
      if (!hotkeys) {
        auto h = linux_backend::X11Hotkeys::start();
        if (!h) {
          say({{"error", h.error()}});
          continue;
        }
        hotkeys = std::move(*h);
        hotkeys->set_handler([](const std::string& acc, ShortcutState s) {
          say({{"event", "hotkey"}, {"accel", acc}, {"state", s == ShortcutState::Pressed ? "pressed" : "released"}});
        });
      }
      std::string acc = c.at("accel");
      if (cmd == "is_hotkey") {
        r["registered"] = hotkeys->is_registered(acc);
      } else {
        auto s = cmd == "hotkey" ? hotkeys->register_hotkey(acc) : hotkeys->unregister_hotkey(acc);
        if (s) r["ok"] = true; else r["error"] = s.error();
      }
    } else {
      r["error"] = "unknown command " + cmd;
    }
    say(r);
  }
  return 0;
}
