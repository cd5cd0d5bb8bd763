/*
 * Runs the updater from the first check to the restart. A background thread repeats update_pass,
 * which fetches the manifest, downloads a differing release, verifies it and stores it in
 * UpdateState. install_update_and_restart later takes it out of that record, verifies it again,
 * swaps the folders and starts the new program. The seams can replace endpoint, key, target and
 * restart step, and are read anew at each use.
 */
#include "update/updater.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/handle.h"
#include "app/status.h"
#include "app/tray.h"
#include "config/context.h"
#include "diag/diag.h"
#include "platform/locked.h"
#include "platform/thread.h"
#include "update/busy.h"
#include "update/http.h"

namespace mivo::update {
namespace {

platform::Locked<InstallSeams>& seams() {
  static platform::Locked<InstallSeams> s;
  return s;
}

// Replaces the running process image, so on success nothing after execv runs. On failure it logs
// and returns, and the current program goes on.
void exec_restart(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  std::vector<std::string> all{exe.string()};
  all.insert(all.end(), args.begin(), args.end());
  // argv points into the strings of all, so all must not change from here on; execv needs the null
  // at the end.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  diag::diag_log(std::string("update: restart failed: ") + std::strerror(errno));
}

std::optional<std::string> active_endpoint() {
  auto s = seams().get();
  // An overriding base passes endpoint_for as well, so the https and key rules hold for it too.
  if (s.endpoint) return endpoint_for(*s.endpoint, s.public_key.value_or(updater_public_key()));
  return updater_endpoint();
}

std::string active_public_key() { return seams().get().public_key.value_or(updater_public_key()); }

}  // namespace

void set_install_seams(InstallSeams s) { seams().set(std::move(s)); }

std::expected<Updater, std::string> Updater::setup(std::string endpoint, std::string_view public_key,
                                                   std::string current_version) {
  auto key = parse_public_key(public_key);
  if (!key) return std::unexpected(key.error());
  Updater u;
  u.endpoint_ = std::move(endpoint);
  u.key_ = *key;
  u.current_version_ = std::move(current_version);
  return u;
}

// Three outcomes: an error, no release when the version is the running one, or the release to
// fetch. The manifest may be at most 1 MiB.
std::expected<std::optional<Release>, std::string> Updater::check() const {
  auto response = http_get({.url = endpoint_, .accept = "application/json", .max_bytes = 1u << 20});
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299)
    return std::unexpected(std::string("Update check failed with status: ") + std::to_string(response->status));
  std::string text(response->body.begin(), response->body.end());
  auto release = parse_manifest(text);
  if (!release) return std::unexpected(release.error());
  if (!is_update(current_version_, *release)) return std::optional<Release>{};
  return std::optional<Release>{std::move(*release)};
}

Status Updater::verify(const Release& release, std::span<const std::uint8_t> archive) const {
  auto r = verify_signature(key_, release.signature, archive);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> Updater::download(const Release& release) const {
  auto response = http_get({.url = release.url, .accept = "application/octet-stream", .max_bytes = kMaxArchiveBytes});
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299)
    return std::unexpected(std::string("Download request failed with status: ") + std::to_string(response->status));
  if (auto v = verify(release, response->body); !v) return std::unexpected(v.error());
  // response->body is part of a local, not a local itself; without the move the whole archive
  // would be copied.
  return std::move(response->body);
}

Status Updater::install(const DownloadedUpdate& update, const InstallTarget& target) const {
  if (auto v = verify(update.release, update.archive); !v) return v;
  return install_archive(update.archive, target);
}

void sleep_blocking(double seconds) {
  platform::clock().sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

void update_pass(core::Handle& app) {
  auto& state = app.state<UpdateState>();
  // A waiting update ends the pass, so it is not replaced by a newer release before it is taken
  // out. The lock is held just for this look, not during the download.
  if (state.downloaded.with([](const auto& d) { return d.has_value(); })) return;
  auto endpoint = active_endpoint();
  if (!endpoint) return;
  auto updater = Updater::setup(*endpoint, active_public_key(), config::kVersion);
  if (!updater) {
    diag::diag_log(std::string("update: setup failed: ") + updater.error());
    return;
  }
  auto found = updater->check();
  if (!found) {
    diag::diag_log(std::string("update: check failed: ") + found.error());
    return;
  }
  if (!*found) {
    diag::diag_log("update: up to date");
    return;
  }
  Release release = std::move(**found);
  diag::diag_log(std::string("update: ") + release.version + " available, downloading");
  auto archive = updater->download(release);
  if (!archive) {
    diag::diag_log(std::string("update: download failed: ") + archive.error());
    return;
  }
  // The version is copied because release is moved away next. The record is filled before the menu
  // is rebuilt, whose entry shows the version from it.
  const std::string version = release.version;
  state.downloaded.set(DownloadedUpdate{std::move(release), std::move(*archive)});
  diag::diag_log(std::string("update: ") + version + " ready");
  app::rebuild_tray_menu(app);
  app::show_status(app, std::string("Update ") + version + " ready", true);
}

void update_loop(core::Handle& app) {
  sleep_blocking(kFirstCheckDelaySeconds);
  for (;;) {
    // A failed pass only logs, so the next one after the interval is the retry.
    update_pass(app);
    sleep_blocking(kCheckIntervalSeconds);
  }
}

void start_update_task(core::Handle& app) {
  if (!active_endpoint()) {
    diag::diag_log("update: no update channel in this build");
    return;
  }
  // The loop never ends and holds app by reference, so app must live as long as the process.
  platform::spawn_detached("update", [&app] { update_loop(app); });
}

void install_update_and_restart(core::Handle& app) {
  if (dictation_busy(app)) {
    app::show_status(app, "Finish the dictation first", true);
    return;
  }
  if (visit_busy(app)) {
    app::show_status(app, "Finish the visit recording first", true);
    return;
  }
  // Taken only after the busy checks, so a refusal keeps it waiting. The exchange empties the
  // record in one step: a second call finds nothing and returns. After a failed install the
  // archive is gone, and a later pass can download it anew.
  auto update = app.state<UpdateState>().downloaded.exchange(std::nullopt);
  if (!update) return;
  diag::diag_log(std::string("update: installing ") + update->release.version);

  auto fail = [&](const std::string& error) {
    diag::diag_log(std::string("update: install failed: ") + error);
    app::show_status(app, "Update failed, try again later", true);
  };
  // Installing sends no request, so a missing endpoint is no reason to stop.
  auto endpoint = active_endpoint();
  auto updater = Updater::setup(endpoint.value_or(""), active_public_key(), config::kVersion);
  if (!updater) return fail(updater.error());
  auto s = seams().get();
  InstallTarget target;
  if (s.target) {
    target = *s.target;
  } else {
    auto running = running_install_target();
    if (!running) return fail(running.error());
    target = *running;
  }
  if (auto r = updater->install(*update, target); !r) return fail(r.error());
  Restarter restart = s.restart ? s.restart : Restarter(exec_restart);
  // The path is the same as before the swap, but now leads to the new program.
  restart(target.folder / target.executable, target.args);
}

}  // namespace mivo::update
