/*
 * Starts, steers and stops EMR Assist, and takes in the values and context a flow will use.
 * Starting puts the card in its pick phase and loads the flows on a worker; the card's run or
 * learn action then looks the chosen flow up in the cache and starts the run on a thread of its
 * own. All sides meet in AssistState: a running flag admits one run at a time, a stop flag asks it
 * to end, and a pending confirmation carries the yes or no about the patient. Values are stored by
 * flow id, separately from starting a run.
 */
#include "assist/assist.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include <glib.h>

#include "app/status.h"
#include "assist/card.h"
#include "assist/flows.h"
#include "assist/run.h"
#include "diag/diag.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace mivo::assist {

using platform::Json;

namespace {
// Shared by the whole process and closed until set_assist_gate_open is called; while it is closed,
// assist_start ends at an error card.
std::atomic<bool> gate_open{false};

// Locale-free, as the card writes it; the whole text must be the number.
std::optional<double> parse_decimal(const std::string& text) {
  // g_ascii_strtod would also take leading blanks, hexadecimal, "inf" and "nan"; the character
  // list keeps those out.
  if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos) return std::nullopt;
  gchar* end = nullptr;
  const double d = g_ascii_strtod(text.c_str(), &end);
  // Catches what the character list lets through: "1-2" stops at the minus, "-" consumes nothing,
  // and "1e999" overflows to infinity.
  if (end != text.c_str() + text.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}
}  // namespace

std::optional<std::string> assist_unavailable_reason() {
  if (gate_open.load()) return std::nullopt;
  return std::string("EMR Assist is not yet available on Linux");
}

void set_assist_gate_open(bool open) { gate_open.store(open); }

void assist_start(core::Handle& app, AssistMode mode) {
  const bool run = mode == AssistMode::Run;
  if (auto reason = assist_unavailable_reason()) {
    position_assist_card(app, std::nullopt);
    update_card(app, [&](AssistStatus& s) {
      s.phase = "error";
      s.title = *reason;
      s.detail = "Windows first; the Linux layer comes later.";
    });
    return;
  }
  position_assist_card(app, std::nullopt);
  // The card is reset before the loader starts, so the earlier flows and step count are gone and
  // this reset cannot wipe out a freshly loaded list.
  update_card(app, [&](AssistStatus& s) {
    s.phase = "pick";
    s.mode = run ? "run" : "learn";
    s.flow.clear();
    s.title = run ? "Run a flow" : "Learn a flow";
    s.detail = "Loading what EMR Assist can do in your EMR…";
    s.flows.clear();
    s.step = 0;
    s.total.reset();
  });
  platform::spawn_detached("", [&app] { assist_load_flows(app); });
}

void answer_patient_confirm(AssistState& state, bool yes) {
  // The sender is taken out under the lock and used after it is released. Whoever comes second,
  // say a stop after a click on confirm, finds none and does nothing, so one question gets one
  // answer.
  auto sender = state.pending_confirm.with([](auto& p) { return std::exchange(p, std::nullopt); });
  if (sender) sender->set_value(yes);  // a receiver that went away does not mind
}

void request_assist_stop(AssistState& state) {
  if (!state.running.load()) return;
  // The flag is set before the waiting confirmation is answered, so a run woken by the "no" can
  // already see that a stop was asked for.
  state.stop_requested->store(true);
  diag::diag_log("assist: stop requested");
  answer_patient_confirm(state, false);
}

// Returns a copy, which stays valid after the lock is released and the cache is replaced. None
// means either that no list is loaded or that the id is not in it; receive_assist_values tells the
// two apart itself.
std::optional<Flow> find_flow(AssistState& state, std::string_view id) {
  return state.flow_cache.with([&](const auto& cache) -> std::optional<Flow> {
    if (!cache) return std::nullopt;
    for (const auto& f : cache->second)
      if (f.id == id) return f;
    return std::nullopt;
  });
}

namespace {

void start_worker(core::Handle& app, Flow flow, bool run) {
  auto& state = app.state<AssistState>();
  // The exchange tests and claims in one step, so two quick clicks cannot both start a run.
  if (state.running.exchange(true)) {
    app::show_status(app, "EMR Assist is already running", true);
    return;
  }
  // Cleared only after the claim succeeds; a refused second start must not erase a stop meant for
  // the run in progress.
  state.stop_requested->store(false);
  AssistJob job{&app, std::move(flow), run};
  auto thread = platform::spawn_thread("emr-assist", [job = std::move(job)]() mutable { assist_run(std::move(job)); });
  if (thread) {
    thread->detach();
  } else {
    // No run will follow, so the claim is given back; otherwise every later start would be refused
    // as already running.
    state.running.store(false);
    diag::diag_log("assist: could not start the run: " + thread.error());
  }
}

}  // namespace

// Every path returns null, including an unknown action, a missing value and a call from another
// window, so the page cannot tell from the reply whether anything happened.
std::expected<Json, std::string> assist_action(core::Handle& app, const std::string& window_label,
                                               const std::string& action, const std::optional<std::string>& value) {
  if (window_label != kAssistCardLabel) return Json(nullptr);
  auto& state = app.state<AssistState>();
  if (action == "confirm") {
    answer_patient_confirm(state, true);
  } else if (action == "cancel") {
    answer_patient_confirm(state, false);
  } else if (action == "stop") {
    // Answered here as well because request_assist_stop returns early when nothing is marked as
    // running, which would leave a pending question open.
    answer_patient_confirm(state, false);
    request_assist_stop(state);
  } else if (action == "close") {
    state.status.with([](AssistStatus& s) { s.phase = "closed"; });
    if (app.shell().has_window(kAssistCardLabel)) (void)app.shell().hide(kAssistCardLabel);
  } else if (action == "resize") {
    // The page sends the height it wants as text. It is held between 80 and 600, so "1200" gives
    // 600, while text that is not a number leaves the size alone.
    if (!value || !app.shell().has_window(kAssistCardLabel)) return Json(nullptr);
    auto h = parse_decimal(*value);
    if (!h) return Json(nullptr);
    (void)app.shell().set_size(kAssistCardLabel, 360, std::clamp(*h, 80.0, 600.0));
    // The card's place is worked out again because its height has just changed.
    position_assist_card(app, std::nullopt);
  } else if (action == "run" || action == "learn") {
    if (!value) return Json(nullptr);
    auto flow = find_flow(state, *value);
    if (!flow) return Json(nullptr);
    start_worker(app, std::move(*flow), action == "run");
  }
  return Json(nullptr);
}

platform::OrderedJson get_assist_state(core::Handle& app) {
  return serialize_assist_state(assist_status_payload(app.state<AssistState>()));
}

std::string placeholder_key(std::string_view key) {
  std::string k = platform::trim_unicode(key);
  size_t b = 0, e = k.size();
  while (b < e && (k[b] == '{' || k[b] == '}')) ++b;
  while (e > b && (k[e - 1] == '{' || k[e - 1] == '}')) --e;
  // The second trim removes blanks that stood inside the braces: "{{ Patient Name }}" becomes
  // "patient name". Inner blanks stay, and letters outside ASCII keep their case.
  k = platform::trim_unicode(std::string_view(k).substr(b, e - b));
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

std::expected<FlowValues, size_t> normalize_assist_values(
    const std::vector<std::pair<std::string, std::string>>& pairs,
    const std::optional<std::vector<std::string>>& allowed, size_t limit) {
  std::set<std::string> keys;
  if (allowed)
    for (const auto& a : *allowed) keys.insert(a);
  FlowValues out;
  for (const auto& [raw_key, value] : pairs) {
    std::string key = placeholder_key(raw_key);
    // Keys are compared with the allowed list as it was given, so its entries must already have
    // the form placeholder_key produces. The length limit applies only when there is no list.
    const bool ok_key = allowed ? keys.contains(key) : (!key.empty() && key.size() <= kMaxLooseKeyBytes);
    if (!ok_key) continue;
    if (platform::trim_unicode(value).empty()) continue;
    // Counts Unicode scalars, not bytes, so accented text gets the same room as plain text. A
    // longer value is dropped whole, never shortened.
    if (platform::scalar_count(value) > kMaxAssistValueChars) continue;
    out[key] = value;
  }
  // The limit applies to distinct keys that survived the checks: 41 good pairs of which two share
  // a key after normalising make 40 and pass a limit of 40.
  if (out.size() > limit) return std::unexpected(out.size());
  return out;
}

namespace {

std::optional<std::string> text_or_none(const Json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::optional<Patient> read_context_patient(const Json* v) {
  if (!v) return std::nullopt;
  // Reads a field by name from an object or by position from an array, so ["A", null, "B"] is name
  // A, no date of birth and health card B.
  auto at = [&](const char* key, size_t index) -> const Json* {
    if (v->is_object()) {
      auto it = v->find(key);
      return it == v->end() ? nullptr : &*it;
    }
    if (v->is_array() && index < v->size()) return &(*v)[index];
    return nullptr;
  };
  auto name = text_or_none(at("name", 0));
  if (!name) return std::nullopt;  // a patient without a name is no patient
  return Patient{*name, text_or_none(at("dateOfBirth", 1)), text_or_none(at("healthCard", 2))};
}

}  // namespace

AssistContext read_assist_context(const Json& v) {
  AssistContext c;
  if (v.is_object()) {
    auto id = v.find("visitId");
    auto patient = v.find("patient");
    c.visit_id = text_or_none(id == v.end() ? nullptr : &*id);
    c.patient = read_context_patient(patient == v.end() ? nullptr : &*patient);
  } else if (v.is_array()) {
    c.visit_id = text_or_none(v.size() > 0 ? &v[0] : nullptr);
    c.patient = read_context_patient(v.size() > 1 ? &v[1] : nullptr);
  }
  return c;
}

std::expected<Json, std::string> receive_assist_values(core::Handle& app, const std::string& flow,
                                                       const Json& values, const Json& context) {
  auto& state = app.state<AssistState>();
  std::optional<std::vector<std::string>> allowed;
  if (auto found = find_flow(state, flow)) {
    // Three cases: a known flow limits the keys to its placeholders, an id missing from a loaded
    // list is refused, and with no list loaded yet any key within the loose limit is kept.
    allowed = flow_placeholders(*found);
  } else if (state.flow_cache.with([](const auto& c) { return c.has_value(); })) {
    return std::unexpected(std::string("unknown flow"));
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  // Values that are not strings are skipped, and anything but an object yields no pairs; the empty
  // result is still stored below.
  if (values.is_object())
    for (const auto& [k, v] : values.items())
      if (v.is_string()) pairs.emplace_back(k, v.get<std::string>());
  auto kept = normalize_assist_values(pairs, allowed, kMaxAssistValues);
  if (!kept) {
    // Cutting the list would type some of the values and silently leave others out.
    const std::string count = std::to_string(kept.error());
    diag::diag_log("assist: " + count + " values refused for " + flow + " (at most 40)");
    update_card(app, [&](AssistStatus& s) {
      s.phase = "error";
      s.title = "Too many values for EMR Assist";
      s.detail = "MIVO handed over " + count + " values for this flow; EMR Assist takes at most 40. Nothing was kept.";
    });
    return std::unexpected("too many values (" + count + "; at most 40)");
  }
  AssistContext ctx = read_assist_context(context);
  // Logs the number of values and whether a visit and patient came along, not their contents. It
  // must stand before the moves below, which empty kept and ctx.
  diag::diag_log("assist: " + std::to_string(kept->size()) + " value(s) received for " + flow +
                 " (visit: " + (ctx.visit_id ? "true" : "false") + ", patient: " + (ctx.patient ? "true" : "false") +
                 ")");
  // Replaces the flow's whole set, so no value from an earlier hand-over is left among the new
  // ones.
  state.values.with([&](auto& m) { m[flow] = std::move(*kept); });
  state.contexts.with([&](auto& m) { m[flow] = std::move(ctx); });
  return Json(nullptr);
}

}  // namespace mivo::assist
