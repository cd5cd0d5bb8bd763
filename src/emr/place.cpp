// The built-in place step: screenshot, locate, plan, fill, verify and summary
// come here. Until they do, a run stops at the working card and says so.
#include "diag/diag.h"
#include "emr/send.h"

namespace mivo::emr {

std::expected<void, std::string> place_sections(core::Handle&, const SendRun& run) {
  diag::diag_log("emr: placing " + std::to_string(run.sections.size()) + " sections is not built yet");
  return std::unexpected(std::string("Placing the note in the EMR is not available in this build. Nothing was pasted."));
}

}  // namespace mivo::emr
