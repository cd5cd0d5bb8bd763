#include "emr/send.h"

#include <algorithm>

#include "app/status.h"
#include "dictation/ptt_state.h"
#include "settings/apply.h"

namespace mivo::emr {

// First body: the run itself comes with the Send to EMR work.
void send_to_emr(core::Handle& app, std::optional<platform::Pid>) {
  if (!settings::settings_snapshot(app).emr.enabled) {
    app::show_status(app, "Turn on Send to EMR (beta) in Settings", true);
    return;
  }
}

void store_emr_approval(core::Handle& app, std::optional<settings::EmrApproval> approval) {
  const auto account = app.state<dictation::PttState>().session.get().account;
  auto next = settings::settings_snapshot(app);
  auto& list = next.emr.approved;
  if (account)
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& a) { return a.account == *account; }),
               list.end());
  if (approval) list.push_back(*approval);
  (void)settings::apply_settings(app, std::move(next));
}

// First body: the card comes with the Send to EMR work.
void show_choose_window_card(core::Handle&) {}

}  // namespace mivo::emr
