#include "app/run_app.h"

#include "app/handle.h"

namespace mivo::app {

// Start-up proper (settings, log, records, windows) replaces this first body.
int run_app(int, char**, platform::Shell& shell, platform::Desktop& desktop) {
  Handle handle(shell, desktop);
  shell.set_scheme_handler([](const std::string& path) {
    platform::SchemeResponse r;
    r.content_type = "text/html";
    r.body = "<!doctype html><meta charset=utf-8><title>MIVO Desktop</title>"
             "<body style='font-family:sans-serif;padding:2em'><h1>MIVO Desktop</h1><p>Starting… (" +
             path + ")</p>";
    return r;
  });
  platform::WindowOptions main;
  main.label = "main";
  main.url = "status.html";
  main.title = "MIVO";
  main.width = 1200;
  main.height = 800;
  if (auto r = shell.create_window(main); !r) return 1;
  return shell.run();
}

}  // namespace mivo::app
