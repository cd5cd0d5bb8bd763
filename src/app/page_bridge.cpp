/*
 * Sends requests from native code to the main window's page as evaluated script and matches the
 * page's answers to the callers blocked on them. A request parks a reply slot in its bridge's
 * PendingReplies under a fresh id, evaluates a script that carries the id, and waits on the slot
 * until a deadline. The answer comes back as a page event, and route_reply takes the slot out of
 * that same map and fills it. The map and the slot are what the two sides share. Engine commands
 * go one way, with no id and no slot.
 */
#include "app/page_bridge.h"

#include <array>

#include "app/main_window.h"
#include "assist/assist_state.h"
#include "config/assets.h"
#include "config/build_settings.h"
#include "emr/emr_state.h"
#include "platform/clock.h"

namespace mivo::app {

namespace {

struct TimeoutRow {
  Bridge bridge;
  std::string_view type;
  int seconds;
};
// Keep the array size equal to the number of rows. A larger size would compile and leave zeroed
// rows, which match an empty type on the Emr bridge with a time-out of 0 seconds.
constexpr std::array<TimeoutRow, 9> kTimeouts{{
    {Bridge::Emr, "visit", 8},
    {Bridge::Emr, "locate", 60},
    {Bridge::Emr, "verify", 60},
    {Bridge::Assist, "flows", 20},
    {Bridge::Assist, "status", 20},
    {Bridge::Assist, "recipeGet", 30},
    {Bridge::Assist, "recipePut", 30},
    {Bridge::Assist, "patientCheck", 60},
    {Bridge::Assist, "step", 90},
}};

constexpr const char* kNoMainWindow = "Open MIVO and sign in first";
constexpr const char* kNoAnswer = "MIVO did not answer";
// Stands in when the page reports a failure without an error string.
constexpr const char* kRequestFailed = "request failed";

}  // namespace

// Both bridge and type must match: "visit" gives 8 seconds on Emr and nullopt on Assist.
std::optional<std::chrono::seconds> request_timeout(Bridge bridge, std::string_view type) {
  for (const auto& row : kTimeouts)
    if (row.bridge == bridge && row.type == type) return std::chrono::seconds(row.seconds);
  return std::nullopt;
}

// The slot goes into the map before the script runs, because the page may answer before
// evaluate_script returns. The entry text is pasted into the script unescaped, so it must be a
// plain JavaScript expression.
std::expected<platform::Json, std::string> bridge_request(core::Handle& app, core::PendingReplies& pending,
                                                          std::string_view entry, std::string_view type,
                                                          const platform::Json& body, std::chrono::seconds timeout) {
  auto& shell = app.shell();
  if (!shell.has_window(kMainWindow)) return std::unexpected(kNoMainWindow);

  // The atomic counter gives concurrent callers different ids without taking the map's lock.
  const uint64_t id = pending.next_id.fetch_add(1);
  auto slot = std::make_shared<core::ReplySlot>();
  std::shared_ptr<core::ReplySlot> displaced;
  pending.waiting.with([&](auto& map) {
    // A new id creates an empty cell, so displaced is normally null. It holds a slot only if the
    // id was still waiting.
    auto& cell = map[id];
    displaced = std::exchange(cell, slot);
  });
  // Wakes the older caller now instead of leaving it until its deadline, and does so after the
  // map's lock is released.
  if (displaced) displaced->close();

  // Finding nothing is normal, since route_reply erases the entry it answers. The slot comparison
  // keeps this from removing another request that took over the same id.
  auto remove_entry = [&] {
    pending.waiting.with([&](auto& map) {
      auto it = map.find(id);
      if (it != map.end() && it->second == slot) map.erase(it);
    });
  };

  platform::OrderedJson request;
  request["type"] = std::string(type);
  request["id"] = id;
  request["body"] = platform::OrderedJson::parse(platform::to_text(body));
  std::string text = platform::to_text(request);
  // With id 7 and an empty body this reads
  // window.__mivoEmr?window.__mivoEmr.command({"type":"visit","id":7,"body":{}}):0. On a page
  // without the engine it yields 0 and raises no error, so the request ends by time-out.
  std::string script = std::string(entry) + "?" + std::string(entry) + ".command(" + text + "):0";

  // Fixed before the evaluation, so time spent there counts against the time-out.
  const auto deadline = platform::clock().now() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
  if (auto evaluated = shell.evaluate_script(kMainWindow, script); !evaluated) {
    remove_entry();
    return std::unexpected(evaluated.error());
  }
  auto outcome = slot->wait_until(deadline);
  // Needed after a time-out: with the entry gone, a late reply finds no slot and is dropped.
  remove_entry();
  if (!outcome) return std::unexpected(kNoAnswer);
  // The outcome is itself a result or an error, so the page's own error text passes through
  // unchanged.
  return std::move(*outcome);
}

std::expected<platform::Json, std::string> emr_request(core::Handle& app, std::string_view type,
                                                       const platform::Json& body, std::chrono::seconds timeout) {
  return bridge_request(app, app.state<emr::EmrState>().bridge, "window.__mivoEmr", type, body, timeout);
}

std::expected<platform::Json, std::string> assist_request(core::Handle& app, std::string_view type,
                                                          const platform::Json& body, std::chrono::seconds timeout) {
  return bridge_request(app, app.state<assist::AssistState>().bridge, "window.__mivoAssist", type, body, timeout);
}

// An event that does not fit is dropped without a sign, and the request it was meant for waits on
// until its deadline.
void route_reply(core::PendingReplies& pending, const std::string& window_label, const platform::Json& event) {
  if (window_label != kMainWindow || !event.is_object()) return;
  auto id_member = event.find("id");
  if (id_member == event.end()) return;
  auto id = platform::json_uint64(*id_member);
  if (!id) return;
  // Lookup and removal share one lock, so a second reply with the same id finds nothing. The
  // shared pointer keeps the slot alive even if the requester has just given up.
  std::shared_ptr<core::ReplySlot> slot = pending.waiting.with([&](auto& map) -> std::shared_ptr<core::ReplySlot> {
    auto it = map.find(*id);
    if (it == map.end()) return nullptr;
    auto taken = std::move(it->second);
    map.erase(it);
    return taken;
  });
  if (!slot) return;

  auto ok = event.find("ok");
  // Only the boolean true is success; a missing "ok", 1 or "true" takes the error path below.
  if (ok != event.end() && ok->is_boolean() && ok->get<bool>()) {
    auto result = event.find("result");
    slot->send(result == event.end() ? platform::Json(nullptr) : platform::Json(*result));
    return;
  }
  auto error = event.find("error");
  slot->send(std::unexpected(error != event.end() && error->is_string() ? error->get<std::string>()
                                                                        : std::string(kRequestFailed)));
}

platform::Json emr_event(core::Handle& app, const std::string& window_label, const platform::Json& event) {
  route_reply(app.state<emr::EmrState>().bridge, window_label, event);
  return nullptr;
}

platform::Json assist_event(core::Handle& app, const std::string& window_label, const platform::Json& event) {
  route_reply(app.state<assist::AssistState>().bridge, window_label, event);
  return nullptr;
}

// True means the evaluation started, not that the page acted: without __mivoPtt the script does
// nothing and this still answers true.
bool send_engine_command(core::Handle& app, const platform::Json& command) {
  auto& shell = app.shell();
  if (!shell.has_window(kMainWindow)) return false;
  std::string script = "window.__mivoPtt&&window.__mivoPtt.command(" + platform::to_text(command) + ")";
  return shell.evaluate_script(kMainWindow, script).has_value();
}

// A failed unpacking is kept as well, so later calls return the same error for the rest of the
// run.
const std::expected<std::string, std::string>& engine_script_text() {
  // Test builds carry the engine made for the test hosts. Every web-app page
  // load injects it, so it is unpacked only once.
  static const std::expected<std::string, std::string> text =
      config::injected_script(config::kTestBuild ? "engine-test.js" : "engine.js");
  return text;
}

platform::Status inject_engine_script(core::Handle& app) {
  const auto& text = engine_script_text();
  if (!text) return std::unexpected(text.error());
  return app.shell().evaluate_script(kMainWindow, *text);
}

}  // namespace mivo::app
