// The card pages on the real shell with the application context: one card
// window ("emr-review" or "emr-assist") loads its page from the embedded table,
// gets its first state from the get command, then a second one as an event.
// Prints "shown" once the first state is drawn and the page has settled (so the
// test can take a screenshot), then one JSON line with the actions the page sent
// before and after the second state, and exits 0; 3 when the page does not
// settle within the time-out.
//   card_probe LABEL PAGE GET_COMMAND EVENT FIRST_STATE_JSON SECOND_STATE_JSON
#include <glib.h>

#include <cstdio>
#include <mutex>
#include <tuple>

#include "platform/linux/backend.h"
#include "probe_support.h"

using namespace mivo;
using namespace mivo::platform;

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: card_probe LABEL PAGE GET EVENT FIRST SECOND\n");
    return 2;
  }
  const std::string label = argv[1], page = argv[2], getter = argv[3], event = argv[4];
  auto first = parse_strict(argv[5]);
  auto second = parse_strict(argv[6]);
  if (!first || !second) {
    std::fprintf(stderr, "card_probe: the states must be JSON\n");
    return 2;
  }
  auto backend = linux_backend::make_backend(argc, argv);
  Shell& shell = *backend.shell;
  auto context = e2e::install_app_context(shell, "card_probe");
  if (!context) return 2;

  // Every action the page sends, and whether it came after the second state.
  struct Probe {
    std::mutex mutex;
    Json before = Json::array(), after = Json::array();
    gint64 last_action = 0;
    int phase = 0;  // 0: first state drawing, 1: looked at, 2: second state sent
    gint64 phase_since = 0;
  } probe;
  const gint64 linger = gint64{e2e::linger_ms()} * 1000;
  const std::string action_command = label == "emr-review" ? "emr_action" : "assist_action";

  shell.set_command_handler([&](CommandCall call, Responder respond) {
    if (call.command == getter) {
      respond(*first);
      return;
    }
    if (call.command == action_command) {
      std::lock_guard l(probe.mutex);
      (probe.phase == 2 ? probe.after : probe.before).push_back(call.args);
      probe.last_action = g_get_monotonic_time();
    }
    respond(Json(nullptr));
  });

  // The page has settled once its last action is 400 ms old: then the test may
  // look (first state), and after the second state the probe reports.
  struct Tick {
    Shell* shell;
    Probe* probe;
    std::string label, event;
    Json second;
    gint64 linger;
  };
  auto* tick = new Tick{&shell, &probe, label, event, *second, linger};
  g_timeout_add(
      100,
      [](gpointer p) -> gboolean {
        auto* t = static_cast<Tick*>(p);
        std::unique_lock l(t->probe->mutex);
        const gint64 now = g_get_monotonic_time();
        const bool settled = t->probe->last_action && now - t->probe->last_action > 400000;
        if (t->probe->phase == 0 && settled) {
          t->probe->phase = 1;
          t->probe->phase_since = now;
          std::printf("shown\n");
          std::fflush(stdout);
        } else if (t->probe->phase == 1 && now - t->probe->phase_since > t->linger) {
          t->probe->phase = 2;
          t->probe->last_action = 0;
          l.unlock();
          (void)t->shell->emit_to(t->label, t->event, t->second);
        } else if (t->probe->phase == 2 && settled) {
          std::printf("%s\n", to_text(Json{{"before", t->probe->before}, {"after", t->probe->after}}).c_str());
          std::fflush(stdout);
          t->shell->quit(0);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      tick);

  WindowOptions o;
  o.label = label;
  o.url = page;
  o.title = label;
  o.width = 400;
  o.height = 360;
  if (!e2e::open_window(shell, o, "card_probe: window")) return 2;
  e2e::quit_on_timeout(shell);
  return shell.run();
}
