/*
 * Plays the page's side of the request and reply bridges between the app and its main window. A
 * request blocks its caller until a reply, a failed evaluation or the time-out, so most tests run
 * it on a second thread while the test thread reads the script given to the window, takes the id
 * from it and answers through emr_event or assist_event. The EMR and assist bridges each keep
 * their own waiting list and id counter in managed state, and many tests end by checking that the
 * list is empty again. Time-outs are reached by advancing the simulated clock, not by waiting.
 * Engine commands and the engine script use the same window but expect no reply.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "core/app_state.h"
#include "app/page_bridge.h"
#include "assist/assist_state.h"
#include "emr/emr_state.h"
#include "support/sim_app.h"

using namespace mivo;
using platform::Json;
using namespace std::chrono_literals;

namespace {

// Registers the states that the bridge functions look up through the handle. The main window is
// left closed, because some tests need it missing; the others call open_main first.
class PageBridge : public testing::Test {
 protected:
  PageBridge() : sim(false) {
    sim.handle.manage(std::make_unique<core::AppState>(sim.home / "settings.json", settings::Settings{}));
    sim.handle.manage(std::make_unique<emr::EmrState>());
    sim.handle.manage(std::make_unique<assist::AssistState>());
  }
  void open_main() { ASSERT_TRUE(sim.shell.create_window({.label = "main", .url = "https://app.mivo.test/"})); }

  // Gives an empty list when the window is missing, so a count of 0 does not tell "no window" from
  // "nothing evaluated".
  std::vector<std::string> scripts() const {
    auto w = sim.shell.window("main");
    return w ? w->scripts : std::vector<std::string>{};
  }
  // Waits (real time, bounded) until main has evaluated n scripts.
  bool await_scripts(size_t n) const {
    // 1000 rounds of 2 ms give up after about 2 s. Tests wait here before they reply or move the
    // clock, so that the request on the other thread is already under way.
    for (int i = 0; i < 1000; ++i) {
      if (scripts().size() >= n) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  // The request the page was handed in script i.
  Json request_in(size_t i, const std::string& entry = "window.__mivoEmr") const {
    std::string s = scripts().at(i);
    std::string head = entry + "?" + entry + ".command(";
    EXPECT_EQ(s.rfind(head, 0), 0u) << s;
    EXPECT_TRUE(s.ends_with("):0")) << s;
    // Cuts the JSON out between the head and the closing "):0", whose 3 characters are the 3 taken
    // off. The two checks above make sure that both ends are really there.
    return Json::parse(s.substr(head.size(), s.size() - head.size() - 3));
  }
  size_t waiting(core::PendingReplies& p) {
    return p.waiting.with([](auto& m) { return m.size(); });
  }
  // A reference to the live state, not a copy, so a test can also set the counter through it.
  core::PendingReplies& emr_pending() { return sim.handle.state<emr::EmrState>().bridge; }

  test::SimApp sim;
};

// The type is matched exactly and per bridge: "step" has 90 s on the assist bridge but none on the
// EMR one, and "Visit" with a capital is unknown.
TEST(RequestTimeouts, EachTypeOnItsBridge) {
  struct Row {
    app::Bridge bridge;
    const char* type;
    std::optional<std::chrono::seconds> timeout;
  };
  const Row rows[] = {
      {app::Bridge::Emr, "visit", 8s},          {app::Bridge::Emr, "locate", 60s},
      {app::Bridge::Emr, "verify", 60s},        {app::Bridge::Assist, "flows", 20s},
      {app::Bridge::Assist, "status", 20s},     {app::Bridge::Assist, "recipeGet", 30s},
      {app::Bridge::Assist, "recipePut", 30s},  {app::Bridge::Assist, "patientCheck", 60s},
      {app::Bridge::Assist, "step", 90s},       {app::Bridge::Emr, "step", std::nullopt},
      {app::Bridge::Assist, "visit", std::nullopt}, {app::Bridge::Emr, "Visit", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(app::request_timeout(r.bridge, r.type), r.timeout) << r.type;
}

TEST_F(PageBridge, WithoutTheMainWindowNothingIsSent) {
  auto r = app::emr_request(sim.handle, "visit", nullptr, 8s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Open MIVO and sign in first");
  auto a = app::assist_request(sim.handle, "flows", Json{{"emr", "x"}}, 20s);
  EXPECT_EQ(a.error(), "Open MIVO and sign in first");
  EXPECT_EQ(waiting(emr_pending()), 0u);
  // The counter has not moved, so a request refused for lack of a window uses up no id.
  EXPECT_EQ(emr_pending().next_id.load(), 0u);
}

TEST_F(PageBridge, TheRequestEnvelopeAsThePageReceivesIt) {
  open_main();
  // launch::async is required: a deferred call would not start until get(), and await_scripts
  // would give up before any script appeared.
  auto f = std::async(std::launch::async, [&] { return app::emr_request(sim.handle, "visit", Json{{"visitId", "v1"}}, 8s); });
  ASSERT_TRUE(await_scripts(1));
  // The comparison is on the text, so the key order type, id, body counts too. Where the page has
  // not set up window.__mivoEmr, the script yields 0 instead of throwing.
  EXPECT_EQ(scripts()[0], R"(window.__mivoEmr?window.__mivoEmr.command({"type":"visit","id":0,"body":{"visitId":"v1"}}):0)");
  app::emr_event(sim.handle, "main", Json{{"id", 0}, {"ok", true}, {"result", {{"visitId", "v1"}}}});
  auto r = f.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Json{{"visitId", "v1"}}));
  EXPECT_EQ(waiting(emr_pending()), 0u);
}

TEST_F(PageBridge, ConcurrentRequestsEachGetTheirOwnReply) {
  open_main();
  auto first = std::async(std::launch::async, [&] { return app::emr_request(sim.handle, "locate", Json{{"n", 1}}, 60s); });
  ASSERT_TRUE(await_scripts(1));
  // The second request starts after the first one's script has arrived. That is what ties script 0
  // to n = 1 and script 1 to n = 2 below.
  auto second = std::async(std::launch::async, [&] { return app::emr_request(sim.handle, "locate", Json{{"n", 2}}, 60s); });
  ASSERT_TRUE(await_scripts(2));
  Json a = request_in(0), b = request_in(1);
  ASSERT_NE(a["id"], b["id"]);
  // Replies arrive in the other order, each naming its request.
  app::emr_event(sim.handle, "main", Json{{"id", b["id"]}, {"ok", true}, {"result", b["body"]}});
  app::emr_event(sim.handle, "main", Json{{"id", a["id"]}, {"ok", false}, {"error", "locate failed"}});
  auto rb = second.get();
  auto ra = first.get();
  ASSERT_TRUE(rb);
  EXPECT_EQ(*rb, (Json{{"n", 2}}));
  ASSERT_FALSE(ra);
  EXPECT_EQ(ra.error(), "locate failed");
  EXPECT_EQ(waiting(emr_pending()), 0u);
}

// A reply shape and what it does to a waiting request. The event is a function because the id is
// known only once the request has been sent.
struct ReplyCase {
  const char* name;
  std::string window;
  std::function<Json(uint64_t id)> event;
  std::optional<std::expected<Json, std::string>> outcome;  // none: not routed
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class Replies : public PageBridge, public testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, RoutedOrDroppedByTheirShape) {
  const auto& c = GetParam();
  open_main();
  auto f = std::async(std::launch::async, [&] { return app::emr_request(sim.handle, "visit", nullptr, 8s); });
  ASSERT_TRUE(await_scripts(1));
  uint64_t id = request_in(0)["id"].get<uint64_t>();
  // The event call answers null whether or not the reply was routed, so the page cannot tell from
  // it that a reply was dropped.
  EXPECT_EQ(app::emr_event(sim.handle, c.window, c.event(id)), Json(nullptr));
  if (!c.outcome) {
    // Not routed: the request is still waiting and ends on its time-out.
    EXPECT_EQ(f.wait_for(30ms), std::future_status::timeout);
    // Exactly the request's 8 s. The 30 ms before it were real time and did not move the simulated
    // clock.
    sim.clock.advance(8s);
    auto r = f.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "MIVO did not answer");
  } else {
    auto r = f.get();
    EXPECT_EQ(r, *c.outcome);
  }
  EXPECT_EQ(waiting(emr_pending()), 0u);
}

// Success needs ok to be the boolean true: "yes" ends as "request failed" even with a result. An
// error that is a string is passed on word for word, even when empty; a missing or non-string one
// becomes "request failed". The id must be a non-negative integer, so -1, "0" and 0.0 all leave
// the request waiting, as does any window other than main.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Replies,
    testing::Values(
        ReplyCase{"ok_without_result", "main", [](uint64_t id) { return Json{{"id", id}, {"ok", true}}; }, Json(nullptr)},
        ReplyCase{"ok_with_result", "main", [](uint64_t id) { return Json{{"id", id}, {"ok", true}, {"result", {1, 2}}}; },
                  Json{1, 2}},
        ReplyCase{"ok_as_text", "main",
                  [](uint64_t id) { return Json{{"id", id}, {"ok", "yes"}, {"result", 1}}; },
                  std::unexpected(std::string("request failed"))},
        ReplyCase{"empty_error_text", "main", [](uint64_t id) { return Json{{"id", id}, {"ok", false}, {"error", ""}}; },
                  std::unexpected(std::string())},
        ReplyCase{"engine_error_text", "main",
                  [](uint64_t id) {
                    return Json{{"id", id}, {"ok", false},
                                {"error", "The note's checks are still running. Send it when the note is ready."}};
                  },
                  std::unexpected(std::string("The note's checks are still running. Send it when the note is ready."))},
        ReplyCase{"failure_without_error", "main", [](uint64_t id) { return Json{{"id", id}, {"ok", false}}; },
                  std::unexpected(std::string("request failed"))},
        ReplyCase{"error_that_is_no_text", "main",
                  [](uint64_t id) { return Json{{"id", id}, {"ok", false}, {"error", 5}}; },
                  std::unexpected(std::string("request failed"))},
        ReplyCase{"negative_id", "main", [](uint64_t) { return Json{{"id", -1}, {"ok", true}}; }, std::nullopt},
        ReplyCase{"id_as_text", "main",
                  [](uint64_t id) { return Json{{"id", std::to_string(id)}, {"ok", true}}; }, std::nullopt},
        ReplyCase{"id_as_fraction", "main",
                  [](uint64_t id) { return Json{{"id", static_cast<double>(id)}, {"ok", true}}; }, std::nullopt},
        ReplyCase{"unknown_id", "main", [](uint64_t id) { return Json{{"id", id + 1}, {"ok", true}}; }, std::nullopt},
        ReplyCase{"missing_id", "main", [](uint64_t) { return Json{{"ok", true}}; }, std::nullopt},
        ReplyCase{"not_an_object", "main", [](uint64_t id) { return Json::array({id, true}); }, std::nullopt},
        ReplyCase{"another_window", "settings", [](uint64_t id) { return Json{{"id", id}, {"ok", true}}; },
                  std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(PageBridge, ALateReplyAfterTheTimeOutIsDropped) {
  open_main();
  auto f = std::async(std::launch::async, [&] { return app::emr_request(sim.handle, "visit", nullptr, 8s); });
  ASSERT_TRUE(await_scripts(1));
  // 7999 ms is 1 ms short of the 8 s limit, and the next step reaches it exactly, so the deadline
  // itself already counts as timed out.
  sim.clock.advance(7999ms);
  EXPECT_EQ(f.wait_for(30ms), std::future_status::timeout) << "not before the deadline";
  sim.clock.advance(1ms);
  EXPECT_EQ(f.get().error(), "MIVO did not answer");
  EXPECT_EQ(waiting(emr_pending()), 0u);

  // The next request takes a new id; the stale reply does not answer it.
  auto g = std::async(std::launch::async, [&] { return app::emr_request(sim.handle, "visit", nullptr, 8s); });
  ASSERT_TRUE(await_scripts(2));
  EXPECT_EQ(request_in(1)["id"], 1);
  // Id 0 left the waiting list at its time-out, so this reply finds nobody. If ids were reused,
  // "stale" would end the new request.
  app::emr_event(sim.handle, "main", Json{{"id", 0}, {"ok", true}, {"result", "stale"}});
  app::emr_event(sim.handle, "main", Json{{"id", 1}, {"ok", true}, {"result", "fresh"}});
  EXPECT_EQ(g.get().value(), "fresh");
}

TEST_F(PageBridge, AFailedEvaluationEndsTheRequestWithItsText) {
  open_main();
  sim.shell.fail_evaluation("main", "web view gone");
  // No second thread is needed here, because the failed evaluation ends the call at once. Its
  // entry must go too, or it would wait for a reply that cannot come.
  auto r = app::emr_request(sim.handle, "verify", Json::object(), 60s);
  EXPECT_EQ(r.error(), "web view gone");
  EXPECT_EQ(waiting(emr_pending()), 0u);
}

TEST_F(PageBridge, TheAssistBridgeHasItsOwnEntryAndCounter) {
  open_main();
  // Moving the EMR counter to 7 shows that the assist bridge counts for itself: its first request
  // still gets id 0.
  emr_pending().next_id = 7;
  auto f = std::async(std::launch::async, [&] { return app::assist_request(sim.handle, "flows", Json{{"emr", "oscar"}}, 20s); });
  ASSERT_TRUE(await_scripts(1));
  Json req = request_in(0, "window.__mivoAssist");
  EXPECT_EQ(req["id"], 0);
  EXPECT_EQ(req["type"], "flows");
  // A reply on the other bridge does not reach it.
  app::emr_event(sim.handle, "main", Json{{"id", 0}, {"ok", true}, {"result", "wrong bridge"}});
  EXPECT_EQ(f.wait_for(30ms), std::future_status::timeout);
  app::assist_event(sim.handle, "main", Json{{"id", 0}, {"ok", true}, {"result", Json::array()}});
  EXPECT_EQ(f.get().value(), Json::array());
}

TEST_F(PageBridge, EngineCommandsAreFireAndForget) {
  // Without a main window the result is plain false, with no error text.
  EXPECT_FALSE(app::send_engine_command(sim.handle, Json{{"type", "start"}}));
  open_main();
  EXPECT_TRUE(app::send_engine_command(sim.handle, Json{{"type", "start"}, {"id", 3}, {"kind", "radiology"}}));
  ASSERT_EQ(scripts().size(), 1u);
  // The keys come out in alphabetical order, not in the order given above. The && guard skips the
  // call when the page has no window.__mivoPtt.
  EXPECT_EQ(scripts()[0], R"(window.__mivoPtt&&window.__mivoPtt.command({"id":3,"kind":"radiology","type":"start"}))");
  sim.shell.fail_evaluation("main", "no page");
  EXPECT_FALSE(app::send_engine_command(sim.handle, Json{{"type", "stop"}}));
}

TEST_F(PageBridge, TheEngineScriptIsEvaluatedWhole) {
  open_main();
  auto text = app::engine_script_text();
  ASSERT_TRUE(text) << text.error();
  // A lower bound rather than an exact size, so the script can change freely while an empty or
  // stub text still fails.
  EXPECT_GT(text->size(), 1000u);
  ASSERT_TRUE(app::inject_engine_script(sim.handle));
  // One evaluation holding the entire text: the script is neither split nor wrapped on its way to
  // the window.
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_EQ(scripts()[0], *text);
}

}  // namespace
