// The visit's life cycle: the key in visit mode, the start/stop decision, start,
// stop, the watchdogs, the bar's visit set-up and the run as the bar shows it.
#include <functional>

#include "app/page_bridge.h"
#include "diag/diag.h"
#include "dictation/hud.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_state.h"
#include "emr/emr_state.h"
#include "paste/front_window.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "shortcuts/key_watch.h"
#include "shortcuts/ptt_key.h"
#include "visit/call_audio.h"
#include "visit/visit.h"
#include "visit/visit_internal.h"

namespace mivo::visit {

using dictation::HudState;
using platform::Json;

// Visit phases change under the run lock, while engine commands, notices and threads are handled
// once that lock is released. A key release is turned by visit_toggle_step into a step and a visit
// id, and run_visit_step carries the step out. The phase is thus Starting or Stopping before
// visit_start or visit_stop runs. The id travels on into the engine commands and the detached
// watchdogs, which give a run up only if it still has that id and phase. sync_bar_run copies the
// run into the bar's state and emits it.
bool visit_bar_active(core::Handle& app) {
  VisitState* v = app.try_state<VisitState>();
  if (!v || !v->visitMode.get()) return false;
  if (settings::settings_snapshot(app).dictation.bar == settings::BarMode::Visit) return true;
  // With another bar setting, visits get the key and the bar only while the dictation session is
  // not enabled.
  return !app.state<dictation::PttState>().session.with([](const dictation::PttSession& s) { return s.enabled; });
}

bool dictation_recording(core::Handle& app) {
  return app.state<dictation::PttState>().key.with(
      [](const dictation::PttKeyState& k) { return k.state != dictation::kKeyIdle; });
}

void on_visit_key(core::Handle& app, shortcuts::PttKeyEvent event) {
  using shortcuts::PttKeyEvent;
  // Only the decision is made under the run lock. Starting or stopping takes the same lock again,
  // so the step is carried out after it is released.
  const StepId step = visit_state(app).run.with([&](VisitRun& r) -> StepId {
    switch (event) {
      case PttKeyEvent::Press:
        // A repeated Press during a hold changes nothing, so it cannot lift a cancel: Press,
        // OtherKey, Press, Release yields no step.
        if (!r.key_held) {
          r.key_held = true;
          r.key_cancelled = false;
        }
        return {};
      case PttKeyEvent::Release:
        // A release whose press was not seen here, such as one from before the visit bar became
        // active, must not toggle a visit.
        if (!r.key_held) return {};
        r.key_held = false;
        if (r.key_cancelled) return {};
        return visit_toggle_step(r);
      case PttKeyEvent::OtherKey:
        // Another key during the hold makes it a key combination, so the coming release starts or
        // stops nothing. This is why the toggle waits for the release.
        if (r.key_held) r.key_cancelled = true;
        return {};
      case PttKeyEvent::Space: return {};
    }
    return {};
  });
  run_visit_step(app, step.step, step.id);
}

// The phase moves on in the same locked call that makes the decision, so two quick toggles cannot
// both start a visit. On a fresh run the first call returns Start with id 1 and leaves next_id at
// 2; once recording, the next returns Stop with id 1, and one more while stopping returns Busy.
StepId visit_toggle_step(VisitRun& r) {
  switch (r.state) {
    case VisitPhase::Idle:
    case VisitPhase::NotePending: {
      const uint64_t id = r.next_id++;
      r.state = VisitPhase::Starting;
      r.current_id = id;
      // stop_clock adds to elapsedMs, so time left from the previous visit would count towards
      // this one.
      r.runningSince.reset();
      r.running_mono.reset();
      r.elapsedMs = 0;
      return {VisitStep::Start, id};
    }
    // A toggle during the start is dropped, not kept for later.
    case VisitPhase::Starting: return {};
    case VisitPhase::Recording:
      r.state = VisitPhase::Stopping;
      return {VisitStep::Stop, r.current_id};
    case VisitPhase::Stopping: return {VisitStep::Busy, r.current_id};
  }
  return {};
}

void run_visit_step(core::Handle& app, VisitStep step, uint64_t id) {
  switch (step) {
    case VisitStep::None: return;
    // The result can be ignored: on failure visit_start has already reset the run and shown the
    // error.
    case VisitStep::Start: (void)visit_start(app, id, std::nullopt); return;
    case VisitStep::Stop: visit_stop(app, id); return;
    case VisitStep::Busy:
      dictation::set_hud_notice(app, "saving", "neutral", "Saving the last recording…",
                                "Start the next visit in a moment.", {});
      return;
  }
}

// Idle and NotePending lead to a new set-up; a visit that is starting, recording or stopping only
// gets its bar back.
void visit_setup(core::Handle& app) {
  if (!visit_under_way(app)) {
    (void)app::send_engine_command(app, Json{{"type", "visitSetup"}});
    sync_visit_audio_support(app);
    const HudState bar = dictation::hud_state_snapshot(app);
    // Until loaded is set, a false signedIn is not taken as signed out, and the set-up notice is
    // shown instead.
    if (bar.visit.loaded && !bar.visit.signedIn)
      dictation::set_hud_notice(app, "error", "neutral", "Sign in to MIVO first", "Open MIVO and sign in.",
                                {"openMivo"});
    else
      dictation::set_hud_notice(app, "setup", "neutral", "", "", {});
    return;
  }
  // A visit is live: bring its bar back as it is, without a new set-up.
  dictation::PttState& ptt = app.state<dictation::PttState>();
  // A visit_setup_after_check still waiting with the older number now drops out.
  ptt.generation.fetch_add(1);
  const std::string label = shortcuts::current_ptt_key_label(app);
  bool was_visible = false;
  // The old visibility must be read before visible is set, or present_hud below would never be
  // chosen. The copy is made under the lock and emitted after it.
  const HudState copy = ptt.hud.with([&](HudState& h) {
    was_visible = h.visible;
    h.bar = "visit";
    h.visible = true;
    if (h.keyLabel.empty()) h.keyLabel = label;
    return dictation::clone_hud_state(h);
  });
  dictation::emit_hud_state(app, copy);
  if (was_visible)
    dictation::show_window(app, dictation::kHudWindow);
  else
    dictation::present_hud(app);
}

namespace {

const char* audio_notice_log_name(dictation::AudioNotice n) {
  switch (n) {
    case dictation::AudioNotice::Permission: return "Permission";
    case dictation::AudioNotice::OldMacos: return "OldMacos";
    case dictation::AudioNotice::Unsupported: return "Unsupported";
    case dictation::AudioNotice::Failed: return "Failed";
  }
  return "Failed";
}

// Failed is never returned here, as no readiness value leads to it.
std::optional<dictation::AudioNotice> notice_for(dictation::AudioSupport r) {
  switch (r) {
    case dictation::AudioSupport::Ready: return std::nullopt;
    case dictation::AudioSupport::Permission: return dictation::AudioNotice::Permission;
    case dictation::AudioSupport::OldMacos: return dictation::AudioNotice::OldMacos;
    case dictation::AudioSupport::Unsupported: return dictation::AudioNotice::Unsupported;
  }
  return std::nullopt;
}

}  // namespace

// Expects the run to be Starting under this id already; it sets no phase on success.
bool visit_start(core::Handle& app, uint64_t id, std::optional<uint64_t> carry) {
  VisitState& vs = visit_state(app);
  // The last visit's results go before the command is sent, so they cannot be mistaken for those
  // of the new visit.
  vs.noteText.set(std::nullopt);
  vs.webVisitId.set(std::nullopt);
  set_emr_visit_id(app, std::nullopt);

  const HudState bar = dictation::hud_state_snapshot(app);
  const VisitAudio audio = bar.visit.audio;
  dictation::AudioSupport support = dictation::AudioSupport::Ready;
  std::optional<dictation::AudioNotice> notice;
  bool system = false;
  // Only a virtual visit asks for the computer's audio. If that is not ready the visit still
  // starts: Permission, for example, gives a Permission notice, system false and a microphone-only
  // recording.
  if (audio == VisitAudio::Virtual) {
    support = call_audio_readiness(app);
    notice = notice_for(support);
    system = support == dictation::AudioSupport::Ready;
  }
  // Kept for visit_stop, which takes the examination type from here and not from the bar.
  vs.audioType.set(audio);

  dictation::set_hud_notice(app, "starting", "neutral", "Starting…", "Opening the microphone", {});
  sync_bar_run(app, [&](HudState& h) {
    h.visit.verifyCount = 0;
    h.visit.audioSupport = support;
    h.visit.audioNotice = notice;
  });

  Json command{{"type", "visitStart"},
               {"id", id},
               {"microphone", bar.visit.microphone ? Json(*bar.visit.microphone) : Json(nullptr)},
               {"audio", dictation::visit_audio_name(audio)},
               {"system", system},
               {"echoCancellation", true}};
  if (carry) command["carryFrom"] = *carry;

  // The watchdog takes any value here as an answer. An old one would end its watch at once, and
  // clearing after the send could wipe out a quick reply.
  vs.lastEventAt.set(std::nullopt);
  diag::diag_log(carry ? "visit: start with the dictation so far" : "visit: start");
  if (audio != VisitAudio::InPerson)
    diag::diag_log(std::string("visit: ") + (audio == VisitAudio::Virtual ? "virtual" : "phone") + " audio" +
                   (notice ? std::string(", microphone only (") + audio_notice_log_name(*notice) + ")" : ""));

  // The threads hold app by reference, so the handle must outlive them.
  if (app::send_engine_command(app, command)) {
    if (system) platform::spawn_detached("call-audio-start", [&app, id] { call_audio_thread(app, id); });
    platform::spawn_detached("visit-watchdog", [&app, id] { visit_watchdog(app, id); });
    return true;
  }
  const platform::MonoTime now = app.clock().now();
  vs.run.with([&](VisitRun& r) {
    // The id check keeps a failed start from resetting a newer visit.
    if (r.state != VisitPhase::Idle && r.current_id == id) {
      stop_clock(r, now);
      r.state = VisitPhase::Idle;
    }
  });
  visit_error_notice(app, "no-engine");
  return false;
}

void visit_stop(core::Handle& app, uint64_t id) {
  VisitState& vs = visit_state(app);
  platform::Desktop& d = app.desktop();
  NoteTarget target;
  // The note goes to the application in front, unless that is this one; then the bar's opener is
  // used. With own pid 700, front 500 gives 500, while front 700 and opener 420 give 420. With
  // neither, an empty target replaces the previous one.
  if (auto front = paste::frontmost_app_pid(d); front && *front != d.own_pid())
    target = {true, *front};
  else if (auto opener = app.state<dictation::PttState>().bar_opener.get())
    target = {true, *opener};
  vs.noteTarget.set(target);

  const HudState bar = dictation::hud_state_snapshot(app);
  const std::string template_value = bar.visit.template_value.value_or("SOAP Template");
  diag::diag_log("visit: stop");
  // Phone visits count as Virtual too.
  const char* examination = vs.audioType.get() == VisitAudio::InPerson ? "Physical" : "Virtual";
  const bool sent = app::send_engine_command(app, Json{{"type", "visitStop"},
                                                       {"id", id},
                                                       {"template", template_value},
                                                       {"consent", bar.visit.consented},
                                                       {"examination", examination}});
  stop_call_audio(app);
  // Consent holds for one visit: it went out with the stop command and is cleared for the next.
  sync_bar_run(app, [](HudState& h) { h.visit.consented = false; });
  if (!sent) {
    // Nothing will ever move this stop on: the page that recorded is gone.
    diag::diag_log("visit: stop not delivered");
    const platform::MonoTime now = app.clock().now();
    // Phase and id are checked and changed in one locked call, so the error is shown only if this
    // call ended the run.
    const bool ended = vs.run.with([&](VisitRun& r) {
      if (r.state != VisitPhase::Stopping || r.current_id != id) return false;
      stop_clock(r, now);
      r.state = VisitPhase::Idle;
      return true;
    });
    if (ended) visit_error_notice(app, "lost");
    return;
  }
  dictation::set_hud_notice(app, "saving", "neutral", "Saving the recording…", visit_template_name(bar).value_or(""),
                            {});
  platform::spawn_detached("visit-stop-watch", [&app, id] { visit_stop_watchdog(app, id); });
}

void visit_watchdog(core::Handle& app, uint64_t id) {
  VisitState& vs = visit_state(app);
  app.clock().sleep_for(kStartWatchdog);
  // One event is enough, whatever phase the run is in.
  if (vs.lastEventAt.get()) return;
  const platform::MonoTime now = app.clock().now();
  const bool gave_up = vs.run.with([&](VisitRun& r) {
    // If visit 3 was followed by visit 4 during the sleep, the watchdog of 3 finds id 4 and leaves
    // it alone.
    if (r.state != VisitPhase::Starting || r.current_id != id) return false;
    stop_clock(r, now);
    r.state = VisitPhase::Idle;
    return true;
  });
  if (!gave_up) return;
  diag::diag_log("visit: no answer to the start of visit " + std::to_string(id));
  // A page that starts late must not keep recording behind an idle bar.
  (void)app::send_engine_command(app, Json{{"type", "visitDiscard"}, {"id", id}});
  visit_error_notice(app, "no-engine");
}

// The deadline slides with each report. With a stop at 0 s and the last report at 12 s, the thread
// wakes at 30 s, sets from to 12 s, sleeps until 42 s and gives up there.
void visit_stop_watchdog(core::Handle& app, uint64_t id) {
  VisitState& vs = visit_state(app);
  enum class Seen { Gone, Progress, Silent };
  platform::MonoTime from = app.clock().now();
  for (;;) {
    const auto wait = from + kStopWatchdog - app.clock().now();
    if (wait.count() > 0) app.clock().sleep_for(wait);
    const platform::MonoTime now = app.clock().now();
    const Seen seen = vs.run.with([&](VisitRun& r) {
      if (r.state != VisitPhase::Stopping || r.current_id != id) return Seen::Gone;
      // The comparison is strict so that a report counts once; with an equal time accepted, the
      // same report would keep the loop going for good.
      if (r.stop_heard && *r.stop_heard > from) {
        from = *r.stop_heard;
        return Seen::Progress;
      }
      stop_clock(r, now);
      r.state = VisitPhase::Idle;
      return Seen::Silent;
    });
    if (seen == Seen::Gone) return;
    if (seen == Seen::Progress) continue;
    diag::diag_log("visit: no answer to the stop");
    stop_call_audio(app);
    visit_error_notice(app, "lost");
    return;
  }
}

void visit_setup_after_check(core::Handle& app, uint64_t generation) {
  app.clock().sleep_for(kSetupAfterCheck);
  // A changed generation means the bar has moved on since this wait began.
  if (app.state<dictation::PttState>().generation.load() != generation) return;
  // Without this check visit_setup would bring up the bar of a running visit.
  if (visit_under_way(app)) return;
  visit_setup(app);
}

void set_emr_visit_id(core::Handle& app, std::optional<std::string> visit_id) {
  app.state<emr::EmrState>().visit_id.set(std::move(visit_id));
}

uint64_t now_ms(core::Handle& app) {
  const int64_t ms = app.clock().unix_millis();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// With 4000 ms stored and a stretch from 10 s to 12.5 s, elapsedMs becomes 6500. A second call
// adds nothing, because running_mono is then empty.
void stop_clock(VisitRun& r, platform::MonoTime now) {
  if (r.running_mono) {
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - *r.running_mono).count();
    // A negative span would turn into a huge number in the unsigned cast.
    if (span > 0) r.elapsedMs += static_cast<uint64_t>(span);
  }
  r.runningSince.reset();
  r.running_mono.reset();
}

void start_clock(VisitRun& r, uint64_t wall_ms, platform::MonoTime now) {
  // Restarting a running stretch would lose the time since its start.
  if (r.runningSince) return;
  r.runningSince = wall_ms;
  r.running_mono = now;
}

// Also empty when the chosen value is not in the list of templates.
std::optional<std::string> visit_template_name(const HudState& bar) {
  if (!bar.visit.template_value) return std::nullopt;
  for (const auto& t : bar.visit.templates)
    if (t.value == *bar.visit.template_value) return t.name;
  return std::nullopt;
}

// NotePending is left out, so a note still to come does not lock the bar or hold up the next
// visit.
bool under_way(VisitPhase p) {
  return p == VisitPhase::Starting || p == VisitPhase::Recording || p == VisitPhase::Stopping;
}

BarRun bar_run(core::Handle& app) {
  VisitState* vs = app.try_state<VisitState>();
  if (!vs) return {};
  return vs->run.with([](const VisitRun& r) {
    BarRun b;
    b.locked = under_way(r.state);
    b.elapsedMs = r.elapsedMs;
    if (r.runningSince) b.runningSince = static_cast<int64_t>(*r.runningSince);
    // A paused flag left set outside Recording does not reach the bar.
    b.paused = r.state == VisitPhase::Recording && r.paused;
    return b;
  });
}

void apply_bar_run(HudState& h, const BarRun& b) {
  h.visit.locked = b.locked;
  h.visit.elapsedMs = b.elapsedMs;
  h.visit.runningSince = b.runningSince;
  h.visit.paused = b.paused;
}

// The run is read and its lock released before the bar's lock is taken. The change comes after the
// copied fields and so can override them; it runs under the bar's lock and must not take that lock
// itself.
void sync_bar_run(core::Handle& app, const std::function<void(HudState&)>& change) {
  const BarRun b = bar_run(app);
  const HudState copy = app.state<dictation::PttState>().hud.with([&](HudState& h) {
    apply_bar_run(h, b);
    if (change) change(h);
    return dictation::clone_hud_state(h);
  });
  dictation::emit_hud_state(app, copy);
}

void sync_visit_audio_support(core::Handle& app) {
  const dictation::AudioSupport r = call_audio_readiness(app);
  sync_bar_run(app, [&](HudState& h) { h.visit.audioSupport = r; });
}

bool visit_under_way(core::Handle& app) {
  VisitState* vs = app.try_state<VisitState>();
  return vs && vs->run.with([](const VisitRun& r) { return under_way(r.state); });
}

bool visit_state_flag(core::Handle& app) {
  VisitState* vs = app.try_state<VisitState>();
  return vs && vs->visitMode.get();
}

void set_visit_mode(core::Handle& app, bool on) {
  // The exchange tells a real switch from a repeat, so the key is registered again only when the
  // mode changed.
  if (visit_state(app).visitMode.exchange(on) != on) {
    diag::diag_log(std::string("visit mode ") + (on ? "on for this account" : "off"));
    // The key watch follows: visit mode wants the push-to-talk key.
    shortcuts::register_ptt_key(app);
  }
  // Sent on every call with on, even if the mode was on already.
  if (on) (void)app::send_engine_command(app, Json{{"type", "visitSetup"}});
}

}  // namespace mivo::visit
