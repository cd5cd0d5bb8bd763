#pragma once
// What the dictation bar shows and when it is on screen: notices (each bumps the
// notice generation, changes the bar under its lock, emits a copy, then reveals
// the bar), the auto-hide timer, the idle "Ready" bar, hiding, the template
// picker with its keyboard, the dictation phase notices and the page's size
// requests. No lock is held across a window call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "dictation/hud_state.h"
#include "platform/desktop.h"
#include "settings/settings.h"

namespace mivo::dictation {

// ---- revealing and hiding
// Remembers the other application in front, places the bar with the stored
// height and shows it.
void present_hud(core::Handle& app);
// After a notice: shows the window where it is when it was already visible,
// else present_hud.
void reveal_hud(core::Handle& app, bool was_visible);
void hide_hud(core::Handle& app);
// The idle bar stays up: dictation on for the account, no visit bar, not hidden
// by the user, main window not in front.
bool hud_should_show(core::Handle& app);
// Back to the idle form: "Ready" when it should show, else hidden. While a
// dictation runs the bar is left as it is (the microphone is live).
void hud_idle(core::Handle& app);
void show_hud_ready(core::Handle& app);
// The remembered template of the kind, looked up among the session's templates
// of that kind first, then among the others.
std::optional<TemplateRef> remembered_template(core::Handle& app, const settings::DictationSettings& d,
                                               const std::string& kind);

// ---- keyboard
void focus_hud(core::Handle& app, const std::string& window, bool focusable);
struct FocusReturn {
  bool had_target = false;
  std::optional<platform::Pid> pid;
};
FocusReturn return_focus_to_target(core::Handle& app, bool restore);
// Activates the bar opener again when this process is in front.
void give_focus_back(core::Handle& app);
void emit_ptt_picker(core::Handle& app, bool open);
void show_template_picker(core::Handle& app);
void close_template_picker(core::Handle& app, bool restore);

// ---- notices
// One bar change in the common order; a notice also bumps the generation, sets
// visible and the key label, and reveals the bar after the emit.
void change_hud(core::Handle& app, bool notice, const std::function<void(HudState&)>& change);
struct BarNotice {
  std::string phase, tone, title, detail;
  std::vector<std::string> actions;
};
// A dictation bar notice. With for_dictation, a notice about a dictation that a
// newer one has replaced on the bar is not shown (answers false).
bool show_bar_message(core::Handle& app, const BarNotice& notice, std::optional<uint64_t> for_dictation = {});
// The visit bar's notice.
void set_hud_notice(core::Handle& app, const std::string& phase, const std::string& tone, const std::string& title,
                    std::string detail, const std::vector<std::string>& actions);
// Idles the bar after seconds unless a newer notice came; while a dictation runs
// the timer waits another round instead.
void schedule_notice_hide(core::Handle& app, unsigned seconds);

// ---- dictation phases
struct ListeningReport {
  std::optional<std::string> title;
  bool radiology = true;
  bool mic_missing = false;
  std::optional<std::string> mic_name;
  bool hold = true, latched = false;
  std::string key_label;
  std::optional<std::string> language_label;
};
std::string hold_hint_text(bool hold, bool latched, const std::string& key_label);
std::string join_with_language(const std::string& text, const std::optional<std::string>& label);
void show_listening_notice(core::Handle& app, const ListeningReport& report);
void show_writing_notice(core::Handle& app, const std::optional<TemplateRef>& tpl, bool by_voice);
void show_rewriting_notice(core::Handle& app);
void set_bar_style(core::Handle& app, const std::string& style);
void set_bar_microphones(core::Handle& app, std::vector<Microphone> microphones, std::optional<std::string> chosen,
                         std::optional<std::string> default_label);
void emit_bar_number(core::Handle& app, const std::string& event, double number);
// The engine's result for id comes after its dictation ended (or was discarded).
bool result_after_end(core::Handle& app, bool has_id, uint64_t id);

// ---- the page's size
struct BarSizes {
  double height = 76;
  std::optional<double> collapsed, width;
};
BarSizes parse_bar_sizes(const std::optional<std::string>& value);
void resize_hud(core::Handle& app, const BarSizes& sizes);

// ---- visits (the visit flow answers here once it exists)
bool visit_bar_active(core::Handle& app);
bool visit_bar_command(core::Handle& app, const std::string& action, const std::optional<std::string>& value);
bool dictation_running(core::Handle& app);

}  // namespace mivo::dictation
