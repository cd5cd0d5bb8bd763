#include "settings/apply.h"

#include "app/app_state.h"

namespace mivo::settings {

Settings settings_snapshot(app::Handle& app) { return app::app_state(app).settings.get(); }

void emit_settings(app::Handle& app) { (void)app.shell().emit_all("mivo-settings", nullptr); }

}  // namespace mivo::settings
