/*
 * Drives and reports on native paths for end-to-end tests, each hook staying idle unless its
 * environment variable is set. after_setup starts the hooks that act on their own, while
 * after_page_loaded and command_answered react to events passed to them. Work that waits, polls or
 * reads runs on detached threads holding their own copies of the variables' text, so the calling
 * thread is not held up. Results go to standard error and are flushed at once, so a test reading
 * the stream sees each line as it happens.
 */
#ifdef MIVO_TEST_BUILD
#include "app/test_hooks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "app/page_bridge.h"
#include "app/tray.h"
#include "dictation/dictation.h"
#include "dictation/hud.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "emr/send.h"
#include "shortcuts/key_watch.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/url.h"

namespace mivo::app::test_hooks {

void after_page_loaded(core::Handle& app, const std::string& url) {
  const char* type = std::getenv("MIVO_TEST_EMR_REQUEST");
  auto u = platform::parse_url(url);
  // The order of the tests matters: type is checked before it is dereferenced, and u before its
  // path is read. The path must equal "/emr" exactly, so "/emr/list" sends nothing.
  if (!type || !*type || !u || u->path != "/emr") return;
  platform::Json body{{"probe", true}};
  if (const char* text = std::getenv("MIVO_TEST_EMR_BODY"); text && *text) {
    auto parsed = platform::parse_strict(text);
    if (!parsed) {
      std::fprintf(stderr, "[mivo-test] emr error: bad MIVO_TEST_EMR_BODY: %s\n", parsed.error().c_str());
      std::fflush(stderr);
      // A body that does not parse ends the hook here, so the default probe body is not sent in
      // its place.
      return;
    }
    body = std::move(*parsed);
  }
  core::Handle* h = &app;
  std::string request_type = type;
  // The closure owns copies of the type and body because it outlives this call. emr_request is
  // given 8 seconds for its answer, a wait that belongs on a worker.
  platform::spawn_detached("test-emr", [h, request_type, body = std::move(body)] {
    auto r = emr_request(*h, request_type, body, std::chrono::seconds(8));
    if (r)
      std::fprintf(stderr, "[mivo-test] emr reply: %s\n", platform::to_text(*r).c_str());
    else
      std::fprintf(stderr, "[mivo-test] emr error: %s\n", r.error().c_str());
    std::fflush(stderr);
  });
}

namespace {

void watch_ptt_keys(core::Handle& app) {
  const char* v = std::getenv("MIVO_TEST_PTT");
  if (!v || std::string_view(v) != "1") return;
  // set_ptt_observer receives only the address, so the observer is static to remain valid after
  // this function returns.
  static const dictation::PttObserver observer{
      [](shortcuts::PttKeyEvent e) {
        std::fprintf(stderr, "[mivo-test] ptt key %d\n", static_cast<int>(e));
        std::fflush(stderr);
      },
      [](const dictation::PttStep& s) {
        std::fprintf(stderr, "[mivo-test] ptt step %d %llu\n", static_cast<int>(s.event),
                     static_cast<unsigned long long>(s.id));
        std::fflush(stderr);
      }};
  dictation::set_ptt_observer(&observer);
  // The flags are set before the menu is rebuilt, because tray_menu_from adds the dictation rows
  // only when session.enabled is true.
  app.state<dictation::PttState>().session.with([](dictation::PttSession& s) {
    s.known = s.signedIn = s.enabled = true;
  });
  rebuild_tray_menu(app);  // with its dictation rows
  shortcuts::register_ptt_key(app);
}

// Bar actions to run once the bar is built, as the bar's page would send them.
void run_hud_actions(core::Handle& app) {
  const char* v = std::getenv("MIVO_TEST_HUD_ACTIONS");
  if (!v || !*v) return;
  platform::spawn_detached("test-hud-actions", [&app, list = std::string(v)] {
    // Waits at most 200 × 50 ms, about 10 s, for the bar's window. When that time runs out the
    // actions are still sent.
    for (int i = 0; i < 200 && !app.shell().has_window(dictation::kHudWindow); ++i)
      app.clock().sleep_for(std::chrono::milliseconds(50));
    size_t start = 0;
    while (start <= list.size()) {
      // A missing comma gives npos, which min turns into the list's length, so the last action
      // needs no special case. With "a,b" the first comma is at 1 and start becomes 2; then comma
      // is 3, start becomes 4 and the loop ends.
      const size_t comma = std::min(list.find(',', start), list.size());
      const std::string action = list.substr(start, comma - start);
      start = comma + 1;
      if (action.empty()) continue;
      if (action == "pause") {  // a second for the test to arrange the desktop
        app.clock().sleep_for(std::chrono::seconds(1));
        continue;
      }
      dictation::hud_action(app, action, std::nullopt);
      std::fprintf(stderr, "[mivo-test] hud action %s\n", action.c_str());
      std::fflush(stderr);
    }
  });
}

// Clicks on the bar's page and scripts in the main window, from lines the test
// appends to the file named by MIVO_TEST_CONTROL.
void follow_test_control(core::Handle& app) {
  const char* v = std::getenv("MIVO_TEST_CONTROL");
  if (!v || !*v) return;
  platform::spawn_detached("test-control", [&app, path = std::string(v)] {
    std::string pending;
    size_t offset = 0;
    for (;;) {
      app.clock().sleep_for(std::chrono::milliseconds(100));
      // The file is opened afresh on each round and read from offset, so it may appear late and
      // only bytes not yet seen are taken. A file that cannot be opened is tried again after 100
      // ms.
      std::FILE* f = std::fopen(path.c_str(), "rb");
      if (!f) continue;
      std::fseek(f, static_cast<long>(offset), SEEK_SET);
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        pending.append(buf, n);
        offset += n;
      }
      std::fclose(f);
      // Only whole lines are run. If a read ends in the middle of a line, as in "hud a()\nma", the
      // "ma" stays in pending until a later round brings the rest and its newline.
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        // Starts as a failure, so a line whose first word matches none of the cases below is
        // reported as "unknown control".
        platform::Status done = std::unexpected(std::string("unknown control"));
        if (word == "hud") {
          done = app.shell().evaluate_script(dictation::kHudWindow, rest);
        } else if (word == "main" || word == "eval-main") {
          done = app.shell().evaluate_script("main", rest);
        } else if (word == "click") {  // a button of the bar, as the clinician clicks it
          // Writing the selector as JSON text gives a quoted and escaped script string, so quotes
          // inside it, as in [name="x"], do not end the string early. The script throws when the
          // button is absent or disabled.
          const std::string selector = platform::to_text(platform::Json(rest));
          done = app.shell().evaluate_script(
              dictation::kHudWindow, "(function(){var b=document.querySelector(" + selector +
                                          ");if(b&&!b.disabled)b.click();else throw new Error('no '+" + selector +
                                          ");})()");
        }
        if (done)
          std::fprintf(stderr, "[mivo-test] control: %s\n", line.c_str());
        else
          std::fprintf(stderr, "[mivo-test] control failed: %s: %s\n", line.c_str(), done.error().c_str());
        std::fflush(stderr);
      }
    }
  });
}

// A signed-in account before the page engine reports one, and a place step
// that only reports what the run reached.
void stand_in_for_send(core::Handle& app) {
  if (const char* account = std::getenv("MIVO_TEST_ACCOUNT"); account && *account) {
    // Only the account and the two sign-in flags are set; enabled is left as it was, so this hook
    // alone does not bring the dictation rows into the menu.
    app.state<dictation::PttState>().session.with([&](dictation::PttSession& s) {
      s.account = account;
      s.known = s.signedIn = true;
    });
    rebuild_tray_menu(app);
  }
  const char* place = std::getenv("MIVO_TEST_EMR_PLACE");
  if (!place || std::string_view(place) != "1") return;
  // Replaces the place step with one that prints what the run holds and returns success. Absent
  // labels and visit ids are printed as "none".
  emr::set_place_step([](core::Handle&, const emr::SendRun& run) -> std::expected<void, std::string> {
    std::fprintf(stderr, "[mivo-test] emr place: %zu sections, source %s, visit %s, ask patient %s\n",
                 run.sections.size(), run.source_label.value_or("none").c_str(), run.visit_id.value_or("none").c_str(),
                 run.ask_patient ? "true" : "false");
    std::fflush(stderr);
    return {};
  });
}

// Bar actions read line by line from the file (a named pipe) in
// MIVO_TEST_HUD_ACTION_PIPE, each run when it arrives, so a test can press a
// bar button at the moment it needs.
void follow_hud_action_pipe(core::Handle& app) {
  const char* v = std::getenv("MIVO_TEST_HUD_ACTION_PIPE");
  if (!v || !*v) return;
  platform::spawn_detached("test-hud-pipe", [&app, path = std::string(v)] {
    // Opening a named pipe for reading can block until a writer opens it, which is why this
    // happens on the worker. When the last writer closes the pipe, fgets returns null and the
    // thread ends; the pipe is not opened again.
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      std::string action(line);
      while (!action.empty() && (action.back() == '\n' || action.back() == '\r')) action.pop_back();
      if (action.empty()) continue;
      dictation::hud_action(app, action, std::nullopt);
      std::fprintf(stderr, "[mivo-test] hud action %s\n", action.c_str());
      std::fflush(stderr);
    }
    std::fclose(f);
  });
}

}  // namespace

void after_setup(core::Handle& app) {
  watch_ptt_keys(app);
  follow_test_control(app);
  run_hud_actions(app);
  stand_in_for_send(app);
  follow_hud_action_pipe(app);
  const char* ids = std::getenv("MIVO_TEST_MENU_CLICK");
  if (!ids || !*ids) return;
  platform::Shell* shell = &app.shell();
  // The list is captured by value because click_all may be copied into the worker below and run
  // after this function has returned. Each queued click likewise holds its own item string.
  auto click_all = [shell, list = std::string(ids)] {
    for (auto id : platform::split(list, ',')) {
      std::string item(id);
      // Queued behind set-up's own main-thread work, so the item's menu is shown.
      (void)shell->run_on_main([shell, item] {
        auto r = shell->activate_menu_item(item);
        if (r)
          std::fprintf(stderr, "[mivo-test] menu click: %s\n", item.c_str());
        else
          std::fprintf(stderr, "[mivo-test] menu click %s failed: %s\n", item.c_str(), r.error().c_str());
        std::fflush(stderr);
      });
    }
  };
  const char* when = std::getenv("MIVO_TEST_MENU_CLICK_WHEN");
  if (!when || !*when) return click_all();
  platform::spawn_detached("test-menu-click", [shell, label = std::string(when), click_all] {
    // After 600 waits of 100 ms the clicks are posted even if the window has not appeared.
    for (int i = 0; i < 600 && !shell->has_window(label); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    click_all();
  });
}

void command_answered(const platform::CommandCall& call, const platform::CommandResult& result) {
  // The variable is read once, at the first answered command, and the result is kept for the life
  // of the process.
  static const bool wanted = [] {
    const char* v = std::getenv("MIVO_TEST_ANSWERS");
    return v && std::string_view(v) == "1";
  }();
  if (!wanted) return;
  const std::string& window = call.origin.window_label;
  if (result)
    std::fprintf(stderr, "[mivo-test] answered %s %s: %s\n", window.c_str(), call.command.c_str(),
                 platform::to_text(*result).c_str());
  else
    std::fprintf(stderr, "[mivo-test] refused %s %s: %s\n", window.c_str(), call.command.c_str(),
                 result.error().c_str());
  std::fflush(stderr);
}

}  // namespace mivo::app::test_hooks
#endif
