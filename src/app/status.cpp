#include "app/status.h"

#include "app/app_state.h"
#include "diag/diag.h"

namespace mivo::app {

// First body: logs, stores and sends the text; the tray title, tooltip and the
// timed clear come with the status notice proper.
void show_status(Handle& app, const std::string& text, bool) {
  if (!text.empty()) diag::diag_log("status: " + text);
  AppState& st = app_state(app);
  st.status_generation.fetch_add(1);
  st.status_text.set(text);
  (void)app.shell().emit_all("mivo-status", platform::Json(text));
}

}  // namespace mivo::app
