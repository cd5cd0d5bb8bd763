// The dictation bar's visit commands (hud_action words), each one lock at a time.
#include <charconv>
#include <map>
#include <memory>

#include "app/page_bridge.h"
#include "app/web_urls.h"
#include "diag/diag.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_keys.h"
#include "dictation/ptt_state.h"
#include "emr/emr_state.h"
#include "emr/send.h"
#include "paste/deliver.h"
#include "paste/front_window.h"
#include "platform/thread.h"
#include "platform/url.h"
#include "settings/apply.h"
#include "visit/call_audio.h"
#include "visit/visit.h"
#include "visit/visit_internal.h"

namespace mivo::visit {

using dictation::HudState;
using platform::Json;

namespace {

using Value = std::optional<std::string>;

// An empty string counts as no value; set_microphone relies on this to send the engine a null.
std::optional<std::string> non_empty(const Value& v) { return v && !v->empty() ? v : std::nullopt; }

bool starting_or_recording(VisitPhase p) { return p == VisitPhase::Starting || p == VisitPhase::Recording; }

// The current visit's id while it is starting or recording.
std::optional<uint64_t> live_id(core::Handle& app) {
  // Phase and id are read under one hold of the run lock, so the id belongs to the phase that was
  // tested. Both may have changed by the time the caller uses the result.
  return visit_state(app).run.with([](const VisitRun& r) -> std::optional<uint64_t> {
    if (!starting_or_recording(r.state)) return std::nullopt;
    return r.current_id;
  });
}

// The result of giving focus back is ignored: the picker is closed either way.
void close_picker_for_visit(core::Handle& app) {
  (void)dictation::return_focus_to_target(app, true);
  dictation::emit_ptt_picker(app, false);
}

void visit_close(core::Handle& app) {
  // A visit under way keeps its bar. Otherwise the note text goes, so a later pasteNote finds
  // nothing to deliver.
  if (visit_under_way(app)) return;
  visit_state(app).noteText.set(std::nullopt);
  set_emr_visit_id(app, std::nullopt);
  dictation::hud_idle(app);
}

// A recording dictation becomes the start of a new visit. The visit's run is
// decided first, so the dictation is only taken from the key when the visit
// can start; a dictation that cannot be carried is cancelled, never left with
// its microphone open.
void carry_dictation(core::Handle& app) {
  dictation::PttState& ptt = app.state<dictation::PttState>();
  VisitState& vs = visit_state(app);
  if (ptt.picker_open.load()) close_picker_for_visit(app);
  // Copy of the run for the rollback below, taken before visit_toggle_step changes it.
  VisitRun before;
  const StepId step = vs.run.with([&](VisitRun& r) -> StepId {
    // A new visit may start from Idle or from NotePending, so the next one can begin while the
    // previous note is still being written. In the other phases the run is left as it is.
    if (r.state != VisitPhase::Idle && r.state != VisitPhase::NotePending) return {};
    before = r;
    return visit_toggle_step(r);
  });
  if (step.step != VisitStep::Start) {
    diag::diag_log("recording bar: switch refused while recording");
    return;
  }
  // The key is tested and released in one hold. Either the dictation is still recording and is
  // taken here with its id, or it has ended and nothing is taken.
  const std::optional<uint64_t> carried = ptt.key.with([](dictation::PttKeyState& k) -> std::optional<uint64_t> {
    if (k.state != dictation::kKeyRecording) return std::nullopt;
    k.state = dictation::kKeyIdle;
    k.held = false;
    k.latched = false;
    return k.current_id;
  });
  if (!carried) {
    // The dictation ended meanwhile and finishes on its own: nothing starts.
    vs.run.with([&](VisitRun& r) {
      // Roll back only while the run is still the start made above; a change that came in between
      // stays.
      if (r.state != VisitPhase::Starting || r.current_id != step.id) return;
      // The id counter does not go back with the rest of the run. If the step took id 5 and moved
      // next_id to 6, the restored run keeps 6, so id 5 is not given to a second visit and its
      // late events cannot be mistaken for the new one's.
      const uint64_t next = r.next_id;
      r = before;
      r.next_id = next;
    });
    visit_setup(app);
    return;
  }
  diag::diag_log("push-to-talk: dictation carried into a visit");
  // Looked at a second time because the picker can have opened since the check at the top.
  if (ptt.picker_open.load()) close_picker_for_visit(app);
  dictation::sync_dictation_recording(app);
  // The dictation's clock, pause, latch and buttons are cleared and the copy made under one hold;
  // the copy is sent once the lock is free.
  const HudState copy = ptt.hud.with([](HudState& h) {
    h.startedAt.reset();
    h.elapsedMs = 0;
    h.paused = false;
    h.latched = false;
    h.actions.clear();
    return dictation::clone_hud_state(h);
  });
  dictation::emit_hud_state(app, copy);
  // Two ids are in play: step.id is the visit's, carried is the dictation's. The key was set idle
  // above and no longer owns the recording, so when the start fails the cancel must name the
  // dictation's id.
  if (!visit_start(app, step.id, *carried)) {
    diag::diag_log("push-to-talk: dictation cancelled, the visit could not start");
    (void)app::send_engine_command(app, Json{{"type", "cancel"}, {"id", *carried}});
  }
}

void set_bar(core::Handle& app, const Value& value) {
  // An absent value differs from both words and returns here too, so the value can be read below.
  if (value != "visit" && value != "dictation") return;
  const bool want_visit = *value == "visit";
  dictation::PttState& ptt = app.state<dictation::PttState>();
  // Recording means the key is recording and its discard question is not open. Busy is a dictation
  // with that question open, or one that records without the key state saying so.
  enum class Dictation { Idle, Recording, Busy };
  const bool key_recording =
      ptt.key.with([](const dictation::PttKeyState& k) { return k.state == dictation::kKeyRecording; });
  Dictation status = Dictation::Idle;
  if (key_recording)
    status = ptt.hud.with([](const HudState& h) { return h.phase == "confirm-discard"; }) ? Dictation::Busy
                                                                                         : Dictation::Recording;
  else if (dictation_recording(app))
    status = Dictation::Busy;
  // While something records, one switch is allowed: from a dictation in Recording to the visit
  // bar. For example, Recording with "visit" passes and is carried over, while Recording with
  // "dictation", Busy or a visit under way is refused.
  if (visit_under_way(app) || status == Dictation::Busy || (status == Dictation::Recording && !want_visit)) {
    diag::diag_log("recording bar: switch refused while recording");
    return;
  }
  const settings::BarMode mode = want_visit ? settings::BarMode::Visit : settings::BarMode::Dictation;
  // Settings are written only when the bar mode changes. A failed write is logged and the switch
  // still goes on.
  if (settings::Settings next = settings::settings_snapshot(app); next.dictation.bar != mode) {
    next.dictation.bar = mode;
    if (auto r = settings::apply_settings(app, std::move(next)); !r) diag::diag_log("recording bar: " + r.error());
  }
  diag::diag_log(std::string("recording bar: ") + (want_visit ? "visit" : "dictation"));
  if (status == Dictation::Recording) return carry_dictation(app);
  if (want_visit) {
    if (ptt.picker_open.load()) close_picker_for_visit(app);
    visit_setup(app);
    return;
  }
  const HudState copy = ptt.hud.with([](HudState& h) {
    h.bar = "dictation";
    return dictation::clone_hud_state(h);
  });
  dictation::emit_hud_state(app, copy);
  // Asked again because a dictation may have begun since the check above; the ready bar must not
  // be drawn over it.
  if (!dictation_recording(app)) {
    ptt.main_window_focused.store(false);
    dictation::show_hud_ready(app);
  }
}

void start_from_bar(core::Handle& app, const Value&) {
  const StepId step = visit_state(app).run.with([](VisitRun& r) -> StepId {
    // A repeated start while the visit is starting or recording does not reach the toggle step, so
    // the run stays unchanged.
    if (starting_or_recording(r.state)) return {};
    return visit_toggle_step(r);
  });
  run_visit_step(app, step.step, step.id);
}

void stop_from_bar(core::Handle& app, const Value&) {
  // The phase moves to Stopping in the same hold that reads the id. A second stop then finds
  // Stopping instead of Recording and does nothing, so visit_stop is called once for the visit,
  // after the lock is released.
  const auto id = visit_state(app).run.with([](VisitRun& r) -> std::optional<uint64_t> {
    if (r.state != VisitPhase::Recording) return std::nullopt;
    r.state = VisitPhase::Stopping;
    return r.current_id;
  });
  if (id) visit_stop(app, *id);
}

// Only asks the engine. The run's paused flag and the clock change in on_state, when the engine
// reports "paused" or "recording" for this id.
void pause_or_resume(core::Handle& app, const char* type) {
  if (auto id = live_id(app)) (void)app::send_engine_command(app, Json{{"type", type}, {"id", *id}});
}

void set_audio(core::Handle& app, const Value& value) {
  // The type cannot change while a visit is under way. An unknown word is dropped further down and
  // keeps the earlier type.
  if (visit_under_way(app) || !value) return;
  VisitAudio audio;
  if (*value == "inPerson")
    audio = VisitAudio::InPerson;
  else if (*value == "virtual")
    audio = VisitAudio::Virtual;
  else if (*value == "phone")
    audio = VisitAudio::Phone;
  else
    return;
  diag::diag_log("visit type: " + *value);
  const dictation::AudioSupport r = call_audio_readiness(app);
  // The type and the readiness read just before go into the bar in one update, so it does not show
  // the new type with the old support.
  sync_bar_run(app, [&](HudState& h) {
    h.visit.audio = audio;
    h.visit.audioSupport = r;
  });
}

void request_screen_recording(core::Handle& app) {
  platform::Desktop& d = app.desktop();
  (void)d.request_permission(platform::Permission::ScreenRecording);
  // The settings pane is opened whatever the request answered, provided the platform has an
  // address for it.
  if (auto pane = d.permission_settings_url(platform::Permission::ScreenRecording)) (void)app.shell().open_url(*pane);
}

void save_visit_template(core::Handle& app, const std::string& value) {
  settings::Settings next = settings::settings_snapshot(app);
  // Choosing the same template again writes nothing. A failed write is only logged, and the caller
  // still shows the choice in the bar.
  if (next.dictation.visitTemplate == value) return;
  next.dictation.visitTemplate = value;
  if (auto r = settings::apply_settings(app, std::move(next)); !r) diag::diag_log("visit template: " + r.error());
}

void set_microphone(core::Handle& app, const Value& value) {
  const auto m = non_empty(value);
  (void)app::send_engine_command(app, Json{{"type", "visitMicrophone"}, {"microphone", m ? Json(*m) : Json(nullptr)}});
  // The bar holds the microphone in two places, and both are set together so that they agree.
  sync_bar_run(app, [&](HudState& h) {
    h.microphone = m;
    h.visit.microphone = m;
  });
}

// An id that does not parse is dropped before the engine or the bar hears of it. The bar shows a
// valid one at once; if the engine then answers that it failed, handle_visit_event asks for the
// setup again, which overwrites it.
void set_note_language(core::Handle& app, const Value& value) {
  const NoteLanguageId n = parse_note_language(value);
  if (!n.ok) return;
  (void)app::send_engine_command(app, Json{{"type", "visitNoteLanguage"}, {"noteLanguage", n.id}});
  sync_bar_run(app, [&](HudState& h) { h.visit.noteLanguage = n.id; });
}

// Asks only: the visit goes on recording until confirm_discard or keep_recording answers.
void ask_discard(core::Handle& app, const Value&) {
  if (!live_id(app)) return;
  dictation::set_hud_notice(app, "confirm-discard", "warn", "Discard this recording?", "It can't be recovered.",
                            {"visitDiscardConfirm", "visitKeep"});
}

void confirm_discard(core::Handle& app, const Value&) {
  // Decided and done under one hold of the run lock: a start, stop or page
  // load in between cannot be discarded by mistake.
  const platform::MonoTime now = app.clock().now();
  const auto id = visit_state(app).run.with([&](VisitRun& r) -> std::optional<uint64_t> {
    if (!starting_or_recording(r.state)) return std::nullopt;
    stop_clock(r, now);
    // current_id stays in the run. If the engine still reports "recording" for this visit
    // afterwards, on_state sees its id with an Idle phase and sends the discard again.
    r.state = VisitPhase::Idle;
    return r.current_id;
  });
  if (id) {
    diag::diag_log("visit: discarded");
    (void)app::send_engine_command(app, Json{{"type", "visitDiscard"}, {"id", *id}});
    stop_call_audio(app);
  }
  // Runs even when there was nothing left to discard, so the question does not stay on the bar.
  dictation::hud_idle(app);
}

void keep_recording(core::Handle& app, const Value&) {
  // Puts back the notice that the question replaced, by the paused flag read under the lock. A
  // visit still starting gets no notice here; the one set by on_state when recording begins takes
  // the question's place.
  const auto paused = visit_state(app).run.with([](const VisitRun& r) -> std::optional<bool> {
    if (r.state != VisitPhase::Recording) return std::nullopt;
    return r.paused;
  });
  if (!paused) return;
  const std::string detail = visit_template_name(dictation::hud_state_snapshot(app)).value_or("");
  if (*paused)
    dictation::set_hud_notice(app, "paused", "neutral", "Paused", detail, {});
  else
    dictation::set_hud_notice(app, "recording", "neutral", "Recording visit", detail, {});
}

void review_visit(core::Handle& app, const Value&) {
  const bool production = settings::settings_snapshot(app).environment == settings::Environment::Production;
  std::string url = app::web_app_url(production, false) + "/visits";
  // The id comes from the page: it stays one path segment.
  if (auto id = visit_state(app).webVisitId.get()) url += "/" + platform::percent_encode(*id);
  app::open_web_path(app, url);
  // Last, after the id has been used. With a visit under way the page still opens, but visit_close
  // then changes nothing.
  visit_close(app);
}

void paste_note(core::Handle& app, const Value&) {
  VisitState& vs = visit_state(app);
  platform::Desktop& d = app.desktop();
  NoteTarget target = vs.noteTarget.get();
  // The app in front now wins over the one remembered with the note, unless it is this process
  // itself.
  if (auto front = paste::frontmost_app_pid(d); front && *front != d.own_pid()) target = {true, *front};
  auto text = vs.noteText.get();
  // There is no text after visit_close, or when the note came with values to verify: on_note
  // stores none then.
  if (!text) return;
  const std::optional<platform::Pid> pid = target.has_app ? std::optional(target.pid) : std::nullopt;
  // The delivery checks that the target really is in front after bringing it
  // back; otherwise the note is only copied. Its place in the delivery queue is
  // taken here, where the request arrived; the worker waits for the turn.
  auto ticket = std::make_shared<paste::DeliveryTicket>();
  // Text, pid and ticket are held by the closure because this function returns before the worker
  // runs; app is held by reference and must outlive it. The shared pointer keeps the closure
  // copyable.
  platform::spawn_detached("visit-note", [&app, text = std::move(*text), pid, ticket] {
    paste::deliver_note(app, text, pid, std::move(*ticket));
  });
}

void insert_emr(core::Handle& app, const Value&) {
  // Read before the bar goes idle, so the bar's own change cannot affect which window counts as
  // the front one. The remembered note target is used only when no front window is found.
  const auto found = paste::capture_front_window(app.desktop());
  const NoteTarget note_target = visit_state(app).noteTarget.get();
  const bool has_app = found.has_value() || note_target.has_app;
  const platform::Pid pid = found ? *found : note_target.pid;
  dictation::hud_idle(app);
  // Only a note that named its visit goes to the EMR.
  if (!app.state<emr::EmrState>().visit_id.get()) return;
  emr::send_to_emr(app, has_app ? std::optional(pid) : std::nullopt);
}

using Command = void (*)(core::Handle&, const Value&);

const std::map<std::string, Command>& commands() {
  // Built on the first call and kept from then on. The lambdas capture nothing, which is what lets
  // them convert to the plain function pointer of Command.
  static const std::map<std::string, Command> table = {
      {"setBar", set_bar},
      {"visitStart", start_from_bar},
      {"visitStop", stop_from_bar},
      {"visitPause", [](core::Handle& app, const Value&) { pause_or_resume(app, "visitPause"); }},
      {"visitResume", [](core::Handle& app, const Value&) { pause_or_resume(app, "visitResume"); }},
      {"visitAudio", set_audio},
      {"visitAudioAllow",
       [](core::Handle& app, const Value&) {
         diag::diag_log("visit: asking for Screen Recording (call audio)");
         request_screen_recording(app);
         sync_visit_audio_support(app);
       }},
      {"visitConsent",
       [](core::Handle& app, const Value& v) {
         // Only the exact word "true" is consent; an absent or any other value takes it back.
         const bool consented = v == "true";
         sync_bar_run(app, [&](HudState& h) { h.visit.consented = consented; });
       }},
      {"visitTemplate",
       [](core::Handle& app, const Value& v) {
         if (!v) return;
         save_visit_template(app, *v);
         sync_bar_run(app, [&](HudState& h) { h.visit.template_value = *v; });
       }},
      {"visitMicrophone", set_microphone},
      {"visitNoteLanguage", set_note_language},
      {"visitDiscard", ask_discard},
      {"visitDiscardConfirm", confirm_discard},
      {"visitKeep", keep_recording},
      {"visitClose", [](core::Handle& app, const Value&) { visit_close(app); }},
      {"reviewVisit", review_visit},
      {"pasteNote", paste_note},
      {"insertEmr", insert_emr},
  };
  return table;
}

}  // namespace

// Accepts one optional sign and then digits only. "12" and "+12" give 12 and "-5" gives -5; "",
// "+", "--5" and "1.5" come back with ok unset.
NoteLanguageId parse_note_language(const std::optional<std::string>& value) {
  if (!value || value->empty()) return {};
  std::string_view digits = *value;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || negative) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return {};
  // from_chars reads a minus but not a plus, so the text is put together again with only the
  // minus.
  const std::string text = (negative ? "-" : "") + std::string(digits);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // A number outside int64_t, such as 9223372036854775808, fails here instead of wrapping.
  if (ec != std::errc() || end != text.data() + text.size()) return {};
  return {true, n};
}

// False means only that the word is not a visit command. A command that refuses or ignores its
// value still counts as handled and gives true.
bool visit_bar_command(core::Handle& app, const std::string& action, const std::optional<std::string>& value) {
  const auto& table = commands();
  auto it = table.find(action);
  if (it == table.end()) return false;
  it->second(app, value);
  return true;
}

}  // namespace mivo::visit
