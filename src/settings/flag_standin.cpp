// First body until applying settings is built (which serialises it with
// apply_settings): change a copy, write the file, store the copy.
#include "app/app_state.h"
#include "settings/apply.h"
#include "settings/settings_file.h"

namespace mivo::settings {

std::expected<void, std::string> store_settings_flag(app::Handle& app, const std::function<void(Settings&)>& change) {
  auto& state = app::app_state(app);
  Settings next = state.settings.get();
  change(next);
  auto written = write_settings_file(next, state.settings_path);
  state.settings.set(std::move(next));
  return written;
}

}  // namespace mivo::settings
