// The place step of a run: screenshot, locate, plan, fill, verify and summary,
// on the review card.
#include "emr/send.h"
#include "emr/send_fill.h"

namespace mivo::emr {

std::expected<void, std::string> place_sections(core::Handle& app, const SendRun& run) {
  return locate_and_fill(app, run, review_card_steps(app, run));
}

}  // namespace mivo::emr
