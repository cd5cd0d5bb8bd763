#include "dictation/reports.h"

#include <chrono>

#include "diag/diag.h"
#include "dictation/control.h"
#include "dictation/hud_notice.h"
#include "dictation/ptt_state.h"

namespace mivo::dictation {

void log_release_timing(core::Handle& app, const std::string& label, uint64_t transcript_ms) {
  const auto released = app.state<PttState>().release_time.get();
  uint64_t since = 0;
  if (released && app.clock().now() > *released)
    since = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().now() - *released).count());
  diag::diag_log("timing " + label + ": transcript " + std::to_string(transcript_ms) + " ms, " +
                 std::to_string(since) + " ms since release");
}

void on_dictation_report(core::Handle& app, bool has_id, uint64_t id, const platform::Json& payload) {
  // Every result closes its dictation, whatever it holds.
  if (has_id) (void)end_dictation(app, id);
  const auto kind = payload.find("kind");
  const std::string k = kind != payload.end() && kind->is_string() ? kind->get<std::string>() : "";
  if (k != "report" && k != "macro" && k != "edit" && k != "template" && k != "needs-template")
    return dictation_error_notice(app, "nothing-heard");
  // Delivery of what the result holds is not built yet: the bar goes back to idle.
  hud_idle(app);
}

}  // namespace mivo::dictation
