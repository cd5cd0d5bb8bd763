/*
 * Gets the flows for the chosen EMR kind and offers them on the card. assist_load_flows first
 * tries the cache, else asks the service, and the reply passes through two stages: read_flows
 * rejects it whole if its shape is wrong, then keep_valid_flows drops single flows that break the
 * naming rules. What is left is cached and shown as FlowChoice entries, and a failure or an empty
 * list becomes an error phase.
 */
#include "assist/flows.h"

#include <set>

#include "app/page_bridge.h"
#include "assist/card.h"
#include "core/app_state.h"
#include "diag/diag.h"
#include "platform/text.h"

namespace mivo::assist {

using platform::Json;

bool valid_assist_id(std::string_view text) {
  if (text.empty() || text.size() > 60) return false;
  // The unsigned type matters: isalnum is undefined for negative values, which bytes above 127
  // have where char is signed.
  for (unsigned char c : text)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
  return true;
}

std::vector<std::string> flow_placeholders(const Flow& flow) {
  std::vector<std::string> out = flow.placeholders;
  for (const auto& s : flow.selects) out.push_back(s.placeholder);
  return out;
}

std::vector<Flow> clone_flows(const std::vector<Flow>& flows) { return flows; }
std::vector<SelectField> clone_select_fields(const std::vector<SelectField>& selects) { return selects; }

FlowChoice flow_choice(const Flow& flow) { return {flow.id, flow.name, flow.fields, flow_placeholders(flow)}; }

namespace {

std::optional<std::vector<std::string>> texts(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v) {
    // One entry that is not a string makes the whole list unreadable; it is not skipped.
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::optional<SelectField> read_select(const Json& v) {
  platform::FieldReader r(v);
  SelectField s{r.text("placeholder"), r.text("label")};
  if (!r.ok()) return std::nullopt;
  return s;
}

}  // namespace

std::optional<Flow> read_flow(const Json& v) {
  platform::FieldReader r(v);
  Flow f;
  f.id = r.text("id");
  f.name = r.text("name");
  auto fields = texts(r.value("fields"));
  auto placeholders = texts(r.value("placeholders"));
  // Both lists must be known to exist before they are dereferenced below.
  if (!r.ok() || !fields || !placeholders) return std::nullopt;
  f.fields = std::move(*fields);
  f.placeholders = std::move(*placeholders);
  // Selects are optional: a flow without the key has none, but a key holding something other than
  // an array makes the flow unreadable.
  if (r.has("selects")) {
    const Json& selects = r.value("selects");
    if (!selects.is_array()) return std::nullopt;
    for (const auto& e : selects) {
      auto s = read_select(e);
      if (!s) return std::nullopt;
      f.selects.push_back(std::move(*s));
    }
  }
  return f;
}

std::optional<std::vector<Flow>> read_flows(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<Flow> out;
  for (const auto& e : v) {
    auto f = read_flow(e);
    if (!f) return std::nullopt;
    out.push_back(std::move(*f));
  }
  return out;
}

std::vector<Flow> keep_valid_flows(std::vector<Flow> flows) {
  std::vector<Flow> kept;
  std::set<std::string> ids;
  for (auto& f : flows) {
    if (!valid_assist_id(f.id)) continue;
    if (platform::trim_unicode(f.name).empty()) continue;
    auto names = flow_placeholders(f);
    bool ok = true;
    for (const auto& p : names) ok = ok && valid_assist_id(p);
    if (!ok) continue;
    // Values are looked up by placeholder alone, so a name may occur once per flow. A placeholder
    // "dob" and a select "dob" make two names but a set of one, and the flow is dropped.
    if (std::set<std::string>(names.begin(), names.end()).size() != names.size()) continue;
    // The id is recorded only after the other checks, so a rejected flow does not block a later
    // valid one with the same id.
    if (!ids.insert(f.id).second) continue;
    kept.push_back(std::move(f));
  }
  return kept;
}

std::string assist_emr_id(core::Handle& app) {
  std::string emr = core::app_state(app).settings.with([](const settings::Settings& s) { return s.emr.emr; });
  return emr.empty() ? "other" : emr;
}

void assist_load_flows(core::Handle& app) {
  auto& state = app.state<AssistState>();
  const std::string emr = assist_emr_id(app);
  // The cache holds the flows of one EMR kind. After the setting changes the kind no longer
  // matches, and the next good reply replaces the entry.
  auto cached = state.flow_cache.with([&](const auto& cache) -> std::optional<std::vector<Flow>> {
    if (cache && cache->first == emr) return clone_flows(cache->second);
    return std::nullopt;
  });
  std::expected<std::vector<Flow>, std::string> flows = std::unexpected(std::string());
  if (cached) {
    flows = std::move(*cached);
  } else {
    // This waits up to 20 seconds for the reply, after the cache's lock has been released.
    auto reply = app::assist_request(app, "flows", Json{{"emr", emr}}, kFlowsTimeout);
    if (!reply) {
      flows = std::unexpected(reply.error());
    } else if (auto read = read_flows(*reply); !read) {
      flows = std::unexpected(std::string("Unexpected flows"));
    } else {
      auto kept = keep_valid_flows(std::move(*read));
      diag::diag_log("assist: " + std::to_string(kept.size()) + " flow(s) for " + emr);
      // An empty list is cached too, so the next load for this EMR does not ask again. Failures
      // are not cached, so a later load retries.
      state.flow_cache.set(std::make_pair(emr, clone_flows(kept)));
      flows = std::move(kept);
    }
  }
  update_card(app, [&](AssistStatus& s) {
    if (!flows) {
      s.phase = "error";
      s.title = "Couldn't load EMR Assist";
      s.detail = flows.error();
    } else if (flows->empty()) {
      s.phase = "error";
      s.title = "Nothing for this EMR yet";
      s.detail = "EMR Assist has no flows for your EMR yet.";
    } else {
      // Success leaves phase and title as they were, so they have to suit the list of flows before
      // this runs.
      s.flows.clear();
      for (const auto& f : *flows) s.flows.push_back(flow_choice(f));
      s.detail = "Open the chart in your EMR first. Then choose what to do.";
    }
  });
}

}  // namespace mivo::assist
