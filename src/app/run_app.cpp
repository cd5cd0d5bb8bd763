#include "app/run_app.h"

#include "app/tray.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/deep_link.h"
#include "app/dispatch.h"
#include "core/handle.h"
#include "app/setup.h"
#include "app/test_hooks.h"
#include "app/windows.h"
#include "config/context.h"
#include "config/instance_handover.h"
#include "config/single_instance.h"
#include "emr/window_choice.h"
#include "hotkey/hotkeys.h"
#include "platform/thread.h"

namespace mivo::app {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

void to_stderr(const std::string& line) {
  std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
}

// No window, settings or log file: one line about the window Send to EMR
// would target, read straight from the desktop.
int run_window_check(const DesktopFactory& make_desktop) {
  std::unique_ptr<platform::Desktop> desktop = make_desktop ? make_desktop() : nullptr;
  if (!desktop) {
    to_stderr("[mivo-desktop] emr window check: in front none; chosen: none; windows: ; identity: none");
    return 0;
  }
  to_stderr("[mivo-desktop] " + emr::window_check_line(*desktop));
  return 0;
}

// The launcher claims the instance before exec and hands the socket down;
// started on its own, the program claims it here.
std::expected<config::InstanceClaim, std::string> claim_or_adopt(const std::vector<std::string>& rest) {
  const char* handed = std::getenv(config::kInstanceFdVariable);
  if (!handed) return config::claim_single_instance(config::kIdentifier, rest);
  const std::string text = handed;
  // Not for the programs this one starts.
  ::unsetenv(config::kInstanceFdVariable);
  int fd = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || end != text.data() + text.size() || fd < 3)
    return std::unexpected(std::string(config::kInstanceFdVariable) + " is not a descriptor: " + text);
  return config::adopt_single_instance(fd, config::kIdentifier);
}

}  // namespace

int run_app(int argc, char** argv, const BackendFactory& make_backends, const DesktopFactory& make_desktop) {
  std::vector<std::string> args(argv, argv + argc);
  if (config::wants_window_check(args)) return run_window_check(make_desktop);

  fix_start_instant();
  // One running copy: a later launch hands its arguments over and ends here,
  // before any toolkit or display.
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  auto claim = claim_or_adopt(rest);
  if (!claim) to_stderr("[mivo-desktop] single instance unavailable: " + claim.error());
  else if (!claim->first) return 0;

  Backends backends = make_backends();
  platform::Shell& shell = *backends.shell;
  core::Handle handle(shell, *backends.desktop);

  shell.set_shortcut_handler([&handle](const std::string& accelerator, platform::ShortcutState state) {
    hotkey::on_global_shortcut(handle, accelerator, state);
  });
  install_command_handler(handle);
  shell.set_window_event_handler([&handle](const platform::WindowEvent& e) { on_window_event(handle, e); });
  shell.set_menu_handler([&handle](const std::string& id) { on_menu_event(handle, id); });
  shell.set_end_request_handler([&handle](const std::string& signal) { quit_app(handle, signal); });
  shell.set_launch_handler([&handle](const std::vector<std::string>& launch, const std::string& cwd) {
    handle_instance_args(handle, launch, cwd);
  });

  std::optional<std::expected<config::AppContext, std::string>> built;
  auto thread = platform::spawn_thread(
      "app-context", [&built] { built.emplace(config::build_context(config::embedded_assets())); }, kContextStack);
  if (!thread) {
    to_stderr("[mivo-desktop] unable to create thread with 8MiB stack: " + thread.error());
    return 101;
  }
  thread->join();
  if (!built || !*built) {
    to_stderr("[mivo-desktop] the generated context failed during its creation" +
              (built ? ": " + built->error() : std::string()));
    return 101;
  }
  const config::AppContext context = std::move(**built);
  config::install_context(shell, context);

  StartInfo start{args, platform::scheme_links(args)};
  int setup_status = 0;
  auto queued = shell.run_on_main([&] {
    if (auto r = setup_app(handle, start); !r) {
      to_stderr("[mivo-desktop] error while running MIVO Desktop: " + r.error());
      setup_status = 101;
      shell.quit(101);
      return;
    }
    // Later launches are heard once set-up is done; those that came meanwhile
    // waited at the socket.
    if (claim && claim->first) {
      auto served = claim->serve([&shell](config::InstanceArgs a) {
        std::vector<std::string> with_program{"mivo-desktop"};
        with_program.insert(with_program.end(), a.args.begin(), a.args.end());
        (void)shell.hand_over_launch(std::move(with_program), std::move(a.cwd));
      });
      if (!served) to_stderr("[mivo-desktop] single instance unavailable: " + served.error());
    }
#ifdef MIVO_TEST_BUILD
    test_hooks::after_setup(handle);
#endif
  });
  if (!queued) {
    to_stderr("[mivo-desktop] error while building MIVO Desktop: " + queued.error());
    return 101;
  }
  int status = shell.run();
  // The listener hands launches to the shell: it ends before the shell does.
  if (claim) claim->stop();
  return setup_status != 0 ? setup_status : status;
}

}  // namespace mivo::app
