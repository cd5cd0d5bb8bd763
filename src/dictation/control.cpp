/*
 * Carries out dictation steps by updating the shared push-to-talk state, sending commands to the
 * page engine and repainting the bar. The key state and its current id decide which run is alive;
 * callers set it to recording before a start and to finishing before a stop, or the watchdogs find
 * nothing to guard. The watchdogs run on detached threads that carry the run's id, and they end a
 * run through end_dictation, which lets just one of several competing threads succeed. A start
 * settles the target application and clears what the last report left behind; a stop may still
 * move the target to the application then in front.
 */
#include "dictation/control.h"

#include <array>
#include <string_view>

#include "app/page_bridge.h"
#include "app/tray.h"
#include "diag/diag.h"
#include "dictation/engine_commands.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/selection.h"
#include "dictation/voice_edits.h"
#include "paste/ax_text.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "shortcuts/ptt_key.h"

namespace mivo::dictation {

using platform::Json;

// Kind, template and language come from one settings snapshot, so a settings change made meanwhile
// cannot mix old and new values in the command.
platform::Json start_command(core::Handle& app, uint64_t id) {
  const settings::Settings s = settings::settings_snapshot(app);
  const auto& d = s.dictation;
  const bool radiology = d.kind == settings::DictationKind::Radiology;
  const std::string kind(settings::dictation_kind_name(d.kind));
  // The last template of the kind, while the account still has it.
  const auto& last = radiology ? d.lastTemplateId : d.lastClinicalTemplateId;
  std::optional<std::string> template_id;
  if (last)
    for (const auto& t : app.state<PttState>().session.get().templates)
      if (t.id == *last && t.kind == kind) template_id = t.id;
  return engine_start(id, template_id, kind, d.language);
}

// The answer holds only for the moment of the call. Code that acts on the end of a run needs
// end_dictation, which tests and changes the state in one step.
bool dictation_is_current(core::Handle& app, uint64_t id) {
  return app.state<PttState>().key.with(
      [&](const PttKeyState& k) { return k.state != kKeyIdle && k.current_id == id; });
}

// The test and the change happen under one lock, so when two threads try to end the same run, one
// gets true and the other false. Callers clean up and show a notice only on true, which keeps a
// run from being reported twice.
bool end_dictation(core::Handle& app, uint64_t id) {
  return app.state<PttState>().key.with([&](PttKeyState& k) {
    if (k.state == kKeyIdle || k.current_id != id) return false;
    k.state = kKeyIdle;
    return true;
  });
}

// ---- language and hints

std::optional<std::string> language_label(const std::string& setting, const std::optional<std::string>& account) {
  // The setting "account" without an account language falls back to "eng" and so gives no label,
  // just like the explicit setting "eng".
  const std::string code = setting == "account" ? account.value_or("eng") : setting;
  if (code == "eng") return std::nullopt;
  auto name = app::language_name(code);
  if (!name) return std::nullopt;
  // Drops a qualifier in parentheses to keep the label short: a name of the form "X (Y)" becomes
  // "X".
  if (auto cut = name->find(" ("); cut != std::string::npos) name->resize(cut);
  return name;
}

std::optional<std::string> current_language_label(core::Handle& app) {
  const std::string setting = settings::settings_snapshot(app).dictation.language;
  return language_label(setting, app.state<PttState>().session.with([](const PttSession& s) { return s.language; }));
}

// ---- error notices

namespace {

// One row gives the wording for one error code. title and detail must not be null because they are
// assigned to strings; an empty detail is fine, and only action may be nullptr.
struct ErrorRow {
  std::string_view code;
  const char* title;
  const char* detail;
  const char* action;  // nullptr: none
};
// The size is written out, so a further row does not compile until the number is raised. Too large
// a number would leave rows with a null title.
constexpr std::array<ErrorRow, 10> kErrors{{
    {"offline", "You're offline", "Connect to the internet and try again.", nullptr},
    {"no-engine", "Sign in to MIVO first", "Open MIVO, sign in, then try again.", "openMivo"},
    {"signed-out", "Sign in to MIVO first", "Open MIVO, sign in, then try again.", "openMivo"},
    {"no-access", "Radiology dictation is not on for this account", "", nullptr},
    {"permission", "Microphone access is off",
     "Allow MIVO Desktop in System Settings › Privacy & Security › Microphone.", "openMicSettings"},
    {"microphone", "No microphone found", "Connect a microphone and try again.", nullptr},
    {"maintenance", "MIVO is under maintenance", "New recordings will be available when maintenance ends.", nullptr},
    {"edit-failed", "Couldn't edit the selection", "Nothing was replaced. Try again, or edit it by hand.", nullptr},
    {"fill-failed", "Couldn't write the report", "Please dictate that part again.", nullptr},
    {"no-templates", "Add a dictation template in MIVO first",
     "New visit › Voice to Text Dictation › Dictate into a report template.", "openMivo"},
}};

}  // namespace

// The notice starts out with the connection wording, and a code without a row keeps it.
// finishing_watchdog relies on this with "connection", which is not in the table.
void dictation_error_notice(core::Handle& app, const std::string& code) {
  BarNotice n{"error", "error", "Couldn't reach MIVO", "Check the connection and try again.", {}};
  if (code == "nothing-heard") {
    const auto label = current_language_label(app);
    n.tone = "neutral";
    n.title = "Didn't catch that";
    // English has no label, so a missing label is shown as English: "Not English? Tray › Dictation
    // language". With automatic detection there is no language to doubt, so the microphone is
    // suggested instead.
    n.detail = label == "Auto-detect" ? "No speech heard. Check the microphone."
                                      : "Not " + label.value_or("English") + "? Tray › Dictation language";
  } else {
    for (const auto& row : kErrors)
      if (row.code == code) {
        n.title = row.title;
        n.detail = row.detail;
        if (row.action) n.actions = {row.action};
      }
  }
  (void)show_bar_message(app, n);
  schedule_notice_hide(app, code == "nothing-heard" ? 6 : 8);
}

// ---- report visit

void set_report_visit(core::Handle& app, std::optional<std::string> visit) {
  PttState& ptt = app.state<PttState>();
  // exchange stores the new visit and returns the old one in one step. The menu depends only on
  // whether there is a visit, so replacing one visit by another does not rebuild it.
  const bool had = ptt.report_visit.exchange(visit).has_value();
  const bool has = visit.has_value();
  change_hud(app, false, [&](HudState& h) { h.canOpen = has; });
  if (had != has) app::rebuild_tray_menu(app);
}

void set_dictation_kind(core::Handle& app, settings::DictationKind kind) {
  PttState& ptt = app.state<PttState>();
  // Read at entry, so nothing done below can change the decision at the end whether to give the
  // focus back.
  const bool had_keyboard = ptt.picker_open.load();
  // Choosing the kind already stored skips only the settings write; the report is still started
  // afresh and the engine still told. A failed write is logged, and the switch goes on with the
  // requested kind.
  if (settings::Settings next = settings::settings_snapshot(app); next.dictation.kind != kind) {
    next.dictation.kind = kind;
    if (auto r = settings::apply_settings(app, std::move(next)); !r) diag::diag_log("dictation settings: " + r.error());
  }
  const std::string name(settings::dictation_kind_name(kind));
  // Settings are read again here because the snapshot above was changed and moved away.
  const auto choice = remembered_template(app, settings::settings_snapshot(app).dictation, name);
  ptt.last_insertion.set(std::nullopt);
  set_report_visit(app, std::nullopt);
  change_hud(app, false, [&](HudState& h) {
    h.kind = name;
    h.template_ref = choice;
    h.byVoice = false;
  });
  diag::diag_log("dictation kind: " + name);
  (void)app::send_engine_command(app, engine_set_kind(name, choice ? std::optional(choice->id) : std::nullopt));
  if (!had_keyboard) give_focus_back(app);
}

// ---- watchdogs

void dictation_watchdog(core::Handle& app, uint64_t id) {
  PttState& ptt = app.state<PttState>();
  // Blocks for the whole limit, so this must run on a thread of its own.
  app.clock().sleep_for(kStartWatchdog);
  // Only an event under this dictation's own id shows that its start arrived.
  if (ptt.answered_id.get() == id) return;
  // A run stopped within the limit is no longer recording; finishing_watchdog looks after it from
  // then on.
  if (!ptt.key.with([&](const PttKeyState& k) { return k.state == kKeyRecording && k.current_id == id; })) return;
  // The run may have ended since the check above. In that case this answers false, and neither a
  // cancel nor a notice follows.
  if (!end_dictation(app, id)) return;
  sync_dictation_recording(app);
  diag::diag_log("push-to-talk: the engine did not answer dictation " + std::to_string(id) + "; cancelled");
  // An engine that starts late must not keep the microphone open behind an idle bar.
  (void)app::send_engine_command(app, engine_cancel(id));
  dictation_error_notice(app, "no-engine");
}

void finishing_watchdog(core::Handle& app, uint64_t id) {
  app.clock().sleep_for(kFinishingLimit);
  // Ids are never reused: a newer dictation, or this one's end, stands it down.
  if (!app.state<PttState>().key.with(
          [&](const PttKeyState& k) { return k.state == kKeyFinishing && k.current_id == id; }))
    return;
  // A result arriving at the same moment may have ended the run first; then nothing is cancelled
  // and no error shown.
  if (!end_dictation(app, id)) return;
  sync_dictation_recording(app);
  diag::diag_log("push-to-talk: no result for dictation " + std::to_string(id) + " in time; stopped waiting");
  (void)app::send_engine_command(app, engine_cancel(id));
  dictation_error_notice(app, "connection");
}

// ---- the steps

namespace {

// The application the report goes to, chosen at the start: the front one when
// it is not this process, else the one the template picker took the keyboard
// from, else the bar's opener when it was recorded for this very start.
std::optional<PttTarget> choose_target(core::Handle& app, const FocusReturn& focus, uint64_t start_no) {
  PttState& ptt = app.state<PttState>();
  platform::Desktop& d = app.desktop();
  // The bar's opener counts only when it was stored under this start's number, so one left from an
  // earlier start is not used. With the counter at 4, this start is number 5 and the opener must
  // carry 5.
  std::optional<platform::Pid> pid;
  if (auto front = d.frontmost_app_pid(); front && *front != d.own_pid())
    pid = *front;
  else if (focus.pid)
    pid = *focus.pid;
  else if (ptt.bar_opener_start.load() == start_no)
    pid = ptt.bar_opener.get();
  // Without a candidate the dictation still runs with no target; stop can set one from the
  // application in front at that time.
  if (!pid) return std::nullopt;
  return PttTarget{paste::app_name_of_pid(d, *pid), *pid};
}

void start_watchdog(core::Handle& app, const char* name, void (*body)(core::Handle&, uint64_t), uint64_t id) {
  // The detached thread keeps only a pointer to the handle, so the handle must outlive the longest
  // body, which sleeps for 120 s.
  core::Handle* h = &app;
  platform::spawn_detached(name, [h, body, id] { body(*h, id); });
}

void start(core::Handle& app, uint64_t id) {
  PttState& ptt = app.state<PttState>();
  // fetch_add returns the old count, so adding one gives this start its own number even if two
  // threads start at once.
  const uint64_t start_no = ptt.starts.fetch_add(1) + 1;
  ptt.mic_fallback.store(false);
  // Must come before choose_target, which looks at the front application and falls back on the pid
  // returned here.
  const FocusReturn focus = return_focus_to_target(app, true);
  const auto target = choose_target(app, focus, start_no);
  ptt.hidden_by_user.store(false);
  ptt.target.set(target);
  note_text_field(app);
  // What followed the last report belongs to it: this dictation starts afresh.
  ptt.held_guard.set(std::nullopt);
  ptt.use_original.set(std::nullopt);
  ptt.macro_undo.set(std::nullopt);
  ptt.pending_edit.set(std::nullopt);
  // The slot is set up for this id before the reading thread starts. In the other order this line
  // could overwrite what the thread had stored.
  ptt.selection.set(SelectionRead{id, true, std::nullopt});
  start_watchdog(app, "selection-edit", selection_edit, id);
  ptt.last_insertion.set(std::nullopt);

  const settings::Settings s = settings::settings_snapshot(app);
  // Every mode other than Toggle counts as holding the key.
  const bool hold = s.dictation.mode != settings::DictationMode::Toggle;
  const std::string kind(settings::dictation_kind_name(s.dictation.kind));
  const auto tpl = remembered_template(app, s.dictation, kind);
  const std::string key = shortcuts::current_ptt_key_label(app);
  const auto language = current_language_label(app);
  const int64_t now = app.clock().unix_millis();
  change_hud(app, true, [&](HudState& h) {
    h.phase = "connecting";
    h.tone = "neutral";
    h.title = "Starting…";
    h.detail = join_with_language(hold_hint_text(hold, false, key), language);
    h.latched = false;
    h.hold = hold;
    h.keyLabel = key;
    // startedAt and elapsedMs together give the recording time: elapsedMs holds the finished
    // stretches, and startedAt marks the beginning of the running one.
    h.startedAt = now;
    h.elapsedMs = 0;
    h.paused = false;
    h.actions.clear();
    h.template_ref = tpl;
    h.byVoice = false;
    h.bar = "dictation";
    h.diff.clear();
  });

  Json command = start_command(app, id);
  // Both answers are cleared before the command goes out. Clearing them afterwards could wipe a
  // quick answer, and the watchdog would then cancel a dictation that works.
  ptt.engine_answered.set(std::nullopt);
  ptt.answered_id.set(std::nullopt);
  diag::diag_log("push-to-talk: start language=" + command["language"].get<std::string>());
  // The watchdog is needed only when the command was handed over; otherwise the run is ended right
  // here without the 5 s wait.
  if (app::send_engine_command(app, command)) {
    start_watchdog(app, "dictation-watchdog", dictation_watchdog, id);
    return;
  }
  // No engine to dictate into: the key must not stay recording.
  (void)end_dictation(app, id);
  sync_dictation_recording(app);
  dictation_error_notice(app, "no-engine");
}

void stop(core::Handle& app, uint64_t id) {
  PttState& ptt = app.state<PttState>();
  ptt.release_time.set(app.clock().now());
  platform::Desktop& d = app.desktop();
  // The text goes to where the user is now, not where the dictation began. If this process is in
  // front, or no application is, the target chosen at the start stays.
  if (auto front = d.frontmost_app_pid(); front && *front != d.own_pid()) {
    const auto target = ptt.target.get();
    if (!target || target->pid != *front) {
      diag::diag_log("push-to-talk: front app changed while recording; pasting there");
      ptt.target.set(PttTarget{paste::app_name_of_pid(d, *front), *front});
    }
  }
  note_text_field(app);
  diag::diag_log("push-to-talk: released");
  // A slow accessibility read must not turn an edit instruction into a report
  // pasted over the selection: the stop waits a little for it.
  const auto selection = await_selection(app, id, kSelectionWait);
  (void)app::send_engine_command(app, engine_stop(id, selection));
  // Whether a selection was found decides the wording, so the bar is updated only after the wait,
  // which can hold the caller for up to 500 ms.
  change_hud(app, true, [&](HudState& h) {
    h.phase = "writing";
    h.tone = "neutral";
    h.title = selection ? "Rewriting the selection…" : "Writing the report…";
    h.detail = h.template_ref ? h.template_ref->name : "";
    h.startedAt.reset();
    h.paused = false;
    h.latched = false;
    h.actions.clear();
  });
  // The result of sending the stop is not looked at, so this thread is what ends a run whose stop
  // never reached the engine.
  start_watchdog(app, "finishing-watchdog", finishing_watchdog, id);
}

}  // namespace

// Does not change the key state itself; a caller passing Cancel must have dealt with it already.
// Start and Stop also need the state to carry this id, since their watchdogs compare it.
void apply_ptt_event(core::Handle& app, PttEvent step, uint64_t id) {
  switch (step) {
    case PttEvent::None: return;
    case PttEvent::Start: return start(app, id);
    case PttEvent::Stop: return stop(app, id);
    case PttEvent::Cancel:
      (void)app::send_engine_command(app, engine_cancel(id));
      return hud_idle(app);
    case PttEvent::Busy:
      // Only the detail line changes, so the phase and title of the report still being written
      // stay visible.
      return change_hud(app, true, [](HudState& h) { h.detail = "Still writing the last report…"; });
    case PttEvent::Latched: {
      const bool hold = !app.state<PttState>().key.with([](const PttKeyState& k) { return k.toggle_mode; });
      const std::string hint =
          join_with_language(hold_hint_text(hold, true, shortcuts::current_ptt_key_label(app)), current_language_label(app));
      // The latch is recorded in every phase, but the hint replaces the detail only while
      // listening, so a latch during another phase leaves that phase's text alone.
      return change_hud(app, false, [&](HudState& h) {
        h.latched = true;
        if (h.phase == "listening") h.detail = hint;
      });
    }
    case PttEvent::Pause: {
      diag::diag_log("push-to-talk: paused");
      (void)app::send_engine_command(app, engine_pause(id));
      const int64_t now = app.clock().unix_millis();
      const std::string key = shortcuts::current_ptt_key_label(app);
      return change_hud(app, true, [&](HudState& h) {
        // Closes the running stretch: with startedAt 10,000, now 14,500 and elapsedMs 2,000, the
        // total becomes 6,500. Resetting startedAt keeps a second pause from counting it again.
        if (h.startedAt) {
          // If the clock was set back, the difference would be negative and turn into a huge
          // unsigned number, so nothing is added then.
          if (now > *h.startedAt) h.elapsedMs += static_cast<uint64_t>(now - *h.startedAt);
          h.startedAt.reset();
        }
        h.paused = true;
        h.latched = true;
        h.phase = "paused";
        h.tone = "neutral";
        h.title = "Paused";
        h.detail = key + " + Space to resume";
        h.actions.clear();
      });
    }
    case PttEvent::Resume: {
      diag::diag_log("push-to-talk: resumed");
      (void)app::send_engine_command(app, engine_resume(id));
      const settings::Settings s = settings::settings_snapshot(app);
      const bool radiology = s.dictation.kind == settings::DictationKind::Radiology;
      const bool hold = s.dictation.mode != settings::DictationMode::Toggle;
      const std::string hint =
          join_with_language(hold_hint_text(hold, true, shortcuts::current_ptt_key_label(app)), current_language_label(app));
      const int64_t now = app.clock().unix_millis();
      return change_hud(app, true, [&](HudState& h) {
        h.paused = false;
        h.latched = true;
        // Opens a new stretch and leaves elapsedMs alone, so the time spent paused is not counted.
        h.startedAt = now;
        h.phase = "listening";
        h.tone = "neutral";
        h.title = radiology ? "Dictating report" : "Listening";
        h.detail = hint;
        h.actions.clear();
      });
    }
  }
}

}  // namespace mivo::dictation
