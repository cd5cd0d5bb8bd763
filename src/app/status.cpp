#include "app/status.h"

#include "app/app_state.h"
#include "diag/diag.h"

namespace mivo::app {

// First body: logs, stores and sends the text; the tray title, tooltip and the
// timed clear come with the status notice proper.
void show_status(Handle& app, std::string_view text, bool) {
  if (!text.empty()) diag::diag_log("status: " + std::string(text));
  AppState& st = app_state(app);
  st.status_generation.fetch_add(1);
  st.status_text.set(std::string(text));
  (void)app.shell().emit_all("mivo-status", platform::Json(std::string(text)));
}

}  // namespace mivo::app
