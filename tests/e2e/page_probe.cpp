// A local page of the application context in the real shell, walked through a
// list of scenes: the dictation bar ("ptt-hud", transparent and undecorated like
// the real bar, resized to every size the page reports) or another window such
// as the dictation guide. The page's get commands are answered from the scene
// file; each scene sends its events and may run a script in the page. Once the
// page has drawn the scene (a marker call that follows its events) and settled,
// the probe prints one JSON line {scene, calls, x, y, width,
// height} (the calls the page made during the scene and the window's frame), so
// the test can take a screenshot, and goes on when the test writes a line to
// standard input. Prints {"done":true} and exits 0 after the last scene; 3 when
// the page does not settle within the time-out.
//   page_probe LABEL PAGE SCENES_FILE
// SCENES_FILE: {"answers": {COMMAND: ANSWER}, "scenes": [{"name", "answers"
// (replacing those given), "events": [[EVENT, PAYLOAD]...], "script", "await"
// (a command the page must call before the scene counts as drawn)}]}
#include <glib.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/linux/backend.h"
#include "probe_support.h"

using namespace mivo;
using namespace mivo::platform;

namespace {

constexpr const char* kDrawn = "page probe: scene drawn";

// The page's commands arrive on the shell's workers; the scenes move on the
// main loop.
struct Probe {
  std::mutex mutex;
  Shell* shell = nullptr;
  std::string label;
  Json answers, scenes;
  Json calls = Json::array();
  int scene = -1;         // -1: the page is loading
  bool drawn = false;     // the page ran the scene's marker
  std::string await;      // a command the scene waits for, if any
  bool awaited = false;
  bool reported = false;  // waiting for the test's line
  gint64 last_call = 0, scene_since = 0;
};

// Called with the lock held; emitting only queues work for the page.
void start_scene(Probe& p) {
  ++p.scene;
  p.calls = Json::array();
  p.drawn = false;
  p.awaited = false;
  p.reported = false;
  p.last_call = p.scene_since = g_get_monotonic_time();
  if (p.scene >= static_cast<int>(p.scenes.size())) {
    std::printf("{\"done\":true}\n");
    std::fflush(stdout);
    p.shell->quit(0);
    return;
  }
  const Json& s = p.scenes[p.scene];
  p.await = s.value("await", "");
  if (s.contains("answers") && s["answers"].is_object())
    for (const auto& [command, answer] : s["answers"].items()) p.answers[command] = answer;
  for (const Json& e : s.value("events", Json::array()))
    if (e.is_array() && e.size() == 2 && e[0].is_string()) (void)p.shell->emit_to(p.label, e[0].get<std::string>(), e[1]);
  if (s.contains("script") && s["script"].is_string()) (void)p.shell->evaluate_script(p.label, s["script"].get<std::string>());
  // Scripts and events reach the page in order: once this marker's call
  // arrives, the page has handled the scene and painted it.
  (void)p.shell->evaluate_script(p.label, std::string("requestAnimationFrame(() => requestAnimationFrame(() => window.__MIVO__.invoke('ui_log', {line: '") +
                                              kDrawn + "'})))");
}

// The page has settled once it drew the scene, its last call is 400 ms old and
// the scene has shown for 700 ms (animations, a clock tick).
gboolean tick(gpointer data) {
  auto& p = *static_cast<Probe*>(data);
  std::lock_guard l(p.mutex);
  const gint64 now = g_get_monotonic_time();
  if (p.reported || p.last_call == 0 || now - p.last_call < 400000 || now - p.scene_since < 700000) return G_SOURCE_CONTINUE;
  if (p.scene >= 0 && (!p.drawn || (!p.await.empty() && !p.awaited))) return G_SOURCE_CONTINUE;
  if (p.scene < 0) {
    start_scene(p);
    return G_SOURCE_CONTINUE;
  }
  Json line{{"scene", p.scenes[p.scene].value("name", "")}, {"calls", p.calls}};
  if (auto pos = p.shell->outer_position(p.label)) line["x"] = pos->x, line["y"] = pos->y;
  if (auto size = p.shell->outer_size(p.label)) line["width"] = size->width, line["height"] = size->height;
  std::printf("%s\n", to_text(line).c_str());
  std::fflush(stdout);
  p.reported = true;
  return G_SOURCE_CONTINUE;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto& p = *static_cast<Probe*>(data);
  gchar* text = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  g_free(text);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    p.shell->quit(4);
    return G_SOURCE_REMOVE;
  }
  std::lock_guard l(p.mutex);
  if (status == G_IO_STATUS_NORMAL && p.reported) start_scene(p);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: page_probe LABEL PAGE SCENES_FILE\n");
    return 2;
  }
  auto file = parse_strict(e2e::read_file(argv[3]));
  if (!file || !file->is_object() || !(*file)["scenes"].is_array()) {
    std::fprintf(stderr, "page_probe: the scene file must be a JSON object with scenes\n");
    return 2;
  }
  auto backend = linux_backend::make_backend(argc, argv);
  Shell& shell = *backend.shell;
  auto context = e2e::install_app_context(shell, "page_probe");
  if (!context) return 2;

  Probe probe;
  probe.shell = &shell;
  probe.label = argv[1];
  probe.answers = file->value("answers", Json::object());
  probe.scenes = (*file)["scenes"];
  const bool bar = probe.label == "ptt-hud";

  shell.set_command_handler([&](CommandCall call, Responder respond) {
    Json answer;
    {
      std::lock_guard l(probe.mutex);
      if (call.command == "ui_log" && call.args.value("line", "") == kDrawn)
        probe.drawn = true;
      else
        probe.calls.push_back(Json{{"command", call.command}, {"args", call.args}});
      if (call.command == probe.await) probe.awaited = true;
      probe.last_call = g_get_monotonic_time();
      answer = probe.answers.contains(call.command) ? probe.answers[call.command] : Json(nullptr);
    }
    // The bar's size report: the window follows it, as the bar window does.
    if (bar && call.command == "hud_action" && call.args.value("action", "") == "menu" && call.args["value"].is_string()) {
      double h = 0, c = 0, w = 0;
      if (std::sscanf(call.args["value"].get<std::string>().c_str(), "%lf,%lf,%lf", &h, &c, &w) == 3 && h > 0 && w > 0)
        (void)shell.run_on_main([&shell, label = probe.label, w, h] { (void)shell.set_size(label, w, h); });
    }
    respond(answer);
  });

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &probe);
  g_timeout_add(100, tick, &probe);

  WindowOptions o;
  o.label = probe.label;
  o.url = argv[2];
  o.title = bar ? "MIVO dictation" : probe.label;
  o.x = 40;
  o.y = 40;
  if (bar) {
    o.width = 784;
    o.height = 76;
    // Resizable, so that the window shrinks again when the page draws less:
    // GTK keeps a fixed-size window at its largest size request.
    o.resizable = true;
    o.transparent = true;
    o.decorations = false;
    o.always_on_top = true;
    o.shadow = false;
  } else {
    o.width = 600;
    o.height = 940;
  }
  if (!e2e::open_window(shell, o, "page_probe: window")) return 2;
  e2e::quit_on_timeout(shell, 120);
  return shell.run();
}
