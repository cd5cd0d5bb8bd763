#pragma once
// Report and macro delivery: each runs on a worker of its own, brings the
// target application back to the front when this application took it, pastes
// through paste_into_app under the process-wide delivery turn, remembers where
// the text went for the bar's replace and undo, and tells the outcome on the
// bar and in the status notice.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/handle.h"
#include "dictation/followup_records.h"
#include "dictation/hud_state.h"
#include "dictation/ptt_state.h"
#include "paste/delivery_lock.h"

namespace mivo::dictation {

// What a delivery works on, copied when its result arrived: the target and the
// last insertion then still belong to that dictation, whatever starts later.
struct DeliveryContext {
  std::optional<PttTarget> target;
  std::optional<platform::MonoTime> release_time;
  std::shared_ptr<paste::DeliveryTicket> ticket = std::make_shared<paste::DeliveryTicket>();
};

struct ReportJob {
  std::string report;
  bool updated = false;
  std::optional<std::string> guard_text;
  uint64_t verify_count = 0;
  std::optional<std::string> original;  // word for word, with the clean-up sentence
  std::string cleanup;
  std::optional<paste::PasteInsertion> last_insertion;
  DeliveryContext context;
};

struct MacroJob {
  std::string name;
  std::string text;
  DeliveryContext context;
};

void deliver_report(core::Handle& app, ReportJob job);
void deliver_macro(core::Handle& app, MacroJob job);

RememberedPaste paste_and_remember(core::Handle& app, const std::string& text, platform::Pid target,
                                   uint64_t restore_delay_ms);
// Upper-cases the first character (full Unicode upper case), keeps the rest.
std::string capitalize_first(const std::string& word);
// Activates pid and waits 180 ms when this application is in front.
void bring_back(core::Handle& app, std::optional<platform::Pid> pid);

// "report" for the radiology kind, "note" otherwise.
std::string report_noun(core::Handle& app);
// The target's name, or "the app".
std::string target_name(const std::optional<PttTarget>& target);
// The paste chord as this desktop writes it ("⌘V", "Ctrl+V").
std::string paste_key_text(core::Handle& app);

// A notice of these workers in the bar's order: generation, change under the
// lock (startedAt cleared, visible, key label), emit, then reveal.
void show_followup_notice(core::Handle& app, const std::function<void(HudState&)>& change);

}  // namespace mivo::dictation
