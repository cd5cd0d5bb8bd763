/*
 * Carries changes of the bar state through to the window, the page and the keyboard focus. Most
 * changes go through change_bar, which edits and copies the state under one lock, sends the copy
 * and, for a notice, reveals the window. Each notice raises a generation counter, by which a
 * delayed hide recognises that it has been overtaken. When nothing needs saying, hud_idle chooses
 * between the ready bar and no bar, but leaves a running dictation alone. The picker's focus
 * target and the bar's opener are kept apart, because they are given back at different moments.
 */
#include "dictation/hud_notice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>

#include "app/page_bridge.h"
#include "dictation/hud.h"
#include "dictation/ptt_state.h"
#include "paste/front_window.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "shortcuts/ptt_key.h"

namespace mivo::dictation {

using platform::Json;

namespace {

// Absent and empty both count as blank, since all_of holds for an empty range. The unsigned char
// matters: isspace is undefined for negative values, which bytes of UTF-8 text can be.
bool blank(const std::optional<std::string>& s) {
  return !s || std::all_of(s->begin(), s->end(), [](unsigned char c) { return std::isspace(c); });
}

// One change of the bar in the common order: the generation first (for a
// notice), one hold of the lock for the change and the copy, then the event
// and, for a notice, the reveal. The key label is read before the bar lock.
template <class F>
void change_bar(core::Handle& app, bool notice, F&& change) {
  PttState& ptt = app.state<PttState>();
  const std::string label = notice ? shortcuts::current_ptt_key_label(app) : std::string();
  if (notice) ptt.generation.fetch_add(1);
  // Read before the change, which sets visible for a notice; afterwards a first appearance could
  // not be told from an update.
  const bool was_visible = ptt.hud.with([](const HudState& h) { return h.visible; });
  HudState copy = ptt.hud.with([&](HudState& h) {
    change(h);
    if (notice) {
      h.visible = true;
      // Fills in a missing label only; show_hud_ready is where an existing one is replaced.
      if (h.keyLabel.empty()) h.keyLabel = label;
    }
    return clone_hud_state(h);
  });
  emit_hud_state(app, copy);
  if (notice) reveal_hud(app, was_visible);
}

void emit_snapshot(core::Handle& app) { emit_hud_state(app, hud_state_snapshot(app)); }

}  // namespace

void change_hud(core::Handle& app, bool notice, const std::function<void(HudState&)>& change) {
  change_bar(app, notice, change);
}

// True also while the report is being written, not just while the microphone records.
bool dictation_running(core::Handle& app) {
  return app.state<PttState>().key.with([](const PttKeyState& k) { return k.state != kKeyIdle; });
}

// Visits come with the visit flow; until then the dictation bar is the only bar.
bool visit_bar_active(core::Handle&) { return false; }
bool visit_bar_command(core::Handle&, const std::string&, const std::optional<std::string>&) { return false; }

void present_hud(core::Handle& app) {
  PttState& ptt = app.state<PttState>();
  platform::Desktop& d = app.desktop();
  // Our own application is not recorded as opener; an earlier opener stays in that case.
  if (auto front = d.frontmost_app_pid(); front && *front != d.own_pid()) {
    ptt.bar_opener.set(*front);
    // The start count dates the opener. Recorded at 4, it is no longer used by give_focus_back
    // once a dictation has raised the count to 5.
    ptt.bar_opener_start.store(ptt.starts.load());
    (void)paste::capture_front_window(d);
  }
  show_hud(app, kHudWindow, ptt.bar_height.get());
  show_window(app, kHudWindow);
}

// A bar already on screen is shown again without being placed anew, so it does not jump to the
// pointer's screen and its opener stays the same.
void reveal_hud(core::Handle& app, bool was_visible) {
  if (was_visible)
    show_window(app, kHudWindow);
  else
    present_hud(app);
}

// Stops a microphone preview as well, since its display disappears with the bar. The change is no
// notice, so the generation stays and the window is not revealed on the way to being hidden.
void hide_hud(core::Handle& app) {
  PttState& ptt = app.state<PttState>();
  ptt.bar_dragged.store(false);
  (void)app::send_engine_command(app, Json{{"type", "micPreview"}, {"on", false}});
  change_bar(app, false, [](HudState& h) {
    h.visible = false;
    h.actions.clear();
  });
  (void)app.shell().hide(kHudWindow);
}

bool hud_should_show(core::Handle& app) {
  PttState& ptt = app.state<PttState>();
  const bool enabled = ptt.session.with([](const PttSession& s) { return s.enabled; });
  // All four must hold: dictation enabled, no visit bar, not hidden by the user, and the main
  // window not focused.
  return enabled && !visit_bar_active(app) && !ptt.hidden_by_user.load() && !ptt.main_window_focused.load();
}

void hud_idle(core::Handle& app) {
  // A running dictation keeps its bar: hiding it would leave a live microphone
  // with nothing on screen.
  if (dictation_running(app)) return;
  if (hud_should_show(app))
    show_hud_ready(app);
  else
    hide_hud(app);
}

std::optional<TemplateRef> remembered_template(core::Handle& app, const settings::DictationSettings& d,
                                               const std::string& kind) {
  const auto& id = kind == "clinical" ? d.lastClinicalTemplateId : d.lastTemplateId;
  if (!id) return std::nullopt;
  const auto templates = app.state<PttState>().session.with([](const PttSession& s) { return s.templates; });
  // The first pass wants the same kind, the second accepts another. If the id appears first as
  // another kind and later as "clinical", a clinical request gets the later entry; were that
  // missing, the first would do.
  for (bool same_kind : {true, false})
    for (const auto& t : templates)
      if (t.id == *id && (t.kind == kind) == same_kind) return t;
  return std::nullopt;
}

// Resets whatever the last phase left behind, including the clock, the pause and latch flags, the
// actions and the diff. It counts as a notice, so a hide scheduled earlier no longer applies.
void show_hud_ready(core::Handle& app) {
  (void)app::send_engine_command(app, Json{{"type", "micPreview"}, {"on", false}});
  const settings::Settings s = settings::settings_snapshot(app);
  const bool toggle = s.dictation.mode == settings::DictationMode::Toggle;
  const std::string kind(settings::dictation_kind_name(s.dictation.kind));
  const std::string label = shortcuts::current_ptt_key_label(app);
  const auto tpl = remembered_template(app, s.dictation, kind);
  change_bar(app, true, [&](HudState& h) {
    h.bar = "dictation";
    h.phase = "ready";
    h.tone = "neutral";
    h.title = "Ready";
    h.detail = toggle ? "Press " + label + " to start" : "Hold " + label + " to talk, or tap to start";
    h.startedAt.reset();
    h.elapsedMs = 0;
    h.paused = false;
    h.latched = false;
    h.actions.clear();
    h.hold = !toggle;
    h.diff.clear();
    h.keyLabel = label;
    // Without a remembered template the one already on the bar stays.
    if (tpl) {
      h.template_ref = tpl;
      h.byVoice = false;
    }
  });
}

void focus_hud(core::Handle& app, const std::string& window, bool focusable) {
  (void)app.shell().set_focusable(window, focusable);
  // The window is built unfocusable, so focus can be asked for only after that has been lifted.
  if (focusable) (void)app.shell().focus(window);
}

FocusReturn return_focus_to_target(core::Handle& app, bool restore) {
  PttState& ptt = app.state<PttState>();
  // Taken and cleared in one step, so a second call reports no target and cannot activate the
  // application twice.
  const auto target = ptt.focus_target.exchange(std::nullopt);
  ptt.picker_open.store(false);
  focus_hud(app, kHudWindow, false);
  platform::Desktop& d = app.desktop();
  // Activates the target only while our own application is in front; a user who has already moved
  // elsewhere is not pulled back.
  if (restore && target && d.frontmost_app_pid() == d.own_pid()) {
    (void)d.activate_app(*target);
    // Gives the switch time to happen before the caller goes on. The calling thread is blocked for
    // these 120 milliseconds.
    app.clock().sleep_for(std::chrono::milliseconds(120));
  }
  // The target is reported even when it was not activated, so a caller such as set_template can do
  // that later.
  return {target.has_value(), target};
}

void give_focus_back(core::Handle& app) {
  PttState& ptt = app.state<PttState>();
  // An opener recorded before the current dictation began is stale: the
  // application that dictation started for takes its place.
  std::optional<platform::Pid> pid;
  if (ptt.bar_opener_start.load() == ptt.starts.load()) pid = ptt.bar_opener.get();
  if (!pid)
    if (auto t = ptt.target.get()) pid = t->pid;
  if (!pid) return;
  platform::Desktop& d = app.desktop();
  if (d.frontmost_app_pid() == d.own_pid()) (void)d.activate_app(*pid);
}

void emit_ptt_picker(core::Handle& app, bool open) { (void)app.shell().emit_to(kHudWindow, "ptt-picker", Json(open)); }

void show_template_picker(core::Handle& app) {
  PttState& ptt = app.state<PttState>();
  platform::Desktop& d = app.desktop();
  // Read before the bar is revealed and focused, because afterwards the front application may be
  // our own.
  const auto front = d.frontmost_app_pid();
  const bool was_visible = ptt.hud.with([](const HudState& h) { return h.visible; });
  // During a dictation the bar's text stays as it is and only the picker is opened over it.
  if (!dictation_running(app)) {
    const settings::Settings s = settings::settings_snapshot(app);
    const auto tpl = remembered_template(app, s.dictation, std::string(settings::dictation_kind_name(s.dictation.kind)));
    const std::string label = shortcuts::current_ptt_key_label(app);
    // This path does not use change_bar, so it raises the generation itself; otherwise an earlier
    // notice's timer could idle the bar under the open picker.
    ptt.generation.fetch_add(1);
    HudState copy = ptt.hud.with([&](HudState& h) {
      // A review keeps its content and actions on the bar while a template is chosen.
      if (h.phase != "review") {
        h.phase = "pick";
        h.tone = "neutral";
        h.title = "Choose a template";
        h.detail = "Then hold " + label + " and dictate";
        h.startedAt.reset();
        h.actions.clear();
        // Unlike the ready bar, this clears the template when none is remembered.
        h.template_ref = tpl;
        h.byVoice = false;
      }
      h.visible = true;
      if (h.keyLabel.empty()) h.keyLabel = label;
      return clone_hud_state(h);
    });
    emit_hud_state(app, copy);
  }
  reveal_hud(app, was_visible);
  ptt.focus_target.set(front && *front != d.own_pid() ? front : std::nullopt);
  ptt.picker_open.store(true);
  focus_hud(app, kHudWindow, true);
  emit_ptt_picker(app, true);
}

void close_template_picker(core::Handle& app, bool restore) {
  (void)return_focus_to_target(app, restore);
  emit_ptt_picker(app, false);
  // Only the picker's own phase is idled; a notice, a review or a running dictation stays on the
  // bar.
  if (app.state<PttState>().hud.with([](const HudState& h) { return h.phase == "pick"; })) hud_idle(app);
}

// Returns false when the message was withheld. With an id given, it is shown only if that
// dictation was not discarded and no other one is under way; without an id there is no check.
bool show_bar_message(core::Handle& app, const BarNotice& n, std::optional<uint64_t> for_dictation) {
  if (for_dictation) {
    PttState& ptt = app.state<PttState>();
    if (ptt.discarded_id.get() == *for_dictation) return false;
    // A newer dictation is live: its phase stays on the bar.
    if (ptt.key.with([&](const PttKeyState& k) { return k.state != kKeyIdle && k.current_id != *for_dictation; }))
      return false;
  }
  change_bar(app, true, [&](HudState& h) {
    h.phase = n.phase;
    h.tone = n.tone;
    h.title = n.title;
    h.detail = n.detail;
    h.startedAt.reset();
    h.actions = n.actions;
  });
  return true;
}

void set_hud_notice(core::Handle& app, const std::string& phase, const std::string& tone, const std::string& title,
                    std::string detail, const std::vector<std::string>& actions) {
  // The visit record holds no visit yet: its status reads idle.
  change_bar(app, true, [&](HudState& h) {
    h.phase = phase;
    h.tone = tone;
    h.title = title;
    h.detail = std::move(detail);
    h.startedAt.reset();
    h.actions = actions;
    h.visit.locked = false;
    h.visit.elapsedMs = 0;
    h.visit.runningSince.reset();
    h.visit.paused = false;
    // Marks the bar as a visit's; show_hud_ready sets it back to "dictation".
    h.bar = "visit";
  });
}

void schedule_notice_hide(core::Handle& app, unsigned seconds) {
  // Taken before the thread starts, so it belongs to the notice just shown. If it is 8 here and
  // another notice makes it 9, the thread wakes, sees the difference and ends. The app is captured
  // by reference and must outlive the detached thread.
  const uint64_t generation = app.state<PttState>().generation.load();
  platform::spawn_detached("notice-hide", [&app, generation, seconds] {
    for (;;) {
      app.clock().sleep_for(std::chrono::seconds(seconds));
      if (app.state<PttState>().generation.load() != generation) return;
      if (!dictation_running(app)) return hud_idle(app);
      // A dictation is under way: this notice idles the bar once it is over.
    }
  });
}

std::string hold_hint_text(bool hold, bool latched, const std::string& key) {
  // Only an unlatched hold ends on release. A latched one reads like toggle mode, where pressing
  // the key pastes.
  if (hold && !latched) return "Release " + key + " to paste";
  return key + " paste · " + key + " + Space pause";
}

std::string join_with_language(const std::string& text, const std::optional<std::string>& label) {
  return label ? text + " · " + *label : text;
}

void show_listening_notice(core::Handle& app, const ListeningReport& r) {
  const int64_t now = app.clock().unix_millis();
  change_bar(app, true, [&](HudState& h) {
    h.phase = "listening";
    h.tone = "neutral";
    // A given title wins over the radiology wording, which wins over the plain one.
    h.title = r.title ? *r.title : r.radiology ? "Dictating report" : "Listening";
    // A missing microphone replaces the key hint. With "Desk" chosen and "Built-in" as default,
    // the detail reads "Using default mic. Desk not found, recording with Built-in".
    if (r.mic_missing) {
      const std::string chosen = blank(r.mic_name) ? "Chosen microphone" : *r.mic_name;
      h.detail = blank(h.micDefault) ? "Using default mic. " + chosen + " not found"
                                     : "Using default mic. " + chosen + " not found, recording with " + *h.micDefault;
    } else {
      h.detail = join_with_language(hold_hint_text(r.hold, r.latched, r.key_label), r.language_label);
    }
    h.startedAt = now;
    h.elapsedMs = 0;
    h.paused = false;
    h.actions.clear();
  });
}

void show_writing_notice(core::Handle& app, const std::optional<TemplateRef>& tpl, bool by_voice) {
  change_bar(app, true, [&](HudState& h) {
    if (tpl) {
      h.template_ref = tpl;
      h.byVoice = by_voice;
    }
    h.phase = "writing";
    h.tone = "neutral";
    h.title = "Writing the report…";
    // Evaluated after the assignment above, so it names the new template, or the earlier one if
    // none came with the call.
    h.detail = h.template_ref ? h.template_ref->name : "";
    h.startedAt.reset();
    h.paused = false;
    h.actions.clear();
  });
}

void show_rewriting_notice(core::Handle& app) {
  change_bar(app, true, [](HudState& h) {
    h.phase = "writing";
    h.tone = "neutral";
    h.title = "Rewriting the selection…";
    h.detail = "Nothing changes until you press Replace";
    h.startedAt.reset();
    h.paused = false;
    h.actions.clear();
  });
}

void set_bar_style(core::Handle& app, const std::string& style) {
  // Not a notice: a hidden bar stays hidden, and a timer already running for a notice keeps its
  // effect.
  change_bar(app, false, [&](HudState& h) { h.style = style; });
}

void set_bar_microphones(core::Handle& app, std::vector<Microphone> microphones, std::optional<std::string> chosen,
                         std::optional<std::string> default_label) {
  change_bar(app, false, [&](HudState& h) {
    h.microphones = std::move(microphones);
    // The choice goes to the dictation bar and the visit bar alike, so the two cannot disagree.
    h.microphone = chosen;
    h.visit.microphone = chosen;
    h.micDefault = std::move(default_label);
  });
}

void emit_bar_number(core::Handle& app, const std::string& event, double number) {
  (void)app.shell().emit_to(kHudWindow, event, Json(number));
}

// Tells whether a result came too late to be used. A result without an id is never late. With
// dictation 5 still finishing, id 5 is on time; once it is discarded, the key is idle or 6 has
// begun, it is late.
bool result_after_end(core::Handle& app, bool has_id, uint64_t id) {
  if (!has_id) return false;
  PttState& ptt = app.state<PttState>();
  if (ptt.discarded_id.get() == id) return true;
  return ptt.key.with([&](const PttKeyState& k) { return k.state == kKeyIdle || k.current_id != id; });
}

BarSizes parse_bar_sizes(const std::optional<std::string>& value) {
  BarSizes sizes;
  if (!value) return sizes;
  std::vector<std::optional<double>> parts;
  std::string_view rest = *value;
  // Reads at most three parts and ignores the rest. A part that is no number keeps its place as
  // absent: "120,,600" gives height 120, no collapsed height and width 600.
  while (parts.size() < 3) {
    const size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // A JSON number reads the same in every locale.
    const Json n = Json::parse(part, nullptr, false);
    parts.push_back(n.is_number() && std::isfinite(n.get<double>()) ? std::optional(n.get<double>()) : std::nullopt);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Without a readable height the default in BarSizes stays.
  if (parts.size() > 0 && parts[0]) sizes.height = *parts[0];
  if (parts.size() > 1) sizes.collapsed = parts[1];
  if (parts.size() > 2) sizes.width = parts[2];
  return sizes;
}

void resize_hud(core::Handle& app, const BarSizes& sizes) {
  PttState& ptt = app.state<PttState>();
  // The page's sizes are bounded here: a height of 20 becomes 56, and a collapsed height of 40 is
  // raised to 56, then capped at the bar's height.
  const double height = std::clamp(sizes.height, 56.0, 480.0);
  ptt.bar_height.set(height);
  // Without a new pill height the stored one still may not exceed the bar.
  ptt.collapsed_height.with([&](double& c) { c = std::min(height, sizes.collapsed ? std::max(*sizes.collapsed, 56.0) : c); });
  if (sizes.width) ptt.bar_width.set(std::clamp(*sizes.width, 48.0, 1200.0));
  const double scale = app.shell().scale_factor(kHudWindow).value_or(1.0);
  // Fits the window around the existing anchor without choosing a screen again; before show_hud
  // has set an anchor the sizes are only stored.
  place_hud_menu(app, kHudWindow, height, scale);
}

}  // namespace mivo::dictation
