#include "dictation/control.h"

#include "app/page_bridge.h"
#include "diag/diag.h"
#include "settings/apply.h"

namespace mivo::dictation {

using platform::Json;

platform::Json start_command(core::Handle& app, uint64_t id) {
  const settings::Settings s = settings::settings_snapshot(app);
  const auto& d = s.dictation;
  const bool radiology = d.kind == settings::DictationKind::Radiology;
  const std::string kind(settings::dictation_kind_name(d.kind));
  // The last template of the kind, while the account still has it.
  const auto& last = radiology ? d.lastTemplateId : d.lastClinicalTemplateId;
  Json template_id = nullptr;
  if (last)
    for (const auto& t : app.state<PttState>().session.get().templates)
      if (t.id == *last && t.kind == kind) template_id = t.id;
  return Json{{"type", "start"}, {"id", id}, {"templateId", template_id}, {"kind", kind}, {"language", d.language}};
}

void apply_ptt_event(core::Handle& app, PttEvent step, uint64_t id) {
  switch (step) {
    case PttEvent::None:
    case PttEvent::Busy:
    case PttEvent::Latched: return;
    case PttEvent::Start: {
      Json command = start_command(app, id);
      diag::diag_log("push-to-talk: start language=" + command["language"].get<std::string>());
      if (app::send_engine_command(app, command)) return;
      // No engine to dictate into: the key must not stay recording.
      app.state<PttState>().key.with([&](PttKeyState& k) {
        if (k.current_id == id && k.state != kKeyIdle) k.state = kKeyIdle;
      });
      sync_dictation_recording(app);
      return;
    }
    case PttEvent::Stop:
      diag::diag_log("push-to-talk: released");
      (void)app::send_engine_command(app, Json{{"type", "stop"}, {"id", id}, {"selection", nullptr}});
      return;
    case PttEvent::Cancel: (void)app::send_engine_command(app, Json{{"type", "cancel"}, {"id", id}}); return;
    case PttEvent::Pause:
      diag::diag_log("push-to-talk: paused");
      (void)app::send_engine_command(app, Json{{"type", "pause"}, {"id", id}});
      return;
    case PttEvent::Resume:
      diag::diag_log("push-to-talk: resumed");
      (void)app::send_engine_command(app, Json{{"type", "resume"}, {"id", id}});
      return;
  }
}

}  // namespace mivo::dictation
