/*
 * Routes an engine result: one that carries an id must match the current dictation, which is then
 * ended, and the payload's kind picks the branch. Before branching, a named template is remembered
 * in the settings and a valid template list replaces the bar's. Reports and macros are packed into
 * a job, with the target and release time copied out of PttState, and handed to a detached worker.
 * An edit is either stored as pending for a later Replace or refused with the spoken words kept on
 * the clipboard. Payload fields are read through small helpers that put a default in place of a
 * missing or mistyped value.
 */
#include "dictation/reports.h"

#include <algorithm>
#include <cctype>

#include "diag/diag.h"
#include "dictation/control.h"
#include "dictation/delivery.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "dictation/voice_edits.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "shortcuts/ptt_key.h"

namespace mivo::dictation {

using platform::Json;

namespace {

std::string text_or(const Json& p, const char* key, std::string fallback = {}) {
  auto it = p.find(key);
  return it != p.end() && it->is_string() ? it->get<std::string>() : fallback;
}
bool flag_or(const Json& p, const char* key, bool fallback) {
  auto it = p.find(key);
  return it != p.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
// A count of 12 is read as 12; -5, 12.5, "12" and a missing key all give 0, so a malformed timing
// can't stop a report.
uint64_t count_or_zero(const Json& p, const char* key) {
  auto it = p.find(key);
  if (it == p.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return 0;
}
// The result refers into p or to one shared null value, so callers can test its type without
// checking for the key first. It must not outlive p.
const Json& member(const Json& p, const char* key) {
  static const Json none;
  auto it = p.find(key);
  return it != p.end() ? *it : none;
}

// A template without an id can't be looked up or stored, so it counts as none; a missing name or
// kind just stays empty.
std::optional<TemplateRef> template_of(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  TemplateRef t{text_or(v, "id"), text_or(v, "name"), text_or(v, "kind")};
  if (t.id.empty()) return std::nullopt;
  return t;
}

// The list is taken whole or not at all: one element without a string id and name rejects it, and
// the bar keeps the list it had. An empty array is valid and does clear the bar's list.
std::optional<std::vector<TemplateRef>> templates_of(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<TemplateRef> out;
  for (const auto& e : v) {
    if (!e.is_object() || !e.contains("id") || !e["id"].is_string() || !e.contains("name") || !e["name"].is_string())
      return std::nullopt;
    out.push_back({e["id"].get<std::string>(), e["name"].get<std::string>(), text_or(e, "kind")});
  }
  return out;
}

// True for an empty string as well. The unsigned char matters because std::isspace is undefined
// for negative values, which UTF-8 bytes can be where char is signed.
bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// The template a result names becomes the last one of its kind.
void remember_template(core::Handle& app, const std::string& id) {
  const settings::Settings s = settings::settings_snapshot(app);
  const std::string current(settings::dictation_kind_name(s.dictation.kind));
  const auto templates = app.state<PttState>().session.with([](const PttSession& x) { return x.templates; });
  // The current kind wins when the id is listed under it; otherwise the first entry with that id
  // decides. With radiology current and an id listed only as clinical, the clinical field is
  // written. An id that isn't in the session's list is stored under the current kind.
  std::string kind = current;
  bool in_current = std::any_of(templates.begin(), templates.end(),
                                [&](const TemplateRef& t) { return t.id == id && t.kind == current; });
  if (!in_current)
    for (const auto& t : templates)
      if (t.id == id) {
        kind = t.kind;
        break;
      }
  settings::Settings next = s;
  auto& field = kind == "clinical" ? next.dictation.lastClinicalTemplateId : next.dictation.lastTemplateId;
  // An unchanged id ends here, so repeated results with the same template don't apply the settings
  // again.
  if (field == id) return;
  field = id;
  if (auto r = settings::apply_settings(app, std::move(next)); !r) diag::diag_log("dictation settings: " + r.error());
}

void nothing_heard(core::Handle& app) { dictation_error_notice(app, "nothing-heard"); }

void start_worker(const char* name, std::function<void()> body) { platform::spawn_detached(name, std::move(body)); }

// Copies the target and release time by value, because PttState may already describe another
// dictation by the time the worker runs.
DeliveryContext delivery_context(PttState& ptt) {
  DeliveryContext c;
  c.target = ptt.target.get();
  c.release_time = ptt.release_time.get();
  return c;
}

void on_template(core::Handle& app, bool has_id, const std::optional<TemplateRef>& tpl) {
  const std::string key = shortcuts::current_ptt_key_label(app);
  show_followup_notice(app, [&](HudState& h) {
    h.phase = "info";
    h.tone = "neutral";
    h.title = "Template set";
    h.detail = "Hold " + key + " and dictate";
    h.template_ref = tpl;
    h.byVoice = has_id;
    h.actions.clear();
  });
  // Armed after the notice is shown: each bar notice bumps the generation, and a hide timer acts
  // only while that number is unchanged.
  schedule_notice_hide(app, 4);
}

// Offers the rewrite for review only when it changed something, is explicitly not blocked, has new
// text, and its "before" equals the selection that was read. Otherwise the bar gives a reason and
// nothing is replaced.
void on_edit(core::Handle& app, const Json& p) {
  PttState& ptt = app.state<PttState>();
  // The edit takes the selection its dictation read.
  const std::optional<std::string> selected = ptt.selection.with([](SelectionRead& r) { return std::exchange(r.text, std::nullopt); });
  const std::string before = text_or(p, "before"), after = text_or(p, "after");
  const bool changed = flag_or(p, "changed", false);
  // Only an explicit false unblocks the edit. A missing or mistyped "blocked" counts as blocked,
  // so a malformed payload can't lead to a replacement.
  const bool blocked = !(member(p, "blocked").is_boolean() && !p["blocked"].get<bool>());
  const std::string summary = text_or(p, "summary", "1 line changed");
  const std::string spoken = text_or(p, "instruction");
  const auto target = ptt.target.get();
  const platform::Pid pid = target ? target->pid : -1;
  diag::diag_log(std::string("selection edit: changed ") + (changed ? "true" : "false") + ", blocked " +
                 (blocked ? "true" : "false"));

  if (changed && !blocked && !after.empty() && selected && *selected == before) {
    // Stored before the review notice appears, so that Replace finds the edit as soon as it can be
    // pressed. No hide timer follows, since this notice waits for a choice.
    ptt.pending_edit.set(PendingEdit{*selected, pid, after, spoken});
    auto diff = read_diff(member(p, "diff"));
    show_followup_notice(app, [&](HudState& h) {
      h.phase = "edit-review";
      h.tone = "neutral";
      h.title = "Replace the selection?";
      h.detail = summary;
      h.actions = {"editCancel", "editReplace"};
      h.diff = diff;
    });
    return;
  }
  std::string title = "Not replaced", detail;
  if (blocked)
    detail = "That would change a value or drug you didn't ask to change. Edit it by hand.";
  else if (changed)
    detail = "The selection changed meanwhile. Select it again and say the change.";
  else
    title = "Nothing to change", detail = "MIVO found nothing in the selection to change for that.";
  // What was said is not lost with the refusal: it waits on the clipboard.
  const bool keep = !blank(spoken);
  if (keep) detail += " Press " + paste_key_text(app) + " to paste it.";
  show_followup_notice(app, [&](HudState& h) {
    h.phase = "info";
    h.tone = "warn";
    h.title = title;
    h.detail = detail;
    h.actions.clear();
    h.diff.clear();
  });
  schedule_notice_hide(app, 8);
  if (keep) keep_spoken_text(app, spoken);
}

void on_report(core::Handle& app, const Json& p) {
  PttState& ptt = app.state<PttState>();
  const Json& timing = member(p, "timing");
  const Json t = timing.is_object() ? timing : Json::object();
  log_release_timing(app, "report", count_or_zero(t, "transcriptMs"));
  diag::diag_log("report ready: fill " + std::to_string(count_or_zero(t, "fillMs")) + " ms, total " +
                 std::to_string(count_or_zero(t, "totalMs")) + " ms since release, route " + text_or(p, "route", "-"));

  const auto tpl = template_of(member(p, "template"));
  const bool by_voice = text_or(p, "pickedBy") == "voice";
  // The state is copied under the lock and sent after the lock is released; the other bar updates
  // here follow the same pattern.
  HudState copy = ptt.hud.with([&](HudState& h) {
    h.template_ref = tpl;
    h.byVoice = by_voice;
    return clone_hud_state(h);
  });
  emit_hud_state(app, copy);

  ReportJob job;
  job.report = text_or(p, "report");
  job.updated = flag_or(p, "updated", false);
  const Json& guard = member(p, "guard");
  // A guard fails only with an explicit "pass": false. A missing guard, or one whose "pass" is not
  // a boolean, is treated as nothing to check.
  const bool failed = guard.is_object() && guard.contains("pass") && guard["pass"].is_boolean() && !guard["pass"].get<bool>();
  if (failed) {
    std::string text = guard_text(guard);
    if (!text.empty()) job.guard_text = std::move(text);
  }
  // Set for every report, so a report that passes clears the guard of the one before and
  // "openReport" doesn't send stale warnings.
  ptt.held_guard.set(failed ? std::optional<Json>(guard) : std::nullopt);
  job.verify_count = count_or_zero(p, "verifyCount");
  const Json& original = member(p, "original");
  const Json& cleanup = member(p, "cleanup");
  // The word-for-word text goes along only for a new report with both strings present and the
  // original not empty; an updated report carries neither.
  if (original.is_string() && !original.get<std::string>().empty() && cleanup.is_string() && !job.updated) {
    job.original = original.get<std::string>();
    job.cleanup = cleanup.get<std::string>();
  }
  // Copied now because the next start clears last_insertion, which could happen while the worker
  // is still delivering.
  job.last_insertion = ptt.last_insertion.get();
  job.context = delivery_context(ptt);
  start_worker("report-delivery", [&app, job = std::move(job)]() mutable { deliver_report(app, std::move(job)); });
}

}  // namespace

std::vector<std::string> guard_texts(const Json& values) {
  std::vector<std::string> out;
  if (values.is_array())
    for (const auto& v : values) out.push_back(platform::to_text(v));
  return out;
}

namespace {
std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}
bool non_empty_array(const Json& g, const char* key) {
  auto it = g.find(key);
  return it != g.end() && it->is_array() && !it->empty();
}
}  // namespace

// Missing values come first as their own sentence and the other findings share a second one. For
// example, missing [7] with unexpected [5] gives "Said but not in the note: 7. Check the values
// (not said: 5)."
std::string guard_text(const Json& g) {
  if (!g.is_object() || !g.contains("pass") || !g["pass"].is_boolean() || g["pass"].get<bool>()) return {};
  std::vector<std::string> items;
  if (non_empty_array(g, "unexpected")) items.push_back("not said: " + joined(guard_texts(g["unexpected"]), ", "));
  if (non_empty_array(g, "notStated"))
    items.push_back("not stated, so left as in the template: " + joined(guard_texts(g["notStated"]), ", "));
  if (non_empty_array(g, "duplicated")) items.push_back("repeated: " + joined(guard_texts(g["duplicated"]), ", "));
  if (flag_or(g, "format", false)) items.push_back("brackets or formatting left on a marked line");
  std::vector<std::string> sentences;
  if (non_empty_array(g, "missing"))
    sentences.push_back("Said but not in the note: " + joined(guard_texts(g["missing"]), ", ") + ".");
  if (!items.empty()) sentences.push_back("Check the values (" + joined(items, " \u00b7 ") + ").");
  return joined(sentences, " ");
}

std::vector<DiffPart> read_diff(const Json& value) {
  if (!value.is_array()) return {};
  std::vector<DiffPart> out;
  for (const auto& e : value) {
    // One bad element discards the parts already read, because a partial diff would misstate the
    // edit.
    if (!e.is_object()) return {};
    auto text = e.find("text"), kind = e.find("kind");
    if (text == e.end() || kind == e.end() || !text->is_string() || !kind->is_string()) return {};
    out.push_back({text->get<std::string>(), kind->get<std::string>()});
  }
  return out;
}

// Without a recorded release, or with one later than the clock's current reading, the elapsed time
// is logged as 0; the sign is checked before the cast to unsigned.
void log_release_timing(core::Handle& app, const std::string& label, uint64_t transcript_ms) {
  const auto released = app.state<PttState>().release_time.get();
  uint64_t since = 0;
  if (released) {
    const auto d = app.clock().now() - *released;
    if (d.count() > 0) since = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  }
  diag::diag_log("timing " + label + ": transcript " + std::to_string(transcript_ms) + " ms, " +
                 std::to_string(since) + " ms since release");
}

void on_dictation_report(core::Handle& app, bool has_id, uint64_t id, const Json& payload) {
  PttState& ptt = app.state<PttState>();
  const Json p = payload.is_object() ? payload : Json::object();
  if (has_id) {
    // A result belongs to the latest dictation, or to none (a re-fill after a
    // template choice); anything else would land in the wrong place.
    if (ptt.discarded_id.get() == id) {
      diag::diag_log("dictation result of a discarded dictation: dropped");
      return;
    }
    if (ptt.key.with([&](const PttKeyState& k) { return k.current_id != id; })) {
      diag::diag_log("dictation result for an earlier dictation: dropped");
      return;
    }
  }
  const std::string kind = text_or(p, "kind");
  const auto tpl = template_of(member(p, "template"));
  // Comes after the id checks, so a dropped result can't change the remembered template.
  if (tpl) remember_template(app, tpl->id);
  if (auto list = templates_of(member(p, "templates"))) {
    HudState copy = ptt.hud.with([&](HudState& h) {
      h.templates = *list;
      return clone_hud_state(h);
    });
    emit_hud_state(app, copy);
  }
  // Ends the dictation before any branch shows its notice or starts a delivery. A result without
  // an id has no dictation to end, so the key state is left alone.
  if (has_id) (void)end_dictation(app, id);

  if (kind == "template") return on_template(app, has_id, tpl);
  if (kind == "needs-template") {
    show_followup_notice(app, [](HudState& h) {
      h.phase = "error";
      h.tone = "warn";
      h.title = "Which template?";
      h.detail = "Say \u201cuse my \u2026 template\u201d first, or pick one here.";
      h.actions = {"pickTemplate"};
    });
    return schedule_notice_hide(app, 12);
  }
  if (kind == "macro") {
    MacroJob job{text_or(p, "name"), text_or(p, "text"), delivery_context(ptt)};
    if (blank(job.text)) return nothing_heard(app);
    diag::diag_log("spoken macro: inserting");
    start_worker("macro-delivery", [&app, job = std::move(job)]() mutable { deliver_macro(app, std::move(job)); });
    return;
  }
  if (kind == "edit") return on_edit(app, p);
  if (kind == "report") return on_report(app, p);
  // An unknown or missing kind ends in the same notice as a blank macro, so the user still gets an
  // answer.
  nothing_heard(app);
}

}  // namespace mivo::dictation
