/*
 * Builds a signed-in EMR scene on the sim desktop and answers the page bridges from a thread of
 * its own. Scripts sent to the main window are polled by respond(), parsed as requests, recorded,
 * and passed to the engine a test has set; its reply goes back through the bridge's pending
 * replies. Runs that reach the place step are recorded too. Engines, requests and placed runs are
 * shared between threads under mutex_, so tests read the records as copies.
 */
#include "support/emr_app.h"

#include <chrono>

#include "app/page_bridge.h"
#include "assist/assist_state.h"
#include "dictation/ptt_state.h"
#include "paste/front_window.h"

namespace mivo::test {

using platform::Json;

settings::Settings emr_settings() {
  auto s = settings::default_settings();
  s.emr.enabled = true;
  return s;
}

EmrApp::EmrApp(settings::Settings s) : ShellApp(false, std::move(s)) {
  paste::reset_last_other_front_pid();
  desktop.add_app({kEmrPid, std::string("Oscar"), std::string("com.Oscar.EMR"), std::string("oscar")});
  platform::RawWindow w;
  w.owner_name = "Oscar";
  w.x = 100, w.y = 80, w.width = 900, w.height = 700;
  w.number = static_cast<double>(kEmrWindow);
  w.owner_pid = kEmrPid;
  w.layer = 0;
  w.title = "Chart";
  desktop.set_windows({w});
  desktop.set_frontmost(kEmrPid);
  (void)shell.create_window({.label = "main", .url = "https://app.mivo.test/visits"});
  (void)shell.create_window({.label = "emr-review", .url = "emr.html", .visible = false});
  sign_in("acct-1");
  emr::set_place_step([this](core::Handle&, const emr::SendRun& run) -> std::expected<void, std::string> {
    {
      // The lock ends before place_answer runs, so an answer may call placed() without deadlocking
      // on the non-recursive mutex.
      std::lock_guard l(mutex_);
      placed_.push_back(run);
    }
    return place_answer ? place_answer(run) : std::expected<void, std::string>{};
  });
  // Started last: the thread reads the shell, the handle and the main window set up above.
  responder_ = std::thread([this] { respond(); });
}

EmrApp::~EmrApp() {
  // The thread must be joined before the members go away, and the place step captures this, so it
  // is cleared as well.
  stop_ = true;
  responder_.join();
  emr::set_place_step(nullptr);
}

void EmrApp::sign_in(std::optional<std::string> account) {
  handle.state<dictation::PttState>().session.with([&](dictation::PttSession& s) {
    s.account = std::move(account);
    s.known = s.signedIn = s.account.has_value();
  });
}

void EmrApp::set_engine(Engine engine) {
  std::lock_guard l(mutex_);
  engine_ = std::move(engine);
}

void EmrApp::answer_visit(Json result) {
  set_engine([result](const std::string& type, const Json&) -> std::optional<Json> {
    if (type != "visit") return std::nullopt;
    return Json{{"ok", true}, {"result", result}};
  });
}

std::vector<std::pair<std::string, Json>> EmrApp::requests() {
  std::lock_guard l(mutex_);
  return requests_;
}

void EmrApp::set_assist_engine(Engine engine) {
  std::lock_guard l(mutex_);
  assist_engine_ = std::move(engine);
}

std::vector<std::pair<std::string, Json>> EmrApp::assist_requests() {
  std::lock_guard l(mutex_);
  return assist_requests_;
}

void EmrApp::respond() {
  struct Bridge {
    std::string head;
    Engine EmrApp::*engine;
    std::vector<std::pair<std::string, Json>> EmrApp::*requests;
    core::PendingReplies& pending;
  };
  const Bridge bridges[] = {
      {"window.__mivoEmr?window.__mivoEmr.command(", &EmrApp::engine_, &EmrApp::requests_, emr().bridge},
      {"window.__mivoAssist?window.__mivoAssist.command(", &EmrApp::assist_engine_, &EmrApp::assist_requests_,
       handle.state<assist::AssistState>().bridge}};
  while (!stop_) {
    auto w = shell.window("main");
    std::vector<std::string> scripts = w ? w->scripts : std::vector<std::string>{};
    // scripts_seen_ lives across polls, so each script is handled once and in order.
    for (; scripts_seen_ < scripts.size(); ++scripts_seen_) {
      const std::string& s = scripts[scripts_seen_];
      for (const Bridge& b : bridges) {
        if (s.rfind(b.head, 0) != 0) continue;
        // Between the head and the last three characters, which close the call and the
        // conditional, lies the JSON argument.
        Json request = Json::parse(s.substr(b.head.size(), s.size() - b.head.size() - 3));
        Engine engine;
        {
          std::lock_guard l(mutex_);
          (this->*b.requests).emplace_back(request["type"].get<std::string>(), request["body"]);
          // Copied so the engine runs outside the lock and may itself call requests() or
          // set_engine().
          engine = this->*b.engine;
        }
        std::optional<Json> reply = engine ? engine(request["type"], request["body"]) : std::nullopt;
        // No engine or no reply leaves the request recorded but unanswered.
        if (!reply) continue;
        (*reply)["id"] = request["id"];
        app::route_reply(b.pending, "main", *reply);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool EmrApp::await(const std::function<bool()>& done, int ms) {
  // About ms rounds of 1 ms each, with a last look after the final sleep; ms = 0 still checks
  // once.
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

bool EmrApp::await_phase(const std::string& phase, int ms) {
  return await([&] { return card().phase == phase; }, ms);
}
bool EmrApp::await_idle(int ms) {
  return await([&] { return !emr().busy.load(); }, ms);
}
bool EmrApp::await_log(const std::string& line, int ms) {
  return await([&] { return logged(line); }, ms);
}
bool EmrApp::card_visible() {
  auto w = shell.window("emr-review");
  return w && w->visible;
}

void EmrApp::tick(std::chrono::milliseconds by) {
  await([&] { return clock.sleepers() >= 1; });
  const int before = clock.sleepers();
  clock.advance(by);
  // A woken thread drops out of the count. One that sleeps again between two looks goes unseen,
  // and the wait then runs its full 500 ms.
  await([&] { return clock.sleepers() < before; }, 500);
}

std::vector<emr::SendRun> EmrApp::placed() {
  std::lock_guard l(mutex_);
  return placed_;
}

}  // namespace mivo::test
