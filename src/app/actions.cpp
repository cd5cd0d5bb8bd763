#include "app/actions.h"

#include "app/app_state.h"
#include "note/paste_note.h"
#include "platform/thread.h"

namespace mivo::app {

// Minimal first body until the helper windows land: focus an existing window.
void open_settings_window(Handle& app) {
  if (app.shell().has_window("settings")) app.shell().focus("settings");
}

void start_paste_action(Handle& app) {
  if (app_state(app).paste_busy.exchange(true)) return;  // one paste at a time
  platform::spawn_detached("paste", [&app] { note::paste_note(app); });
}

}  // namespace mivo::app
