#pragma once
// A sim application for Send to EMR: Send to EMR on, an EMR application with one
// window in front, the main window with a scripted page engine answering the
// EMR and assist bridges' requests, the review card window, a signed-in account, and a
// place step that records the runs that reach it. The clock only moves when the
// test moves it.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emr/emr_state.h"
#include "emr/send.h"
#include "platform/json.h"
#include "support/shell_app.h"

namespace mivo::test {

inline constexpr platform::Pid kEmrPid = 501;
inline constexpr uint64_t kEmrWindow = 11;

settings::Settings emr_settings();

struct EmrApp : ShellApp {
  explicit EmrApp(settings::Settings s = emr_settings());
  ~EmrApp();

  emr::EmrState& emr() { return handle.state<emr::EmrState>(); }
  emr::EmrCard card() { return emr().card.get(); }
  void sign_in(std::optional<std::string> account);
  // The page engine's answer to a request: a BridgeReply without its id
  // ({"ok": true, "result": ...} or {"ok": false, "error": ...}); none: no answer.
  using Engine = std::function<std::optional<platform::Json>(const std::string& type, const platform::Json& body)>;
  void set_engine(Engine engine);
  // Answers "visit" with this result.
  void answer_visit(platform::Json result);
  std::vector<std::pair<std::string, platform::Json>> requests();
  // The same for EMR Assist's requests ("window.__mivoAssist").
  void set_assist_engine(Engine engine);
  std::vector<std::pair<std::string, platform::Json>> assist_requests();

  // Waits (real time, bounded) for a condition.
  bool await(const std::function<bool()>& done, int ms = 5000);
  bool await_phase(const std::string& phase, int ms = 5000);
  bool await_idle(int ms = 5000);  // no run busy
  bool await_log(const std::string& line, int ms = 5000);
  bool card_visible();
  // Once a thread sleeps on the clock, moves the clock on and gives the woken
  // threads a moment to run (the watcher polls every 250 ms).
  void tick(std::chrono::milliseconds by = std::chrono::milliseconds(250));

  // Runs that reached the place step, and what the step answers.
  std::vector<emr::SendRun> placed();
  std::function<std::expected<void, std::string>(const emr::SendRun&)> place_answer;

 private:
  void respond();
  std::mutex mutex_;
  Engine engine_, assist_engine_;
  std::vector<std::pair<std::string, platform::Json>> requests_, assist_requests_;
  std::vector<emr::SendRun> placed_;
  size_t scripts_seen_ = 0;
  std::atomic<bool> stop_{false};
  std::thread responder_;
};

}  // namespace mivo::test
