/*
 * Takes the running copy from a bare shell to a working app: log, settings, managed records,
 * background threads, tray and hotkeys, then the actions it was launched with. setup_app runs from
 * top to bottom and the order matters, since the records are built from the loaded settings and
 * later steps reach them through the handle. The start instant is fixed beforehand and feeds the
 * elapsed times in the startup log lines. Failures are returned as text, end the process through
 * fatal, or are just logged when the app can run without the step.
 */
#include "app/setup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/actions.h"
#include "core/app_state.h"
#include "app/deep_link.h"
#include "app/status.h"
#include "app/tray.h"
#include "app/windows.h"
#include "assist/assist_state.h"
#include "config/context.h"
#include "diag/diag.h"
#include "dictation/ptt_state.h"
#include "dictation/settings_follow.h"
#include "emr/emr_state.h"
#include "hotkey/hotkeys.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "settings/apply.h"
#include "settings/settings_file.h"
#include "update/update_state.h"
#include "update/updater.h"
#include "visit/visit_state.h"

namespace mivo::app {

namespace {

// A separate flag, so that a clock reading of 0 is not mistaken for "not fixed".
std::atomic<bool> g_start_fixed{false};
std::atomic<int64_t> g_start_ns{0};

// The log line comes first because abort ends the process without unwinding or returning an error
// to the caller.
[[noreturn]] void fatal(const std::string& what) {
  diag::diag_log("fatal: " + what);
  std::abort();
}

std::string since() { return "(+" + std::to_string(ms_since_start()) + " ms)"; }

}  // namespace

void fix_start_instant() {
  if (g_start_fixed.load()) return;
  // The instant is stored before the flag, so a thread that sees the flag set also reads the right
  // instant.
  g_start_ns.store(platform::clock().now().count());
  g_start_fixed.store(true);
}

std::optional<platform::MonoTime> start_instant() {
  if (!g_start_fixed.load()) return std::nullopt;
  return platform::MonoTime(g_start_ns.load());
}

int64_t ms_since_start() {
  auto start = start_instant();
  if (!start) return 0;
  auto elapsed = platform::clock().now() - *start;
  // The cast drops the fraction: 1,999,999 ns counts as 1 ms.
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::expected<void, std::string> setup_app(core::Handle& app, const StartInfo& start) {
  platform::Shell& shell = app.shell();

  // The log first, so every later step is on record.
  std::filesystem::path log_folder = shell.log_folder(config::kIdentifier);
  // Without a log folder set-up goes on with no log file installed. The error_code overload keeps
  // a failed folder creation from throwing.
  if (!log_folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(log_folder, ec);
    diag::install_log_file(log_folder / diag::kLogFileName);
  }
  diag::diag_log(std::string("startup: MIVO Desktop ") + config::kVersion + " on " + shell.os_name() + " (" +
                 shell.arch_name() + ")");
  diag::diag_log("startup: setup begins " + since());

  std::filesystem::path config_folder = shell.settings_folder(config::kIdentifier);
  if (config_folder.empty()) return std::unexpected(std::string("no configuration folder for the settings"));
  std::filesystem::path settings_path = config_folder / "settings.json";
  settings::SettingsLoad load = settings::read_settings_file(settings_path);
  for (const auto& note : load.notes) diag::diag_log(note);
  settings::Settings loaded = load.settings;
  settings::normalize_settings(loaded);

  // Only an existing file with version 0 is migrated; a first start without a file keeps the
  // defaults as loaded. The write's result is ignored, so after a failed write the file still says
  // 0 and the next start migrates it again.
  if (load.file_exists && loaded.version == 0) {
    loaded.version = 1;
    loaded.environment = settings::Environment::Production;
    diag::diag_log("settings migrated to v1");
    (void)settings::write_settings_file(loaded, settings_path);
  }

  // The records get the normalized and migrated settings, so these lines must stay below both
  // steps.
  app.manage(std::make_unique<core::AppState>(settings_path, loaded));
  app.manage(std::make_unique<dictation::PttState>(loaded.dictation));
  app.manage(std::make_unique<visit::VisitState>());
  app.manage(std::make_unique<update::UpdateState>());
  update::start_update_task(app);

  if (auto r = dictation::start_ptt_key_events(app); !r) fatal("key event thread: " + r.error());
  // The detached thread holds a reference to app, so the handle must outlive it.
  platform::spawn_detached("ptt-hud-build", [&app] { dictation::build_ptt_hud(app); });

  app.manage(std::make_unique<emr::EmrState>());
  app.manage(std::make_unique<assist::AssistState>());
  platform::spawn_detached("card-windows", [&app] { build_card_windows(app); });

  // Read once and used again for the first-run check at the end; a permission granted in between
  // does not change that decision.
  const bool trusted = app.desktop().permission_granted(platform::Permission::Accessibility);
  diag::diag_log(std::string("accessibility: ") + (trusted ? "true" : "false"));

  const settings::Settings copy = settings::settings_snapshot(app);
  if (auto r = create_tray(app); !r) return std::unexpected(r.error());

  // Success can still include hotkeys taken by another app, which are only counted in the log. An
  // error is shown to the user, but set-up continues.
  if (auto r = hotkey::register_hotkeys(app, copy); r) {
    diag::diag_log("hotkeys registered (" + std::to_string(hotkey::failed_hotkeys().size()) +
                   " taken by another app)");
  } else {
    diag::diag_log("hotkeys: " + r.error());
    show_status(app, "Hotkey unavailable, see Settings", false);
  }
  diag::diag_log("startup: tray and hotkeys ready " + since());

  shell.listen(platform::kDeepLinkEvent, [&app](const platform::Json& payload) { handle_deep_link(app, payload); });

  std::vector<AppAction> actions;
  // Index 0 is the program path. Arguments that parse_launch_arg does not recognise are skipped.
  for (size_t i = 1; i < start.args.size(); ++i)
    if (auto a = parse_launch_arg(start.args[i])) actions.push_back(*a);
  apply_start_links(app, start.links, actions);
  // A start that asks for nothing, such as one with only the program path, opens the app.
  if (actions.empty()) actions.push_back(AppAction::Open);
  for (AppAction a : actions) run_action(app, a);

  // Settings open by themselves only while the permission is missing and the stored flag is unset.
  // The flag is stored as soon as the thread has started, not when the user finishes, so a later
  // start does not open them again even if the permission is still missing.
  if (!trusted && !copy.onboarded) {
    auto opener = platform::spawn_thread("open-settings", [&app] { open_settings_at_start(app); });
    if (!opener) fatal("first-run settings thread: " + opener.error());
    opener->detach();
    (void)settings::store_settings_flag(app, [](settings::Settings& s) { s.onboarded = true; });
  }
  return {};
}

}  // namespace mivo::app
