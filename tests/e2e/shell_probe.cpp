// Drives the real GTK/WebKit shell through its page channel: a local page served
// by the probe's scheme handler calls commands, listens to events and reports
// what it saw. Prints one JSON line with everything to standard output and exits
// 0, or 3 when the page does not report within the time-out.
#include <glib.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/linux/backend.h"
#include "probe_support.h"

using namespace mivo::platform;

namespace {

using mivo::e2e::read_file;

// The page directory is fixed at build time. A page that cannot be read comes back empty, which
// the scheme handler turns into a 404.
std::string read_page(const std::string& name) { return read_file(std::string(MIVO_PROBE_PAGES) + "/" + name); }

// Linux limits thread names to 15 characters and a terminator, so the buffer is ample; zeroed, it
// yields an empty name if the call fails.
std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

Json origin_json(const CallOrigin& o) {
  return Json{{"window", o.window_label}, {"webview", o.webview_label}, {"url", o.page_url}, {"local", o.local}};
}

}  // namespace

int main(int argc, char** argv) {
  auto backend = linux_backend::make_backend(argc, argv);
  Shell& shell = *backend.shell;

  // Guards the recorded state below, which the shell's callbacks and the command handler's worker
  // threads both touch.
  std::mutex mutex;
  // Signals more than geometry: close requests and the finished download use it too, so each wait
  // checks its own condition.
  std::condition_variable geometry_cv;
  std::optional<PhysicalSize> resized;
  std::optional<PhysicalPosition> moved;
  int close_requests = 0;
  // Filled in two steps: url and suggested name when the download starts, then dest, ok and
  // content when it ends. The key "ok" therefore marks a finished download.
  std::optional<Json> download;
  // Downloads run in the network process, so they come from a server the test starts.
  const char* download_url = std::getenv("MIVO_PROBE_DOWNLOAD_URL");
  // The process id keeps runs at the same time apart, as the directory is deleted after the
  // download.
  std::filesystem::path download_dir = std::filesystem::temp_directory_path() / ("mivo-probe-" + std::to_string(getpid()));
  Json checked = Json::array(), handled = Json::array(), scheme_paths = Json::array();
  Json loads = Json::array(), titles = Json::array(), new_windows = Json::array(), events = Json::array();

  shell.set_scheme_handler([&](const std::string& path) {
    {
      std::lock_guard l(mutex);
      scheme_paths.push_back(path);
    }
    SchemeResponse r;
    // Keeps what follows the last slash. Without a slash rfind gives npos, and adding 1 wraps to
    // 0, so the whole path is the name.
    std::string name = path.substr(path.rfind('/') + 1);
    std::string body = read_page(name);
    if (body.empty()) return SchemeResponse{404, "text/plain", "not found", {}};
    r.body = body;
    if (name.ends_with(".html")) {
      r.content_type = "text/html";
      // The inline script of the page must not run under this policy.
      r.headers.emplace_back("Content-Security-Policy", "default-src 'self'; script-src 'self'");
    } else {
      r.content_type = "text/javascript";
    }
    return r;
  });

  shell.set_access_check([&](const CallOrigin& origin, const std::string& command) -> Status {
    {
      std::lock_guard l(mutex);
      // Recorded before the verdict, so a refused command shows up in "checked" as well.
      checked.push_back(Json{{"command", command}, {"window", origin.window_label}});
    }
    if (command == "forbidden") return std::unexpected("Command " + command + " not allowed by ACL");
    return {};
  });

  shell.set_window_event_handler([&](const WindowEvent& e) {
    std::lock_guard l(mutex);
    // Destruction is recorded for every window, the other events only for "probe", so the download
    // window and popups cannot satisfy the geometry waits.
    if (e.kind == WindowEventKind::Destroyed) events.push_back(Json{{"destroyed", e.label}});
    if (e.label != "probe") return;
    if (e.kind == WindowEventKind::Resized) resized = e.size;
    if (e.kind == WindowEventKind::Moved) moved = e.position;
    if (e.kind == WindowEventKind::CloseRequested) ++close_requests;
    geometry_cv.notify_all();
  });

  // Without a session bus (one of the runs) this must only warn.
  TrayModel tray;
  tray.id = "mivo-probe";
  tray.title = "Probe";
  tray.tooltip = "Shell probe";
  MenuItem open{MenuItem::Kind::Normal, "open", "Open\tControl+Alt+O", true, false, {}};
  MenuItem check{MenuItem::Kind::Check, "flag", "Flag", true, true, {}};
  MenuItem sep{MenuItem::Kind::Separator, "", "", true, false, {}};
  MenuItem sub{MenuItem::Kind::Submenu, "more", "More", true, false, {open}};
  tray.menu = {open, check, sep, sub};
  // The result is kept, not acted on: a failure here ends up as the "tray" text of the report.
  auto tray_set = shell.set_tray(tray);

  shell.set_command_handler([&](CommandCall call, Responder respond) {
    {
      std::lock_guard l(mutex);
      // Recorded before the branches, so commands that fail or are unknown are listed too. The
      // lock ends here because some branches wait for events whose handler needs it.
      handled.push_back(Json{{"command", call.command}, {"args", call.args}});
    }
    if (call.command == "echo") {
      // Thread name and main thread flag show the page where its command ran.
      respond(Json{{"args", call.args}, {"origin", origin_json(call.origin)}, {"thread", thread_name()},
                   {"mainThread", shell.on_main_thread()}});
    } else if (call.command == "fails") {
      respond(std::unexpected(std::string("the probe says no")));
    } else if (call.command == "emit-me") {
      // A line separator, a closing script tag and quotes would break a payload pasted into script
      // source without escaping; the page reports what reached it.
      auto r = shell.emit_to("probe", "probe-event", Json{{"text", "line\u2028sep </script> \"q\""}, {"n", 42}});
      respond(r ? CommandResult(Json(nullptr)) : CommandResult(std::unexpected(r.error())));
    } else if (call.command == "open-popup") {
      // The page's own function opens the popup, which leads to on_new_window below.
      auto r = shell.evaluate_script("probe", "window.openPopup()");
      respond(r ? CommandResult(Json(nullptr)) : CommandResult(std::unexpected(r.error())));
    } else if (call.command == "geometry") {
      // Window operations from a worker thread, and the events they cause.
      Json g;
      // Turns a status into true or its error text, so a failed step is reported and the sequence
      // goes on.
      auto ok = [](const Status& s) { return s ? Json(true) : Json(s.error()); };
      g["setSize"] = ok(shell.set_size("probe", 500, 300));
      g["setPosition"] = ok(shell.set_position("probe", PhysicalPosition{40, 60}));
      {
        std::unique_lock l(mutex);
        // Waiting releases the lock so that the event handler can store new values. The condition
        // compares numbers, as events from the window's creation may already have filled both.
        // After ten seconds the last values seen are reported as they are.
        geometry_cv.wait_for(l, std::chrono::seconds(10), [&] {
          return resized && resized->width == 500 && resized->height == 300 && moved && moved->x == 40 &&
                 moved->y == 60;
        });
        if (resized) g["resized"] = Json{resized->width, resized->height};
        if (moved) g["moved"] = Json{moved->x, moved->y};
      }
      if (auto p = shell.outer_position("probe")) g["outerPosition"] = Json{p->x, p->y};
      if (auto z = shell.outer_size("probe")) g["outerSize"] = Json{z->width, z->height};
      g["hide"] = ok(shell.hide("probe"));
      // Each fallback is the unwanted answer, true after hide and false after show, so a failed
      // query cannot pass for success.
      g["visibleAfterHide"] = shell.is_visible("probe").value_or(true);
      g["show"] = ok(shell.show("probe"));
      g["visibleAfterShow"] = shell.is_visible("probe").value_or(false);
      g["scale"] = shell.scale_factor("probe").value_or(0);
      auto m = shell.current_monitor("probe");
      // Two checks: the query may fail, or succeed without finding a monitor. Both give null.
      g["monitor"] = m && *m ? Json{(*m)->size.width, (*m)->size.height} : Json(nullptr);
      g["monitors"] = shell.monitors().size();
      // No window has this label, so the entry shows how the shell answers for an unknown one.
      g["missing"] = ok(shell.show("no-such-window"));
      // Must come before the close below, which finds the window by this new title.
      g["title"] = ok(shell.set_title("probe", "Shell probe (moved)"));
      // The window manager's close button, as GTK sees it: the close is reported
      // and prevented.
      auto closed = run_on_main_wait<bool>(
          shell,
          [] {
            // GTK may only be used on the main thread, so the worker hands this over and waits for
            // the result.
            bool found = false;
            GList* all = gtk_window_list_toplevels();
            for (GList* l = all; l; l = l->next) {
              // The list covers every toplevel of the process, including some that may have no
              // title.
              const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
              if (t && std::string(t) == "Shell probe (moved)") {
                gtk_window_close(GTK_WINDOW(l->data));
                found = true;
              }
            }
            // Frees the list only; the windows in it are not owned by the caller.
            g_list_free(all);
            return found;
          },
          std::chrono::seconds(10), "timeout");
      g["closeSent"] = closed.value_or(false);
      {
        std::unique_lock l(mutex);
        // gtk_window_close merely queues the close, so the request arrives later, through the
        // event handler.
        geometry_cv.wait_for(l, std::chrono::seconds(10), [&] { return close_requests > 0; });
        g["closeRequests"] = close_requests;
      }
      g["existsAfterClose"] = shell.has_window("probe");
      g["visibleAfterClose"] = shell.is_visible("probe").value_or(false);
      respond(g);
    } else if (call.command == "report") {
      Json result;
      {
        std::unique_lock l(mutex);
        // Waits only when the test gave an address, since otherwise no download ever starts. A
        // download that has begun but lacks "ok" keeps it waiting, for ten seconds at most.
        if (download_url)
          geometry_cv.wait_for(l, std::chrono::seconds(10), [&] { return download && download->contains("ok"); });
        result = Json{{"page", call.args},       {"checked", checked},         {"handled", handled},
                      {"schemePaths", scheme_paths}, {"loads", loads},         {"titles", titles},
                      {"newWindows", new_windows},   {"windowEvents", events}, {"labels", shell.window_labels()},
                      {"os", shell.os_name()},       {"arch", shell.arch_name()},
                      {"download", download.value_or(Json(nullptr))},
                      {"tray", tray_set ? Json(shell.tray() ? shell.tray()->title : "none") : Json(tray_set.error())}};
      }
      respond(Json(nullptr));
      // Copies result, because this handler may have returned by the time the main loop runs the
      // lambda. The page's answer is sent first, since quitting ends the loop.
      shell.run_on_main([&shell, result] {
        std::printf("%s\n", to_text(result).c_str());
        std::fflush(stdout);
        shell.quit(0);
      });
    } else {
      respond(std::unexpected("Command " + call.command + " not found"));
    }
  });

  WindowOptions o;
  o.label = "probe";
  o.url = "probe.html";
  o.title = "Shell probe";
  o.width = 480;
  o.height = 320;
  o.callbacks.on_page_load = [&](PageLoadEvent e, const std::string& url) {
    std::lock_guard l(mutex);
    loads.push_back(Json{{"event", e == PageLoadEvent::Started ? "started" : "finished"}, {"url", url}});
  };
  o.callbacks.on_title_changed = [&](const std::string& t) {
    std::lock_guard l(mutex);
    titles.push_back(t);
  };
  o.callbacks.on_new_window = [&](const std::string& url) -> std::optional<PopupWindow> {
    std::lock_guard l(mutex);
    new_windows.push_back(url);
    // The address is already in the list, so the first popup is "popup-0" and the second
    // "popup-1".
    return PopupWindow{"popup-" + std::to_string(new_windows.size() - 1), "Sign in"};
  };
  // A hidden window whose page is a download: it goes where the callback says.
  std::filesystem::create_directories(download_dir);
  WindowOptions d;
  d.label = "download";
  // Without an address the window loads a blank page, and "download" stays null in the report.
  d.url = download_url ? download_url : "about:blank";
  d.visible = false;
  d.callbacks.on_download = [&](const std::string& url, const std::string& suggested)
      -> std::optional<std::filesystem::path> {
    std::lock_guard l(mutex);
    download = Json{{"url", url}, {"suggested", suggested}};
    // The file name is fixed; the suggested one is only recorded.
    return download_dir / "saved.bin";
  };
  d.callbacks.on_download_finished = [&](const std::filesystem::path& dest, bool ok) {
    std::lock_guard l(mutex);
    Json j = download.value_or(Json::object());
    j["dest"] = dest.string();
    j["ok"] = ok;
    // Must be read before the directory is removed two lines down.
    j["content"] = read_file(dest);
    download = j;
    std::filesystem::remove_all(download_dir);
    // Wakes a "report" command that is waiting for the download.
    geometry_cv.notify_all();
  };
  // Opened before the probe page, so the download is under way before that page can call "report".
  if (!mivo::e2e::open_window(shell, d, "probe: download window")) return 2;
  if (!mivo::e2e::open_window(shell, o, "probe: window")) return 2;
  // The same label twice is refused.
  if (shell.create_window(o)) {
    std::fprintf(stderr, "probe: a second window with the same label was created\n");
    return 2;
  }

  mivo::e2e::quit_on_timeout(shell);
  // Blocks until quit. The callbacks hold references to the locals above, which stay alive because
  // main does not return before the loop ends.
  return shell.run();
}
