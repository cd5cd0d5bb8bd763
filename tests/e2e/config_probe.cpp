// The real shell with the application context installed: the "settings" window
// loads its page from the embedded table, then a script tries calls and loads
// that the table and the page policy must stop. Prints one JSON line (the
// page's report, the commands that reached the handler, the served paths) and
// exits 0, or 3 on time-out.
#include <glib.h>

#include <cstdio>
#include <mutex>

#include "platform/linux/backend.h"
#include "probe_support.h"

using namespace mivo;
using namespace mivo::platform;

int main(int argc, char** argv) {
  auto backend = linux_backend::make_backend(argc, argv);
  Shell& shell = *backend.shell;
  auto context = e2e::install_app_context(shell, "probe");
  if (!context) return 2;
  const std::string script = e2e::read_file(std::string(MIVO_CONFIG_PROBE_DIR) + "/probe.js");

  std::mutex mutex;
  Json handled = Json::array();
  bool evaluated = false;
  shell.set_command_handler([&](CommandCall call, Responder respond) {
    {
      std::lock_guard l(mutex);
      handled.push_back(call.command);
    }
    if (call.command == "ui_log" && call.args.contains("report")) {
      Json result;
      {
        std::lock_guard l(mutex);
        result = Json{{"page", call.args["report"]}, {"handled", handled}};
      }
      respond(Json(nullptr));
      shell.run_on_main([&shell, result] {
        std::printf("%s\n", to_text(result).c_str());
        std::fflush(stdout);
        // Leave the window up for a moment so a screenshot can be taken.
        g_timeout_add(
            e2e::linger_ms(),
            [](gpointer p) -> gboolean {
              static_cast<Shell*>(p)->quit(0);
              return G_SOURCE_REMOVE;
            },
            &shell);
      });
      return;
    }
    respond(Json::object());
  });

  WindowOptions o;
  o.label = "settings";
  o.url = "index.html";
  o.title = "Settings";
  o.width = 640;
  o.height = 480;
  o.callbacks.on_page_load = [&](PageLoadEvent e, const std::string&) {
    if (e != PageLoadEvent::Finished || evaluated) return;
    evaluated = true;
    shell.run_on_main([&] { (void)shell.evaluate_script("settings", script); });
  };
  if (!e2e::open_window(shell, o, "probe: window")) return 2;
  e2e::quit_on_timeout(shell);
  return shell.run();
}
