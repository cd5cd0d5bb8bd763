// EMR Assist's front: the gate, the start, the card's payload and commands, the
// hand-over of a flow's values and the stop paths.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/page_bridge.h"
#include "assist/assist.h"
#include "assist/card.h"
#include "assist/flows.h"
#include "support/shell_app.h"

using namespace mivo;
using namespace std::chrono_literals;
using assist::AssistState;
using assist::AssistStatus;
using platform::Json;

namespace {

// Drives the assist functions against a ShellApp and reads the outcome back from the card window's
// events, its visibility and the AssistState. The gate is set without an app handle, so its
// setting outlives the fixture. The destructor closes it again, or a test that opened it would
// change what the next test sees.
class AssistCard : public testing::Test {
 protected:
  // The card window starts hidden, so card_visible() turning true proves that the code under test
  // showed it.
  AssistCard() {
    EXPECT_TRUE(app.shell.create_window({.label = "emr-assist", .url = "mivo://localhost/assist.html", .visible = false}));
  }
  ~AssistCard() override { assist::set_assist_gate_open(false); }

  AssistState& state() { return app.handle.state<AssistState>(); }
  // Yields null while nothing has been sent. The event's name is checked here, so a test that
  // reads a payload also confirms that it came as "assist-state".
  Json last_event() {
    auto w = app.shell.window("emr-assist");
    if (!w || w->events.empty()) return nullptr;
    EXPECT_EQ(w->events.back().first, "assist-state");
    return w->events.back().second;
  }
  size_t event_count() { return app.shell.window("emr-assist")->events.size(); }
  bool card_visible() { return app.shell.window("emr-assist")->visible; }
  // The cache holds a pair of EMR kind and flows. The key must be "other", the kind the loader
  // asks for when the settings name none; under another key the list would not serve the loader.
  void load_flows(std::vector<assist::Flow> flows) {
    state().flow_cache.set(std::make_pair(std::string("other"), std::move(flows)));
  }
  // The sender defaults to the card's own label, because commands from another window are ignored.
  // A test that only needs a command carried out can leave it out.
  Json action(const std::string& a, std::optional<std::string> v = std::nullopt, const std::string& from = "emr-assist") {
    return assist::assist_action(app.handle, from, a, v).value();
  }
  std::expected<Json, std::string> hand_over(const std::string& flow, const Json& values, const Json& context = nullptr) {
    return assist::receive_assist_values(app.handle, flow, values, context);
  }
  // Gives an empty map both for a flow without an entry and for one whose entry is empty. A test
  // that must tell these apart has to look into the state itself.
  assist::FlowValues stored(const std::string& flow) {
    return state().values.with([&](auto& m) { return m.contains(flow) ? m.at(flow) : assist::FlowValues{}; });
  }

  test::ShellApp app;
};

TEST_F(AssistCard, BeforeAnyStartTheStateIsEmpty) {
  // Compared as text, so the order of the keys counts, and so does the difference between a null
  // and a key left out.
  EXPECT_EQ(platform::to_text(assist::get_assist_state(app.handle)),
            R"({"phase":"","mode":"","flow":"","title":"","detail":"","step":0,"total":null,"flows":[],)"
            R"("screenPatient":null,"expectedPatient":null})");
}

TEST_F(AssistCard, OnLinuxEveryStartEndsAtTheGateCard) {
  for (auto mode : {assist::AssistMode::Run, assist::AssistMode::Learn}) {
    // The gate is still closed here. The card is read right after the call with no waiting, so the
    // gate's answer has to be sent before assist_start returns.
    assist::assist_start(app.handle, mode);
    Json s = last_event();
    EXPECT_EQ(s["phase"], "error");
    EXPECT_EQ(s["title"], "EMR Assist is not yet available on Linux");
    EXPECT_EQ(s["detail"], "Windows first; the Linux layer comes later.");
    EXPECT_EQ(s["mode"], "");  // the gate leaves every other field alone
    EXPECT_TRUE(card_visible());
  }
  // No loader ran, so there is no flow to run and any flow id takes values.
  EXPECT_FALSE(state().flow_cache.get().has_value());
  action("run", "orders");
  EXPECT_FALSE(state().running.load());
  EXPECT_TRUE(hand_over("anything", Json{{"dose", "5 mg"}}).has_value());
  EXPECT_EQ(stored("anything").at("dose"), "5 mg");
}

TEST_F(AssistCard, AnOpenGateGoesToPickAndLoadsTheFlows) {
  assist::set_assist_gate_open(true);
  // A cached list for the EMR kind: the loader asks nobody.
  load_flows({{"rx", "Prescription", {"Drug", "Dose"}, {"drug"}, {{"route", "Route"}}}});
  assist::assist_start(app.handle, assist::AssistMode::Learn);
  // The flows come in after assist_start has returned, so this polls for up to 500 x 2 ms, one
  // second. On a timeout it falls through and the checks below fail on the last card sent.
  for (int i = 0; i < 500 && last_event()["flows"].empty(); ++i) std::this_thread::sleep_for(2ms);
  Json s = last_event();
  EXPECT_EQ(s["phase"], "pick");
  EXPECT_EQ(s["mode"], "learn");
  EXPECT_EQ(s["title"], "Learn a flow");
  EXPECT_EQ(s["detail"], "Open the chart in your EMR first. Then choose what to do.");
  // The payload's placeholders join two members of the flow: "drug" from the plain list, then the
  // key "route" from the list of pairs. The label "Route" is not sent.
  EXPECT_EQ(s["flows"], Json::parse(R"([{"id":"rx","name":"Prescription","fields":["Drug","Dose"],)"
                                    R"("placeholders":["drug","route"]}])"));
}

TEST_F(AssistCard, CommandsFromOtherWindowsDoNothing) {
  // The command still returns a value, so only the state shows that it was ignored: an accepted
  // close would have left the phase at "closed".
  action("close", std::nullopt, "main");
  EXPECT_EQ(state().status.get().phase, "");
}

TEST_F(AssistCard, CloseHidesWithoutAnEvent) {
  // A start is needed first, as it makes the card visible; otherwise the hidden window would prove
  // nothing about close.
  assist::assist_start(app.handle, assist::AssistMode::Run);
  size_t events = event_count();
  action("close");
  EXPECT_EQ(event_count(), events);
  EXPECT_FALSE(card_visible());
  EXPECT_EQ(assist::get_assist_state(app.handle)["phase"], "closed");
}

// A height of 0 can mark "unchanged" because real heights are held between 80 and 600, so 0 is
// never a result to expect.
struct ResizeCase {
  const char* name;
  std::optional<std::string> value;
  double height;  // 0: unchanged
};
class AssistResize : public AssistCard, public testing::WithParamInterface<ResizeCase> {};
TEST_P(AssistResize, ClampedToItsRange) {
  // The work area starts 30 points below the monitor's top, as under a menu bar, and ends at 30 +
  // 770 = 800. The card has to be placed against this area.
  app.shell.set_monitors({{.name = "one", .position = {0, 0}, .size = {1000, 800}, .work_position = {0, 30},
                           .work_size = {1000, 770}, .scale_factor = 1.0}});
  ASSERT_TRUE(app.shell.set_size("emr-assist", 360, 220));
  action("resize", GetParam().value);
  auto w = app.shell.window("emr-assist");
  // An unreadable or missing value must leave the size as set above. It must not be taken as 0,
  // which would shrink the card to the minimum.
  if (GetParam().height == 0) {
    EXPECT_EQ(w->height, 220);
    return;
  }
  EXPECT_EQ(w->width, 360);
  EXPECT_EQ(w->height, GetParam().height);
  // Bottom-right corner of the work area, 16 points in.
  auto size = app.shell.outer_size("emr-assist").value();
  EXPECT_EQ(w->position.x, 1000 - 360 - 16);
  // The outer height is used because the whole window must keep its distance from the edge. With
  // an outer height of 80, y is 30 + 770 - 80 - 16 = 704.
  EXPECT_EQ(w->position.y, 30 + 770 - int32_t(size.height) - 16);
}
// "0x40" must be refused as a whole: read as 64, or as 0 up to the x, it would end at 80. "20" is
// raised to 80, "1000" is cut to 600, and 212.5 lies in range and keeps its fraction.
INSTANTIATE_TEST_SUITE_P(Values, AssistResize,
                         testing::Values(ResizeCase{"NotANumber", "tall", 0}, ResizeCase{"Hex", "0x40", 0}, ResizeCase{"NoValue", std::nullopt, 0},
                                         ResizeCase{"Small", "20", 80}, ResizeCase{"Large", "1000", 600},
                                         ResizeCase{"Fraction", "212.5", 212.5}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(AssistCard, HandOverIsCheckedAgainstTheLoadedFlow) {
  load_flows({{"rx", "Prescription", {}, {"drug", "dose"}, {{"route", "Route"}}}});
  // Once a list is loaded, an id that is not in it is an error and nothing is stored under it.
  EXPECT_EQ(hand_over("other-flow", Json{{"drug", "x"}}).error(), "unknown flow");
  EXPECT_TRUE(stored("other-flow").empty());

  // The limit is 2,000 characters. The last letter takes two bytes in UTF-8, so this is 2,001
  // characters in 2,002 bytes, and the value is dropped whole, not cut.
  std::string long_value(2000, 'e');
  long_value += "é";  // 2,001 characters, not bytes
  ASSERT_TRUE(hand_over("rx", Json{{" {{ Drug }} ", "Ramipril"},
                                   {"{ROUTE}", "oral"},
                                   {"dose", "   "},
                                   {"notes", "not a placeholder"},
                                   {"dose ", long_value}},
                        Json{{"visitId", "v1"}, {"patient", {{"name", "Ann"}}}})
                  .has_value());
  // Two of five entries stay. Braces, spaces and case are folded away before the key is compared,
  // so " {{ Drug }} " fits "drug" and "{ROUTE}" fits "route". The blank value, the key the flow
  // does not know and the overlong value are left out without an error.
  EXPECT_EQ(stored("rx"), (assist::FlowValues{{"drug", "Ramipril"}, {"route", "oral"}}));
  // The log counts the values kept, not those received, and says only whether a visit and a
  // patient came along, not who it is.
  EXPECT_TRUE(app.logged("assist: 2 value(s) received for rx (visit: true, patient: true)"));

  // A second hand-over replaces the first, context included.
  ASSERT_TRUE(hand_over("rx", Json{{"dose", std::string(2000, 'd')}}).has_value());
  // Exactly 2,000 characters still fit. The drug and route of the first hand-over are gone, so
  // values of two hand-overs are not mixed.
  EXPECT_EQ(stored("rx"), (assist::FlowValues{{"dose", std::string(2000, 'd')}}));
  // The entry for the flow is still there, but both of its fields are empty: a hand-over without a
  // context clears the earlier one.
  auto ctx = state().contexts.with([](auto& m) { return m.at("rx"); });
  EXPECT_FALSE(ctx.visit_id || ctx.patient);
}

TEST_F(AssistCard, TooManyValuesAreRefusedOnTheCard) {
  Json values = Json::object();
  for (int i = 0; i < 41; ++i) values["v" + std::to_string(i)] = "x";
  // One value over the limit refuses the whole hand-over. Nothing is cut down to 40, as a partly
  // filled flow could pass unnoticed.
  auto r = hand_over("any", values);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "too many values (41; at most 40)");
  EXPECT_TRUE(stored("any").empty());
  Json s = last_event();
  EXPECT_EQ(s["phase"], "error");
  EXPECT_EQ(s["title"], "Too many values for EMR Assist");
  EXPECT_TRUE(card_visible());
  // Taking one away leaves exactly 40, which is still allowed.
  values.erase("v0");
  EXPECT_TRUE(hand_over("any", values).has_value());
  EXPECT_EQ(stored("any").size(), 40u);
}

// The loader against a page that answers the "flows" request.
class FlowLoader : public AssistCard {
 protected:
  // The loader sends its requests as scripts run in the "main" window, so this window has to exist
  // before load() is called.
  FlowLoader() { EXPECT_TRUE(app.shell.create_window({.label = "main", .url = "https://app.mivo.test/"})); }
  size_t requests() { return app.shell.window("main")->scripts.size(); }
  // Runs the loader; answers request n (when it comes) with reply.
  void load(std::optional<Json> reply, size_t n = 0) {
    // The loader waits for the page's answer, so it gets its own thread while the test thread
    // plays the page.
    std::thread loader([&] { assist::assist_load_flows(app.handle); });
    if (reply) {
      for (int i = 0; i < 1000 && requests() <= n; ++i) std::this_thread::sleep_for(2ms);
      ASSERT_GT(requests(), n);
      std::string script = app.shell.window("main")->scripts.at(n);
      std::string head = "window.__mivoAssist?window.__mivoAssist.command(";
      // Takes the request out of the script: what lies between the opening of the call and the
      // last three characters is the JSON argument.
      Json req = Json::parse(script.substr(head.size(), script.size() - head.size() - 3));
      EXPECT_EQ(req["type"], "flows");
      last_request = req["body"];
      // The answer carries the request's own id, which is how it is matched to the waiting loader.
      app::assist_event(app.handle, "main", Json{{"id", req["id"]}, {"ok", true}, {"result", *reply}});
    }
    loader.join();
  }
  void set_emr(const std::string& emr) {
    app.state().settings.with([&](settings::Settings& s) { s.emr.emr = emr; });
  }
  Json last_request;
};

TEST_F(FlowLoader, AsksOncePerEmrKindAndCachesEvenAnEmptyList) {
  // An empty setting is asked for as "other", as the request body below shows.
  set_emr("");
  load(Json::array());
  EXPECT_EQ(last_request, (Json{{"emr", "other"}}));
  EXPECT_EQ(last_event()["title"], "Nothing for this EMR yet");
  EXPECT_EQ(last_event()["detail"], "EMR Assist has no flows for your EMR yet.");
  EXPECT_TRUE(app.logged("assist: 0 flow(s) for other"));
  load(std::nullopt);  // cached: no request
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(last_event()["title"], "Nothing for this EMR yet");

  // The cached list belongs to "other", so a new kind has to lead to a second request. That is
  // script number 1, as the first was number 0.
  set_emr("oscar");
  load(Json::parse(R"([{"id":"rx","name":"Rx","fields":[],"placeholders":["drug"]},)"
                   R"({"id":"rx","name":"Again","fields":[],"placeholders":[]}])"),
       1);
  EXPECT_EQ(last_request, (Json{{"emr", "oscar"}}));
  EXPECT_EQ(last_event()["flows"].size(), 1u);
  EXPECT_TRUE(app.logged("assist: 1 flow(s) for oscar"));
  // Both entries in the reply have the id "rx". The first one wins, and the log and the card count
  // one flow.
  EXPECT_EQ(assist::find_flow(state(), "rx")->name, "Rx");
}

TEST_F(FlowLoader, FailuresReachTheCardAndLeaveTheCacheAlone) {
  // The entry has no "fields", which makes the whole list unusable. The cache stays empty, so the
  // next load asks again and does not keep the failure.
  load(Json::parse(R"([{"id":"rx","name":"Rx","placeholders":[]}])"));
  EXPECT_EQ(last_event()["phase"], "error");
  EXPECT_EQ(last_event()["title"], "Couldn't load EMR Assist");
  EXPECT_EQ(last_event()["detail"], "Unexpected flows");
  EXPECT_FALSE(state().flow_cache.get().has_value());

  std::thread loader([&] { assist::assist_load_flows(app.handle); });
  for (int i = 0; i < 1000 && requests() < 2; ++i) std::this_thread::sleep_for(2ms);
  // Answers the second request, whose id is 1. The page's error text reaches the card's detail
  // unchanged.
  app::assist_event(app.handle, "main", Json{{"id", 1}, {"ok", false}, {"error", "Sign in to MIVO first"}});
  loader.join();
  EXPECT_EQ(last_event()["detail"], "Sign in to MIVO first");
}

TEST(PlaceholderKey, OneNameForEveryWriting) {
  for (const char* k : {"name", "{name}", "{{name}}", " { name } ", "{{ NAME }}", "Name"})
    EXPECT_EQ(assist::placeholder_key(k), "name") << k;
  // Keys longer than 60 bytes are not taken without a flow list.
  auto kept = assist::normalize_assist_values({{std::string(61, 'k'), "v"}, {std::string(60, 'k'), "v"}}, std::nullopt, 40);
  // The key of 60 bytes stays and the one of 61 goes, so the limit includes 60.
  EXPECT_EQ(kept->size(), 1u);
}

class AssistStop : public AssistCard {
 protected:
  // A worker waiting for the clinician to confirm the patient.
  std::future<bool> waiting_confirmation() {
    // The promise moves into the slot and the future stays with the test. Whoever answers takes
    // the promise from there, and the test sees the answer without a worker.
    std::promise<bool> p;
    auto f = p.get_future();
    state().pending_confirm.with([&](auto& slot) { slot = std::move(p); });
    return f;
  }
};

TEST_F(AssistStop, StopWhileNothingRunsChangesNothing) {
  action("stop");
  assist::request_assist_stop(state());
  EXPECT_FALSE(state().stop_requested->load());
  EXPECT_FALSE(app.logged("assist: stop requested"));
}

TEST_F(AssistStop, CardAndTrayStopBothAnswerAWaitingConfirmationWithNo) {
  for (bool from_tray : {false, true}) {
    state().running = true;
    // No worker runs, so the test sets the flags itself. The first pass leaves the stop flag set,
    // and without this reset the second pass would prove nothing.
    state().stop_requested->store(false);
    auto answer = waiting_confirmation();
    if (from_tray) assist::request_assist_stop(state());
    else action("stop");
    // Waits for no time at all: the answer must be there when the call returns. It also keeps
    // get() below from blocking if no answer came.
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready) << from_tray;
    EXPECT_FALSE(answer.get());
    EXPECT_TRUE(state().stop_requested->load());
  }
  EXPECT_TRUE(app.logged("assist: stop requested"));
}

TEST_F(AssistStop, ConfirmAndCancelAnswerOnce) {
  auto yes = waiting_confirmation();
  action("confirm");
  EXPECT_TRUE(yes.get());
  // The first answer emptied the slot. Setting the same promise a second time would throw, so this
  // call must find nothing to answer.
  action("cancel");  // nothing waits any more
  auto no = waiting_confirmation();
  action("cancel");
  EXPECT_FALSE(no.get());
}

TEST_F(AssistStop, ARunEndsWithItsLastCardItsValuesGoneAndTheFlagCleared) {
  load_flows({{"rx", "Prescription", {}, {"drug"}, {}}});
  ASSERT_TRUE(hand_over("rx", Json{{"drug", "Ramipril"}}, Json{{"visitId", "v1"}}).has_value());
  // The second pass has no values left, yet its error is about the window: the window is checked
  // before the values.
  for (bool open : {false, true}) {
    assist::set_assist_gate_open(open);
    action("run", "rx");
    for (int i = 0; i < 1000 && state().running.load(); ++i) std::this_thread::sleep_for(2ms);
    ASSERT_FALSE(state().running.load());
    // Read only after running has gone false, so the last card has to be sent before that flag is
    // cleared.
    Json s = last_event();
    EXPECT_EQ(s["phase"], "error");
    EXPECT_EQ(s["title"], "Prescription stopped");
    EXPECT_EQ(s["detail"], open ? "Click your EMR chart first, then start again"
                                : "EMR Assist is not yet available on Linux");
    // Values and context go even though the run ended before typing. Starting again needs a new
    // hand-over.
    EXPECT_TRUE(stored("rx").empty());
    EXPECT_FALSE(state().contexts.with([](auto& m) { return m.contains("rx"); }));
  }
  EXPECT_TRUE(app.logged("assist: run rx -> error: EMR Assist is not yet available on Linux"));
}

TEST_F(AssistStop, ASecondRunWhileOneRunsOnlyShowsTheNotice) {
  load_flows({{"rx", "Prescription", {}, {"drug"}, {}}});
  state().running = true;
  // Set beforehand as a marker: if it is still true afterwards, no new run has reset it.
  state().stop_requested->store(true);
  action("run", "rx");
  EXPECT_TRUE(state().stop_requested->load());  // no worker started
  EXPECT_TRUE(app.logged("status: EMR Assist is already running"));
}

}  // namespace
