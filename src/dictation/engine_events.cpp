/*
 * Turns the page engine's JSON events into changes of the push-to-talk state, the bar, the
 * settings pages and the log. ptt_event notes that the engine answered, reads type and id, and
 * passes the event to the visit code or to a handler from a table. The readers treat fields as
 * untrusted in shape: a missing or wrongly typed one becomes an empty optional or a fallback
 * instead of an exception. Handlers that concern one dictation compare its id with the current
 * one, because events can arrive after a stop or a new start.
 */
#include "dictation/engine_events.h"

#include <functional>
#include <map>

#include "app/page_bridge.h"
#include "app/tray.h"
#include "app/windows.h"
#include "diag/diag.h"
#include "dictation/control.h"
#include "dictation/dictation.h"
#include "dictation/engine_commands.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "dictation/reports.h"
#include "dictation/selection.h"
#include "settings/apply.h"
#include "shortcuts/key_watch.h"
#include "shortcuts/ptt_key.h"
#include "visit/visit.h"

namespace mivo::dictation {

using platform::Json;

// ---- readers

std::optional<std::string> optional_text(const Json* value) {
  // Accepts a null pointer, so it can wrap member() directly; an absent field and one of another
  // type look the same to the caller.
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

namespace {

// The pointer refers into event and is valid only while that lives. A field holding JSON null
// gives a non-null pointer, unlike an absent field.
const Json* member(const Json& event, const char* key) {
  if (!event.is_object()) return nullptr;
  auto it = event.find(key);
  return it == event.end() ? nullptr : &*it;
}

// No conversion takes place: 1 or "true" gives the fallback.
bool flag_or(const Json& event, const char* key, bool fallback) {
  const Json* v = member(event, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Id and name are required. An absent or null kind becomes empty text, while a kind of another
// type, such as a number, rejects the template.
std::optional<TemplateRef> template_of(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto id = optional_text(member(v, "id"));
  auto name = optional_text(member(v, "name"));
  if (!id || !name) return std::nullopt;
  // The kind comes with the account's lists; a single template may leave it out.
  const Json* kind = member(v, "kind");
  if (kind && !kind->is_string() && !kind->is_null()) return std::nullopt;
  return TemplateRef{*id, *name, optional_text(kind).value_or("")};
}

}  // namespace

// A template with an empty id counts as none here, although read_template_list accepts one.
std::optional<TemplateRef> read_template_ref(const Json& event) {
  const Json* v = member(event, "template");
  auto t = v ? template_of(*v) : std::nullopt;
  if (t && t->id.empty()) return std::nullopt;
  return t;
}

// One malformed entry rejects the whole list, so a partial list is not shown. No value means the
// list is unusable or absent; an empty list is a valid answer that clears the templates.
std::optional<std::vector<TemplateRef>> read_template_list(const Json& event) {
  const Json* v = member(event, "templates");
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<TemplateRef> out;
  for (const auto& e : *v) {
    auto t = template_of(e);
    if (!t) return std::nullopt;
    out.push_back(std::move(*t));
  }
  return out;
}

// Compares just the positions both lists have, so [A] and [A, B] count as the same. The caller
// must compare the sizes first, as on_ready does.
bool same_templates(const std::vector<TemplateRef>& a, const std::vector<TemplateRef>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// As with templates, one entry without a text id and label makes the whole list unusable.
std::optional<std::vector<Microphone>> read_microphones(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<Microphone> out;
  for (const auto& e : *value) {
    auto id = optional_text(member(e, "id"));
    auto label = optional_text(member(e, "label"));
    if (!id || !label) return std::nullopt;
    out.push_back({*id, *label});
  }
  return out;
}

std::optional<Microphone> find_microphone_in(const std::vector<Microphone>& list, const std::string& id) {
  for (const auto& m : list)
    if (m.id == id) return m;
  return std::nullopt;
}

// A missing template or list leaves the present one in place, whereas on_session clears a missing
// template.
void apply_template_set(core::Handle& app, const std::optional<TemplateRef>& tpl,
                        const std::optional<std::vector<TemplateRef>>& templates) {
  change_hud(app, false, [&](HudState& h) {
    if (tpl) h.template_ref = tpl;
    h.byVoice = false;
    if (templates) h.templates = *templates;
  });
}

void handle_visit_event(core::Handle& app, const std::string&, const Json& event) {
  visit::handle_visit_event(app, event);
}

// ---- the events

namespace {

// body refers to the JSON given to ptt_event, so a handler must copy whatever it needs after it
// returns.
struct Event {
  const Json& body;
  std::string type;
  std::optional<uint64_t> id;
};

bool recording_with(const PttKeyState& k, uint64_t id) { return k.state == kKeyRecording && k.current_id == id; }

// The test and the change to finishing share one lock, so a repeated cap finds the state already
// changed and yields a default step. The step is applied after the lock is released.
void on_cap(core::Handle& app, const Event& e) {
  if (!e.id) return;
  const PttStep step = app.state<PttState>().key.with([&](PttKeyState& k) -> PttStep {
    if (!recording_with(k, *e.id)) return {};
    k.state = kKeyFinishing;
    return {PttEvent::Stop, *e.id};
  });
  apply_ptt_event(app, step.event, step.id);
  sync_dictation_recording(app);
}

// Opens the guide if the key cannot work yet or the user has not been through it, at most once
// while guide_opened stays set.
void open_guide_if_unfinished(core::Handle& app) {
  PttState& ptt = app.state<PttState>();
  const bool key_ready = app.desktop().permission_granted(platform::Permission::Accessibility) &&
                         shortcuts::current_ptt_key_permission(app) == shortcuts::PttKeyPermission::None;
  settings::Settings s = settings::settings_snapshot(app);
  if (key_ready && s.dictation.onboarded) return;
  // Comes after the readiness test, so a finished set-up does not use up the single opening. The
  // exchange lets just one of two simultaneous callers through.
  if (ptt.guide_opened.exchange(true)) return;
  if (s.dictation.onboarded) {
    diag::diag_log("dictation set-up not finished: reopening the guide");
  } else {
    // Saved before the guide opens, so it counts as seen even if the user closes it early. A
    // failed save is logged and the guide still opens.
    s.dictation.onboarded = true;
    if (auto r = settings::apply_settings(app, std::move(s)); !r) diag::diag_log("dictation settings: " + r.error());
  }
  app::open_dictation_guide(app);
}

// Stores the account's session first, then adjusts the bar, and last refreshes the key, tray and
// settings. The engine may repeat this event, so the costlier steps depend on what changed.
void on_ready(core::Handle& app, const Event& e) {
  PttState& ptt = app.state<PttState>();
  const bool signed_in = flag_or(e.body, "signedIn", false);
  const bool enabled = flag_or(e.body, "enabled", false);
  // Unlike in on_session, a missing or malformed list becomes empty and replaces the old one.
  const auto templates = read_template_list(e.body).value_or(std::vector<TemplateRef>{});
  const auto language = optional_text(member(e.body, "language"));
  auto account = optional_text(member(e.body, "account"));
  // Makes an empty account equal to a missing one, so switching between the two does not count as
  // a change.
  if (account && account->empty()) account.reset();
  const bool visit = flag_or(e.body, "visit", false);

  bool enabled_changed = false;
  const bool changed = ptt.session.with([&](PttSession& s) {
    // known is false until the first ready event, which therefore counts as a change even if its
    // values match the defaults. The comparisons must come before the assignments below.
    enabled_changed = !s.known || s.enabled != enabled;
    const bool differs = !s.known || s.enabled != enabled || s.templates.size() != templates.size() ||
                         !same_templates(s.templates, templates) || s.language != language || s.account != account;
    s.templates = templates;
    s.language = language;
    s.account = account;
    s.known = true;
    s.signedIn = signed_in;
    s.enabled = enabled;
    return differs;
  });
  if (enabled_changed)
    diag::diag_log(std::string("radiology dictation ") + (enabled ? "on for this account" : "off"));
  diag::diag_log(std::string("dictation account: signed in ") + (signed_in ? "true" : "false") +
                 ", radiology dictation " + (enabled ? "true" : "false") + ", " + std::to_string(templates.size()) +
                 " templates");

  const auto style = optional_text(member(e.body, "style"));
  // A missing style equals neither text, so the value is read below only when there is one.
  const bool keep_style = style == "smart" || style == "verbatim";
  change_hud(app, false, [&](HudState& h) {
    h.templates = templates;
    if (keep_style) h.style = *style;
  });

  const bool visit_changed = ptt.visits_available.exchange(visit) != visit;
  visit::set_visit_mode(app, visit);  // logs the change and sets the visit runner up
  const settings::BarMode chosen = settings::settings_snapshot(app).dictation.bar;
  change_hud(app, false, [&](HudState& h) {
    h.bars = visit && enabled;
    // Without radiology dictation the visit bar is used whatever the setting says. With visit true
    // and enabled false, bars is false, bar is "visit" and wide is true.
    h.bar = visit && (!enabled || chosen == settings::BarMode::Visit) ? "visit" : "dictation";
    h.wide = visit;
  });

  // Read after the bar mode has changed. Hiding is limited to the empty and "ready" phases, so a
  // running dictation or a notice is not taken off the screen.
  const auto [visible, phase] = ptt.hud.with([](const HudState& h) { return std::pair{h.visible, h.phase}; });
  if (hud_should_show(app) && !visible)
    show_hud_ready(app);
  else if (!enabled && visible && !visit_bar_active(app) && (phase.empty() || phase == "ready"))
    hide_hud(app);

  if (visit_changed || changed) {
    shortcuts::register_ptt_key(app);
    app::rebuild_tray_menu(app);
    settings::emit_settings(app);
  }
  if (enabled) open_guide_if_unfinished(app);
}

// The last insertion and the report's visit belong to the session before, so both are dropped. A
// missing template clears the bar's template, while a missing list keeps the present one.
void on_session(core::Handle& app, const Event& e) {
  app.state<PttState>().last_insertion.set(std::nullopt);
  set_report_visit(app, std::nullopt);
  const auto tpl = read_template_ref(e.body);
  const auto templates = read_template_list(e.body);
  change_hud(app, false, [&](HudState& h) {
    h.template_ref = tpl;
    h.byVoice = false;
    if (templates) h.templates = *templates;
  });
}

void on_listening(core::Handle& app, const Event& e) {
  PttState& ptt = app.state<PttState>();
  const PttKeyState key = ptt.key.get();
  // A late listening report must not replace the paused view.
  if (key.state == kKeyRecording && key.paused) return;
  // Once stopped, a listening report that crossed the stop must not take the
  // writing view back.
  if (e.id && key.state == kKeyFinishing) return;
  const settings::Settings s = settings::settings_snapshot(app);
  ListeningReport r;
  // The selection counts only if it was read for this dictation; otherwise an older one would put
  // an editing title on a new recording.
  const auto selection = ptt.selection.with([&](const SelectionRead& sel) {
    return e.id && sel.id == *e.id ? sel.text : std::nullopt;
  });
  if (selection) r.title = editing_title(*selection);
  r.radiology = s.dictation.kind == settings::DictationKind::Radiology;
  // Reads and clears the flag set by "micFallback", so the missing microphone is mentioned once.
  r.mic_missing = ptt.mic_fallback.exchange(false);
  r.mic_name = ptt.mic_label.get();
  r.hold = !key.toggle_mode;
  r.latched = ptt.hud.with([](const HudState& h) { return h.latched; });
  r.key_label = shortcuts::current_ptt_key_label(app);
  r.language_label = current_language_label(app);
  show_listening_notice(app, r);
}

uint64_t transcript_ms(const Json& event) {
  const Json* v = member(event, "transcriptMs");
  return v ? platform::json_uint64(*v).value_or(0) : 0;
}

// An event without an id skips the check for the running dictation. Phases not named here change
// nothing.
void on_state(core::Handle& app, const Event& e) {
  const std::string phase = optional_text(member(e.body, "phase")).value_or("");
  // A state of another dictation than the running one changes nothing; one
  // that still listens is told to stop, or it would keep the microphone open.
  if (e.id && !dictation_is_current(app, *e.id)) {
    if (phase == "listening") {
      diag::diag_log("push-to-talk: dictation " + std::to_string(*e.id) + " is not the running one; cancelled");
      (void)app::send_engine_command(app, engine_cancel(*e.id));
    }
    return;
  }
  if (phase == "listening") return on_listening(app, e);
  if (phase == "editing") return show_rewriting_notice(app);
  if (phase == "filling" || phase == "finishing") {
    // Both phases show the writing notice, but just "filling" carries the transcript time to log.
    if (phase == "filling") log_release_timing(app, "transcript", transcript_ms(e.body));
    show_writing_notice(app, read_template_ref(e.body), flag_or(e.body, "byVoice", false));
  }
}

void on_level(core::Handle& app, const Event& e, const char* bar_event) {
  const Json* v = member(e.body, "level");
  if (v && v->is_number()) emit_bar_number(app, bar_event, v->get<double>());
}

// An unknown style leaves the bar as it is. Any error field counts as a failed save, even one
// holding null.
void on_style(core::Handle& app, const Event& e) {
  const auto style = optional_text(member(e.body, "style"));
  if (style == "smart" || style == "verbatim") set_bar_style(app, *style);
  if (member(e.body, "error")) diag::diag_log("dictation: Smart / Word for word not saved");
}

void on_saved(core::Handle& app, const Event& e) {
  const bool ok = flag_or(e.body, "ok", false);
  const Json* ms = member(e.body, "saveMs");
  const uint64_t save_ms = ms ? platform::json_uint64(*ms).value_or(0) : 0;
  diag::diag_log(std::string("dictated report ") + (ok ? "saved" : "not saved") + " (" + std::to_string(save_ms) +
                 " ms)");
  // Without a visitId the report keeps the visit it had.
  if (auto visit = optional_text(member(e.body, "visitId"))) set_report_visit(app, *visit);
}

void on_error(core::Handle& app, const Event& e) {
  const std::string code = optional_text(member(e.body, "code")).value_or("connection");
  // Must run before end_dictation, which would make this error look late too. The separate flag
  // tells a missing id from id 0, here and in on_result.
  if (result_after_end(app, e.id.has_value(), e.id.value_or(0))) {
    diag::diag_log("dictation error after it ended: " + diag::log_token(code));
    return;
  }
  if (e.id) (void)end_dictation(app, *e.id);
  sync_dictation_recording(app);
  diag::diag_log("dictation error: " + diag::log_token(code));
  dictation_error_notice(app, code);
}

void on_result(core::Handle& app, const Event& e) {
  const std::string kind = diag::log_token(optional_text(member(e.body, "kind")).value_or(""));
  if (e.id)
    diag::diag_log("push-to-talk: result of dictation " + std::to_string(*e.id) + ": " + kind);
  else
    diag::diag_log("push-to-talk: result without a dictation id: " + kind);
  on_dictation_report(app, e.id.has_value(), e.id.value_or(0), e.body);
  sync_dictation_recording(app);
}

// A value that is not a boolean is ignored, not read as off, so a malformed event cannot end the
// maintenance display.
void on_maintenance(core::Handle& app, const Event& e) {
  const Json* v = member(e.body, "enabled");
  if (!v || !v->is_boolean()) return;
  const bool on = v->get<bool>();
  change_hud(app, false, [&](HudState& h) { h.maintenance = on; });
}

void on_microphones(core::Handle& app, const Event& e) {
  auto list = read_microphones(member(e.body, "microphones"));
  const auto chosen = optional_text(member(e.body, "microphone"));
  // The stored label changes only when the chosen id is in a valid list; otherwise the last known
  // name stays. The bar, by contrast, gets an empty list when the event's list is unusable.
  if (list && chosen)
    if (auto m = find_microphone_in(*list, *chosen)) app.state<PttState>().mic_label.set(m->label);
  set_bar_microphones(app, list.value_or(std::vector<Microphone>{}), chosen,
                      optional_text(member(e.body, "defaultLabel")));
}

// Stores "ok" or the failure code, with "microphone" when a failure names none, and sends the
// settings out again after the result is set.
void on_mic_checked(core::Handle& app, const Event& e) {
  const std::string result =
      flag_or(e.body, "ok", false) ? "ok" : optional_text(member(e.body, "code")).value_or("microphone");
  app.state<PttState>().mic_check.set(result);
  settings::emit_settings(app);
}

using Handler = std::function<void(core::Handle&, const Event&)>;

// Built on the first call and shared from then on. Types must match exactly, and one starting with
// "visit" would not be reached here because ptt_event diverts it first.
const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"cap", on_cap},
      {"ready", on_ready},
      {"session", on_session},
      {"state", on_state},
      {"level", [](core::Handle& app, const Event& e) { on_level(app, e, "ptt-level"); }},
      {"micLevel", [](core::Handle& app, const Event& e) { on_level(app, e, "ptt-mic-level"); }},
      {"style", on_style},
      {"saved", on_saved},
      {"error", on_error},
      {"result", on_result},
      {"maintenance", on_maintenance},
      {"templateSet",
       [](core::Handle& app, const Event& e) {
         apply_template_set(app, read_template_ref(e.body), read_template_list(e.body));
       }},
      {"microphones", on_microphones},
      {"micFallback",
       [](core::Handle& app, const Event&) {
         diag::diag_log("dictation: chosen microphone not found, using the default one");
         app.state<PttState>().mic_fallback.store(true);
       }},
      {"micChecked", on_mic_checked},
  };
  return table;
}

}  // namespace

void ptt_event(core::Handle& app, const std::string&, const Json& event) {
  PttState& ptt = app.state<PttState>();
  // Set for every event, even one of unknown type or another dictation, whereas answered_id below
  // needs the current id.
  ptt.engine_answered.set(app.clock().now());
  const Json* id_value = member(event, "id");
  Event e{event, optional_text(member(event, "type")).value_or(""),
          id_value ? platform::json_uint64(*id_value) : std::nullopt};
  // The start watchdog counts only answers for the dictation that is running.
  if (e.id && dictation_is_current(app, *e.id)) ptt.answered_id.set(*e.id);
  if (e.type.size() >= 5 && e.type.starts_with("visit")) return handle_visit_event(app, e.type, event);
  const auto& table = handlers();
  // A type without a handler, including the empty text used for a missing type, is ignored without
  // a log line.
  if (auto it = table.find(e.type); it != table.end()) it->second(app, e);
}

}  // namespace mivo::dictation
