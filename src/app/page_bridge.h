#pragma once
// The native half of the page bridge: fire-and-forget engine commands
// (send_engine_command), request and reply through the page engine's EMR and
// assist entry points (emr_request, assist_request) with the replies routed back
// by the page commands emr_event and assist_event, and the injection of the page
// engine script.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/handle.h"
#include "core/pending_replies.h"
#include "platform/json.h"
#include "platform/shell.h"

namespace mivo::app {

enum class Bridge { Emr, Assist };

// The time-out of a request type on its bridge, or none for a type that bridge
// does not know.
std::optional<std::chrono::seconds> request_timeout(Bridge bridge, std::string_view type);

// Both block the calling thread (never the main thread) until the reply with the
// request's id or the time-out, and answer the reply's result or an error text:
// "Open MIVO and sign in first" without the main window, the evaluation's own
// error, the engine's error, or "MIVO did not answer".
std::expected<platform::Json, std::string> emr_request(core::Handle& app, std::string_view type,
                                                       const platform::Json& body, std::chrono::seconds timeout);
std::expected<platform::Json, std::string> assist_request(core::Handle& app, std::string_view type,
                                                          const platform::Json& body, std::chrono::seconds timeout);

// The same over any core::PendingReplies and entry point ("window.__mivoEmr").
std::expected<platform::Json, std::string> bridge_request(core::Handle& app, core::PendingReplies& pending,
                                                          std::string_view entry, std::string_view type,
                                                          const platform::Json& body, std::chrono::seconds timeout);

// Page commands emr_event and assist_event {event}: route a reply to its waiting
// request when it comes from "main" and its id is a waiting one; always null.
platform::Json emr_event(core::Handle& app, const std::string& window_label, const platform::Json& event);
platform::Json assist_event(core::Handle& app, const std::string& window_label, const platform::Json& event);
void route_reply(core::PendingReplies& pending, const std::string& window_label, const platform::Json& event);

// Evaluates "window.__mivoPtt&&window.__mivoPtt.command({})" in "main" with the
// command's compact JSON (members in ascending byte order); false without "main"
// or when the evaluation could not start. No reply is awaited.
bool send_engine_command(core::Handle& app, const platform::Json& command);

// Evaluates the page engine script in "main".
platform::Status inject_engine_script(core::Handle& app);
// The script text carried by the program, or why it cannot be read; unpacked
// once per run.
const std::expected<std::string, std::string>& engine_script_text();

}  // namespace mivo::app
