#include "app/tray.h"

#include "app/app_state.h"

namespace mivo::app {

namespace {

// First body: the three check items and Quit; the whole menu comes with the
// status-bar menu proper.
platform::TrayModel first_model(const settings::Settings& s) {
  using Kind = platform::MenuItem::Kind;
  platform::TrayModel m;
  m.id = kTrayId;
  m.tooltip = "MIVO Desktop";
  bool production = s.environment == settings::Environment::Production;
  m.menu = {{Kind::Check, "env-production", "Production", true, production, {}},
            {Kind::Check, "env-staging", "Staging", true, !production, {}},
            {Kind::Check, "section-mode", "Section mode", true, s.sectionMode, {}},
            {Kind::Separator, "", "", true, false, {}},
            {Kind::Normal, "quit", "Quit MIVO Desktop", true, false, {}}};
  return m;
}

void set_check(std::vector<platform::MenuItem>& menu, const std::string& id, bool on) {
  for (auto& item : menu) {
    if (item.id == id) item.checked = on;
    set_check(item.children, id, on);
  }
}

}  // namespace

std::expected<void, std::string> create_tray(Handle& app) {
  AppState& st = app_state(app);
  platform::TrayModel model = first_model(st.settings.get());
  if (auto r = app.shell().set_tray(model); !r) return std::unexpected(r.error());
  st.tray.set(TrayHandles{std::move(model)});
  return {};
}

void rebuild_tray_menu(Handle& app) {
  AppState& st = app_state(app);
  if (!st.tray.get()) return;
  platform::TrayModel model = first_model(st.settings.get());
  st.tray.set(TrayHandles{model});
  (void)app.shell().set_tray(model);
}

void update_menu_checks(Handle& app, settings::Environment environment, bool section_mode) {
  auto model = app_state(app).tray.with([&](std::optional<TrayHandles>& t) -> std::optional<platform::TrayModel> {
    if (!t) return std::nullopt;
    set_check(t->model.menu, "section-mode", section_mode);
    set_check(t->model.menu, "env-staging", environment == settings::Environment::Staging);
    set_check(t->model.menu, "env-production", environment == settings::Environment::Production);
    return t->model;
  });
  if (model) (void)app.shell().set_tray(*model);
}

}  // namespace mivo::app
