// The page engine's visit events, the visit error notices and the marking of a
// visit lost when the web app page loads again. An event that names a visit is
// taken only while that visit is the current one.
#include <thread>

#include "app/page_bridge.h"
#include "app/status.h"
#include "diag/diag.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_state.h"
#include "hotkey/hotkeys.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "visit/call_audio.h"
#include "visit/visit.h"
#include "visit/visit_internal.h"

namespace mivo::visit {

using dictation::HudState;
using platform::Json;

namespace {

// The pointer leads into the event and is valid only as long as the event is. The event must be an
// object; handle_visit_event and parse_list check that first.
const Json* member(const Json& event, const char* key) {
  auto it = event.find(key);
  return it == event.end() ? nullptr : &*it;
}
// A member of another type reads as absent, so callers need one fallback for both cases.
std::optional<std::string> text_of(const Json& event, const char* key) {
  const Json* v = member(event, key);
  return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
}
// Only a real JSON true counts; the text "true" or the number 1 gives false.
bool flag_of(const Json& event, const char* key) {
  const Json* v = member(event, key);
  return v && v->is_boolean() && v->get<bool>();
}
// A member that is missing or does not read as an unsigned number counts as 0.
uint64_t count_of(const Json& event, const char* key) {
  const Json* v = member(event, key);
  return v ? platform::json_uint64(*v).value_or(0) : 0;
}

// A list of objects whose named members are all texts; one bad entry (or no
// array) gives an empty list.
template <class T, class Make>
std::vector<T> parse_list(const Json& event, const char* key, Make make) {
  std::vector<T> out;
  const Json* list = member(event, key);
  if (!list || !list->is_array()) return out;
  for (const Json& e : *list) {
    if (!e.is_object()) return {};
    std::optional<T> item = make(e);
    // The entries already read are dropped too: of three templates with the second lacking its
    // name, none is kept, not two.
    if (!item) return {};
    out.push_back(std::move(*item));
  }
  return out;
}

std::vector<dictation::VisitTemplate> parse_templates(const Json& event) {
  return parse_list<dictation::VisitTemplate>(event, "templates", [](const Json& e) -> std::optional<dictation::VisitTemplate> {
    auto value = text_of(e, "value"), name = text_of(e, "name");
    if (!value || !name) return std::nullopt;
    // The group is optional: without one the template is kept with an empty group.
    return dictation::VisitTemplate{*value, *name, text_of(e, "group").value_or("")};
  });
}
std::vector<dictation::Microphone> parse_microphones(const Json& event) {
  return parse_list<dictation::Microphone>(event, "microphones", [](const Json& e) -> std::optional<dictation::Microphone> {
    auto id = text_of(e, "id"), label = text_of(e, "label");
    if (!id || !label) return std::nullopt;
    return dictation::Microphone{*id, *label};
  });
}
std::vector<dictation::NoteLanguage> parse_note_languages(const Json& event) {
  return parse_list<dictation::NoteLanguage>(event, "noteLanguages", [](const Json& e) -> std::optional<dictation::NoteLanguage> {
    const Json* id = member(e, "id");
    auto label = text_of(e, "label");
    // The id must read as a number; it is the same kind of value that parse_note_language takes
    // from the bar.
    auto n = id ? platform::json_int64(*id) : std::nullopt;
    if (!n || !label) return std::nullopt;
    return dictation::NoteLanguage{*n, *label};
  });
}

// An absent value is never listed, which is how on_setup passes over a choice that was not made.
bool lists_template(const std::vector<dictation::VisitTemplate>& list, const std::optional<std::string>& value) {
  if (!value) return false;
  for (const auto& t : list)
    if (t.value == *value) return true;
  return false;
}

void on_setup(core::Handle& app, const Json& event) {
  auto templates = parse_templates(event);
  auto microphones = parse_microphones(event);
  auto languages = parse_note_languages(event);
  std::optional<std::string> choice;
  // The saved template comes first, then the one the page offers, then the first of the list, each
  // only if the list has it. With "b" saved, "a" offered and a list of "c" and "a", the choice is
  // "a". An empty list leaves no choice.
  if (auto saved = settings::settings_snapshot(app).dictation.visitTemplate; lists_template(templates, saved))
    choice = saved;
  else if (auto offered = text_of(event, "template"); lists_template(templates, offered))
    choice = offered;
  else if (!templates.empty())
    choice = templates.front().value;
  const Json* language = member(event, "noteLanguage");
  const std::optional<int64_t> note_language = language ? platform::json_int64(*language) : std::nullopt;
  const auto locale = text_of(event, "locale");
  // The callback moves the parsed lists into the bar's state, so it can do its work only once.
  sync_bar_run(app, [&](HudState& h) {
    auto& v = h.visit;
    v.loaded = true;
    v.signedIn = flag_of(event, "signedIn");
    // A template already chosen in the bar survives a repeated setup while it is still listed.
    // This must stand before the next line, which moves the list away.
    if (!lists_template(templates, v.template_value)) v.template_value = choice;
    v.templates = std::move(templates);
    v.microphones = std::move(microphones);
    v.microphone = text_of(event, "microphone");
    v.noteLanguages = std::move(languages);
    v.noteLanguage = note_language;
    v.consent = flag_of(event, "consent");
    // A setup without a locale keeps the earlier one, whereas the microphone and the note language
    // above are cleared when absent.
    if (locale) v.locale = locale;
  });
}

// Reads the bar's state, so on_state and on_note call it after they have let go of the run lock.
std::string template_detail(core::Handle& app) {
  return visit_template_name(dictation::hud_state_snapshot(app)).value_or("");
}

// Each phase is first checked against the run and applied under its lock; notices, status lines
// and engine commands follow once the lock is free. A phase that does not fit the run's present
// state changes nothing in it.
void on_state(core::Handle& app, uint64_t id, const Json& event) {
  VisitState& vs = visit_state(app);
  const std::string phase = text_of(event, "phase").value_or("");
  const platform::MonoTime now = app.clock().now();
  const uint64_t wall = now_ms(app);
  // Id 0 never matches, even if the run's current id is 0.
  auto current = [&](const VisitRun& r) { return id != 0 && r.current_id == id; };

  if (phase == "recording") {
    enum class Seen { Other, Live, Abandoned };
    const uint64_t carried = count_of(event, "carriedMs");
    const Seen seen = vs.run.with([&](VisitRun& r) {
      // Ids from next_id upwards were not handed out by this run. With next_id 8 and visit 7
      // starting, id 8 is ignored, id 7 goes live and id 5 is an abandoned visit that the engine
      // is told to discard.
      if (id == 0 || id >= r.next_id) return Seen::Other;  // never started here
      if (!current(r) || r.state == VisitPhase::Idle) return Seen::Abandoned;
      if (r.state == VisitPhase::Starting) {
        r.state = VisitPhase::Recording;
        r.paused = false;
        start_clock(r, wall, now);
        // Time recorded as a dictation before it was carried into the visit counts as visit time:
        // a carriedMs of 4000 adds four seconds. It is added only on the way out of Starting, so a
        // later resume does not add it again.
        r.elapsedMs += carried;
        return Seen::Live;
      }
      // A resume, or a repeated report: the pause ends and the clock runs again.
      if (r.state == VisitPhase::Recording) {
        r.paused = false;
        start_clock(r, wall, now);
        return Seen::Live;
      }
      return Seen::Other;  // being saved: a late resume changes nothing
    });
    if (seen == Seen::Abandoned) {
      // Given up here already: the page must not keep the microphone for it.
      diag::diag_log("visit: recording of an abandoned visit; discarding it");
      (void)app::send_engine_command(app, Json{{"type", "visitDiscard"}, {"id", id}});
      return;
    }
    if (seen != Seen::Live) return;
    dictation::set_hud_notice(app, "recording", "neutral", "Recording visit",
                              flag_of(event, "fellBack") ? "Chosen microphone not found: recording with the default one"
                                                         : template_detail(app),
                              {});
    return;
  }
  if (phase == "paused") {
    const bool live = vs.run.with([&](VisitRun& r) {
      if (!current(r) || r.state != VisitPhase::Recording) return false;
      // A repeated "paused" does not stop the clock twice, but it does set the notice again.
      if (!r.paused) {
        r.paused = true;
        stop_clock(r, now);
      }
      return true;
    });
    if (live) dictation::set_hud_notice(app, "paused", "neutral", "Paused", template_detail(app), {});
    return;
  }
  if (phase == "uploading" || phase == "waiting" || phase == "writing") {
    const bool saving = vs.run.with([&](VisitRun& r) {
      if (!current(r)) return false;
      // The first of these three phases after a stop ends the recording side: the run goes to
      // NotePending, the time of the answer is kept and the clock stops. The later ones find
      // NotePending and only change the notice. In Starting or Recording they are ignored.
      if (r.state == VisitPhase::Stopping) {
        r.state = VisitPhase::NotePending;
        r.stop_heard = now;
        stop_clock(r, now);
        return true;
      }
      return r.state == VisitPhase::NotePending;
    });
    if (!saving) return;
    if (phase == "uploading") {
      dictation::set_hud_notice(app, "uploading", "neutral", "Uploading the recording…", template_detail(app), {});
    } else if (phase == "waiting") {
      dictation::set_hud_notice(app, "waiting", "warn", "Waiting for the connection…",
                                "The recording is kept on this computer and sent once you're online.", {});
    } else {
      // Replaces the earlier web id even when the event has none, so a review cannot open the
      // previous visit. It is set before the notice and is what visit_error_notice later looks at.
      vs.webVisitId.set(text_of(event, "visitId"));
      dictation::set_hud_notice(app, "writing", "neutral", "Note is being written…",
                                template_detail(app) + " · you can keep working", {});
      app::show_status(app, "Visit saved: writing the note", true);
    }
    return;
  }
  // Shows only that the engine heard the stop: the phase stays Stopping and the bar is left alone.
  if (phase == "saving") {
    vs.run.with([&](VisitRun& r) {
      if (current(r) && r.state == VisitPhase::Stopping) r.stop_heard = now;
    });
    return;
  }
  if (phase == "discarded") {
    const bool ended = vs.run.with([&](VisitRun& r) {
      // After confirm_discard the run is Idle already, so the engine's answer to that discard ends
      // here without a second hud_idle.
      if (!current(r) || r.state == VisitPhase::Idle) return false;
      stop_clock(r, now);
      r.state = VisitPhase::Idle;
      return true;
    });
    if (!ended) return;
    stop_call_audio(app);
    dictation::hud_idle(app);
  }
}

void on_error(core::Handle& app, std::optional<uint64_t> id, const Json& event) {
  VisitState& vs = visit_state(app);
  const std::string code = text_of(event, "code").value_or("failed");
  const platform::MonoTime now = app.clock().now();
  bool ours = false, live = false;
  vs.run.with([&](VisitRun& r) {
    // Read before the phase is changed below, so it tells whether a visit was live when the error
    // came.
    live = under_way(r.state);
    if (!id || *id == 0 || r.current_id != *id) return;
    ours = true;
    if (r.state != VisitPhase::Idle) {
      stop_clock(r, now);
      r.state = VisitPhase::Idle;
    }
  });
  // Logged even when the error is ignored below.
  diag::diag_log("visit error: " + diag::log_token(code));
  // Another visit's error, or one that names no visit while a visit is live,
  // leaves the current visit and its bar alone.
  if (id ? !ours : live) return;
  // Stored before the notice, which offers the review only if a web id is known. An error without
  // one keeps the id already there.
  if (auto web = text_of(event, "visitId")) vs.webVisitId.set(web);
  stop_call_audio(app);
  visit_error_notice(app, code);
}

std::string values_text(uint64_t n) { return n == 1 ? "1 value" : std::to_string(n) + " values"; }

void on_note(core::Handle& app, uint64_t id, const Json& event) {
  VisitState& vs = visit_state(app);
  const platform::MonoTime now = app.clock().now();
  const bool taken = vs.run.with([&](VisitRun& r) {
    // Taken only from NotePending, and the phase goes to Idle in the same hold, so a second copy
    // of the same note is refused.
    if (id == 0 || r.current_id != id || r.state != VisitPhase::NotePending) return false;
    stop_clock(r, now);
    r.state = VisitPhase::Idle;
    return true;
  });
  if (!taken) return;
  const auto web = text_of(event, "visitId");
  const uint64_t verify = count_of(event, "verifyCount");
  vs.webVisitId.set(web);
  // Text with values still to verify is not kept, so pasteNote has nothing to deliver until the
  // visit has been reviewed in MIVO.
  vs.noteText.set(verify == 0 ? text_of(event, "text") : std::nullopt);
  diag::diag_log("visit: note ready (" + std::to_string(verify) + " value(s) to verify)");

  const settings::Settings s = settings::settings_snapshot(app);
  const std::string name = template_detail(app);
  sync_bar_run(app, [&](HudState& h) { h.visit.verifyCount = verify; });

  if (verify > 0) {
    const std::string count = values_text(verify);
    dictation::set_hud_notice(app, "check", "warn", "Note ready · " + count + " to check",
                              "Review in MIVO before it goes into the chart.", {"reviewVisit"});
    app::show_status(app, "Last note: " + count + " to check in MIVO", false);
    // Read here and not in the worker, so that the worker gets the generation as it was when this
    // notice was set.
    const uint64_t generation = app.state<dictation::PttState>().generation.load();
    platform::spawn_detached("visit-after-check", [&app, generation] { visit_setup_after_check(app, generation); });
    return;
  }
  // Send to EMR fetches the note by this id; without one it could only guess
  // at a visit, so the EMR is not offered.
  if (s.emr.enabled && web) {
    // Set before the notice offers insertEmr, since insert_emr goes no further without a visit id.
    set_emr_visit_id(app, web);
    dictation::set_hud_notice(app, "emr", "ok", "Insert the note into the EMR?",
                              "Click the chart, then " + hotkey::shortcut_display_text(app, s.emr.hotkey),
                              {"reviewVisit", "insertEmr"});
    app::show_status(app, "Note ready: insert into the EMR?", true);
    return;
  }
  // Reached with the EMR turned off, or with it on but no web id in the event.
  dictation::set_hud_notice(app, "ready", "ok", "Note ready", name, {"reviewVisit", "pasteNote"});
  app::show_status(app, "Note ready", true);
}

// One notice per error code. Review gives no button when the web visit id is unknown, while
// ReviewElseOpen falls back to openMivo.
struct ErrorRow {
  const char* code;
  const char* title;
  const char* detail;
  enum Actions { None, Review, Open, ReviewElseOpen } actions;
};
constexpr ErrorRow kErrors[] = {
    {"note", "MIVO couldn't write this note", "Open the visit in MIVO to try again.", ErrorRow::Review},
    {"slow", "The note is taking longer than usual", "It will appear in MIVO when it is ready.", ErrorRow::Review},
    {"lost", "The recording stopped", "MIVO reloaded. What was recorded is under Pending recordings in MIVO.",
     ErrorRow::Open},
    {"busy", "A visit is already recording", "Stop it first.", ErrorRow::None},
    {"upload", "The recording didn't upload", "It is kept under Pending recordings in MIVO. Retry it there.",
     ErrorRow::Open},
    {"storage", "Couldn't keep the recording on this computer", "The disk may be full. Free some space and try again.",
     ErrorRow::None},
    {"template", "Choose a template", "The template is no longer available. Pick another one.", ErrorRow::None},
    {"no-engine", "Sign in to MIVO first", "Open MIVO, sign in, then start the visit again.", ErrorRow::Open},
    {"signed-out", "Sign in to MIVO first", "Open MIVO, sign in, then start the visit again.", ErrorRow::Open},
    {"unavailable", "Sign in to MIVO first", "Open MIVO, sign in, then start the visit again.", ErrorRow::Open},
    {"permission", "Microphone access is off", "Allow MIVO Desktop under Privacy & Security › Microphone.",
     ErrorRow::None},
    {"microphone", "No microphone found", "Connect a microphone, or choose another one.", ErrorRow::None},
    {"maintenance", "MIVO is under maintenance", "New recordings will be available when maintenance ends.",
     ErrorRow::None},
    // Ours, not the engine's: the page loaded again while the note was being written.
    {"reloaded", "MIVO reloaded", "The note will appear in MIVO when it is ready.", ErrorRow::ReviewElseOpen},
};
// Used for any code without a row above, such as the "failed" that on_error puts in when the event
// has no code.
constexpr ErrorRow kOtherError{"", "Couldn't reach MIVO", "Check the connection and try again.", ErrorRow::None};

}  // namespace

// The row sets the text, and the stored web visit id decides whether a review can be offered.
// Callers that have a new id must store it before they call this.
void visit_error_notice(core::Handle& app, const std::string& code) {
  const ErrorRow* row = &kOtherError;
  for (const auto& r : kErrors)
    if (code == r.code) row = &r;
  const bool known = visit_state(app).webVisitId.get().has_value();
  std::vector<std::string> actions;
  switch (row->actions) {
    case ErrorRow::None: break;
    case ErrorRow::Review:
      if (known) actions = {"reviewVisit"};
      break;
    case ErrorRow::Open: actions = {"openMivo"}; break;
    case ErrorRow::ReviewElseOpen: actions = {known ? "reviewVisit" : "openMivo"}; break;
  }
  // Both tell the user that the note will still appear, so they are not shown as errors.
  const bool quiet = code == "slow" || code == "reloaded";
  dictation::set_hud_notice(app, "error", quiet ? "neutral" : "error", row->title, row->detail, actions);
}

// Setup, note language and error events are handled with or without an id; state and note events
// need one and are dropped otherwise. The time of the last event is stored before the event is
// acted on.
void handle_visit_event(core::Handle& app, const Json& event) {
  if (!event.is_object()) return;
  VisitState& vs = visit_state(app);
  const std::string type = text_of(event, "type").value_or("");
  const Json* id_member = member(event, "id");
  const std::optional<uint64_t> id = id_member ? platform::json_uint64(*id_member) : std::nullopt;
  // Only the current visit's own events count as the engine answering it: a
  // late event of an earlier visit must not keep the start watchdog quiet, nor
  // "starting", which the engine says before the page has answered at all.
  const bool starting = type == "visitState" && text_of(event, "phase") == "starting";
  if (!starting && id && *id != 0 && vs.run.with([&](const VisitRun& r) { return r.current_id == *id; }))
    vs.lastEventAt.set(app.clock().now());

  if (type == "visitSetup") return on_setup(app, event);
  if (type == "visitNoteLanguage") {
    // The bar already shows the language the user picked. When the engine refuses it, a new setup
    // brings back the value the engine holds.
    if (!flag_of(event, "ok")) (void)app::send_engine_command(app, Json{{"type", "visitSetup"}});
    return;
  }
  if (type == "visitError") return on_error(app, id, event);
  if (!id) return;
  if (type == "visitState") return on_state(app, *id, event);
  if (type == "visitNote") return on_note(app, *id, event);
}

void mark_visit_lost(core::Handle& app) {
  enum class Lost { Nothing, Recording, Note };
  const platform::MonoTime now = app.clock().now();
  // The phase is read and set to Idle in one hold, so a second page load finds Idle and reports
  // nothing.
  const Lost lost = visit_state(app).run.with([&](VisitRun& r) {
    if (under_way(r.state)) {
      stop_clock(r, now);
      r.state = VisitPhase::Idle;
      return Lost::Recording;
    }
    // No clock to stop here: on_state stopped it when the run went to NotePending.
    if (r.state == VisitPhase::NotePending) {
      r.state = VisitPhase::Idle;
      return Lost::Note;
    }
    return Lost::Nothing;
  });
  if (lost == Lost::Nothing) return;
  diag::diag_log(lost == Lost::Recording ? "visit: lost with the page" : "visit: note left to MIVO after a reload");
  if (lost == Lost::Recording) stop_call_audio(app);
  // "lost" points to the pending recordings in MIVO. "reloaded" offers the review of the visit if
  // its web id is known, else just opens MIVO.
  visit_error_notice(app, lost == Lost::Recording ? "lost" : "reloaded");
}

}  // namespace mivo::visit
