// The real shell with the application context installed: the "settings" window
// loads its page from the embedded table, then a script tries calls and loads
// that the table and the page policy must stop. Prints one JSON line (the
// page's report, the commands that reached the handler, the served paths) and
// exits 0, or 3 on time-out.
#include <glib.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "config/context.h"
#include "platform/linux/backend.h"

using namespace mivo;
using namespace mivo::platform;

int main(int argc, char** argv) {
  auto backend = linux_backend::make_backend(argc, argv);
  Shell& shell = *backend.shell;
  auto context = config::build_context(config::embedded_assets());
  if (!context) {
    std::fprintf(stderr, "probe: %s\n", context.error().c_str());
    return 2;
  }
  config::install_context(shell, *context);

  std::string script;
  {
    std::ifstream in(std::string(MIVO_CONFIG_PROBE_DIR) + "/probe.js", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    script = s.str();
  }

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
            g_getenv("MIVO_PROBE_LINGER_MS") ? std::atoi(g_getenv("MIVO_PROBE_LINGER_MS")) : 0,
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
  if (auto r = shell.create_window(o); !r) {
    std::fprintf(stderr, "probe: window not created: %s\n", r.error().c_str());
    return 2;
  }
  g_timeout_add_seconds(
      30,
      [](gpointer p) -> gboolean {
        std::printf("{\"error\":\"timeout\"}\n");
        std::fflush(stdout);
        static_cast<Shell*>(p)->quit(3);
        return G_SOURCE_REMOVE;
      },
      &shell);
  return shell.run();
}
