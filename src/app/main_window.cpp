/*
 * Creates and looks after the main window and reacts to what its page does. show_main_window
 * starts a creation worker unless one is running; the worker tries to build the window from
 * main_window_options, whose callbacks lead back to the handlers here. Trusted page loads are
 * numbered by load_generation, and page_loaded confirms the current number. A watchdog started
 * with each load event sends the window to the status page if its load is still the newest and
 * unconfirmed when the wait ends. Windows, generations and the pending address are reached through
 * the shared app handle, so it must outlive the detached threads.
 */
#include "app/main_window.h"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "core/app_state.h"
#include "app/status.h"
#include "app/web_urls.h"
#include "app/windows.h"
#include "config/assets.h"
#include "config/build_settings.h"
#include "diag/diag.h"
#include "app/page_bridge.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/url.h"
#include "settings/apply.h"
#ifdef MIVO_TEST_BUILD
#include "app/test_hooks.h"
#endif

namespace mivo::app {

namespace {

constexpr int kAttempts = 3;
constexpr const char* kDownloadFallbackName = "mivo-download";

// Reads the environment through settings.with and takes out one bool, so no reference to the
// settings leaves the callback.
bool production_now(core::Handle& app) {
  return core::app_state(app).settings.with([](const settings::Settings& s) {
    return s.environment == settings::Environment::Production;
  });
}

// The status page with the environment's start (or new-visit) address; the
// window title follows the environment.
void repoint_main_window(core::Handle& app, bool new_visit) {
  auto& shell = app.shell();
  // Without a window there is nothing to re-point, and neither call below is made.
  if (!shell.has_window(kMainWindow)) return;
  bool production = production_now(app);
  (void)shell.set_title(kMainWindow, window_title(production));
  (void)shell.navigate(kMainWindow, status_page_url(production, web_app_url(production, new_visit), std::nullopt));
}

std::string host_of(const platform::Url& u) { return u.host.value_or(""); }

// The base64 text of the menu-bar icon picture, read from the asset table.
std::optional<std::string> tray_icon_base64() {
  // Either a missing asset or a failed decompression gives nullopt, in which case page_loaded
  // skips the hint and leaves it unrecorded.
  auto record = config::embedded_assets();
  const auto* entry = config::find_asset(record, "/tray-mac.png");
  if (!entry) return std::nullopt;
  auto bytes = config::decompress_asset(entry->data);
  if (!bytes) return std::nullopt;
  return platform::base64_encode(*bytes);
}

// Looks at the entry itself and does not follow links, so a symbolic link whose target is gone
// still counts as taken.
bool exists_at(const std::filesystem::path& p) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(p, ec);
  // An unreadable entry counts as taken: never write over what cannot be seen.
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return st.type() != std::filesystem::file_type::not_found;
}

// Invalid UTF-8 becomes U+FFFD.
std::string valid_utf8(std::string_view s) {
  // Valid text is returned unchanged. Other text goes through UTF-16 and back, with the fallback
  // name if the way back fails.
  if (platform::is_valid_utf8(s)) return std::string(s);
  return platform::utf16_to_utf8(platform::utf8_to_utf16(s)).value_or(std::string(kDownloadFallbackName));
}

// A started load has 45 seconds for the whole page to arrive. Once it has finished, 6 seconds
// remain for the page to report through page_loaded.
std::chrono::nanoseconds watchdog_wait(bool finished) {
  std::chrono::nanoseconds wait = finished ? std::chrono::seconds(6) : std::chrono::seconds(45);
#ifdef MIVO_TEST_BUILD
  // End-to-end tests shorten the waits instead of sleeping through them.
  if (const char* scale = std::getenv("MIVO_TEST_WATCHDOG_SCALE")) {
    // A scale of 10 turns 45 s into 4.5 s. Text that is not a number reads as 0 and, like 1 or a
    // negative value, leaves the wait unchanged.
    long k = std::strtol(scale, nullptr, 10);
    if (k > 1) wait /= k;
  }
#endif
  return wait;
}

}  // namespace

// ---------------------------------------------------------------- creation

void show_main_window(core::Handle& app, bool new_visit) {
  auto& shell = app.shell();
  if (shell.has_window(kMainWindow)) {
    // Without new_visit an existing window keeps its page and is just focused, so the user's place
    // in it is not lost.
    if (new_visit) repoint_main_window(app, true);
    focus_window(app, kMainWindow);
    update_activation_policy(app);
    return;
  }
  auto& state = core::app_state(app);
  // The atomic exchange lets one caller through: whoever finds the flag already set leaves.
  // create_main_window clears it when its attempts are over.
  if (state.main_window_creating.exchange(true)) return;
  bool production = production_now(app);
  core::Handle* handle = &app;
  platform::spawn_detached("main-window", [handle, production, new_visit] {
    create_main_window(*handle, production, new_visit);
  });
}

std::expected<std::string, std::string> bridge_init_script() {
  auto text = config::injected_script("bridge.js");
  // A failed load is handed back as an error, which main_window_options answers by building the
  // window without the bridge.
  if (!text) return std::unexpected(text.error());
  // The script is one function expression; the service domain it serves is
  // bound in here so that the script and the native host rules never differ.
  return *text + "(" + platform::to_text(platform::Json(config::kServiceDomain)) + ");";
}

std::string local_hosts_script() {
  platform::Json hosts{{"serviceDomain", config::kServiceDomain},
                       {"webApp", config::kWebAppHost},
                       {"stagingWebApp", config::kStagingWebAppHost}};
  // Init scripts are not tied to one page, so the script tests the protocol itself;
  // location.protocol ends in a colon, hence the one added here. Object.freeze and defineProperty
  // without writable keep page code from changing the hosts.
  return std::string("location.protocol==='") + platform::kLocalScheme +
         ":'&&Object.defineProperty(window,'__mivoHosts',{value:Object.freeze(" + platform::to_text(hosts) + ")});";
}

bool allow_media_request(const std::string& page_url) {
  if (is_trusted_web_url(page_url)) return true;
  const auto u = platform::parse_url(page_url);
  // Names the origin, or just the scheme when there is none, or a fixed phrase when the address
  // cannot be parsed. The path and query of the page stay out of the log.
  const std::string origin = u && !u->origin().empty() ? u->origin() : u ? u->scheme + ":" : std::string("an unknown page");
  diag::diag_log("microphone: refused for " + origin + ", not a MIVO page");
  return false;
}

platform::WindowOptions main_window_options(core::Handle& app, bool production, const std::string& target) {
  platform::WindowOptions o;
  o.label = kMainWindow;
  // The window opens on the status page, which receives the real target as a parameter, not on the
  // web app directly.
  o.url = status_page_url(production, target, std::nullopt);
  o.title = window_title(production);
  o.width = 1240;
  o.height = 860;
  o.init_scripts.push_back(local_hosts_script());
  if (auto bridge = bridge_init_script()) o.init_scripts.push_back(std::move(*bridge));
  // The callbacks hold this plain pointer and do not own the handle.
  core::Handle* h = &app;
  o.callbacks.on_download = [h](const std::string& url, const std::string& suggested) {
    return handle_download(*h, url, suggested);
  };
  o.callbacks.on_download_finished = [h](const std::filesystem::path& path, bool ok) {
    handle_download_finished(*h, path, ok);
  };
  // Each created main window counts its own popups from 0.
  auto popups = std::make_shared<std::atomic<uint64_t>>(0);
  // The lambda shares ownership of the counter, so it lives as long as the callback does, well
  // after this function has returned.
  o.callbacks.on_new_window = [h, popups](const std::string& url) { return handle_new_window(*h, url, *popups); };
  o.callbacks.on_page_load = [h](platform::PageLoadEvent e, const std::string& url) { log_page_load(*h, e, url); };
  o.callbacks.on_title_changed = [](const std::string& title) { log_title_change(title); };
  o.callbacks.on_media_request = allow_media_request;
  // The page engine's audio context starts on a key press in another application.
  o.autoplay = true;
  return o;
}

void create_main_window(core::Handle& app, bool production, bool new_visit) {
  auto& shell = app.shell();
  auto& state = core::app_state(app);
  // The exchange takes the pending address and clears it in one step, so it is used once. It takes
  // precedence over the start address, and new_visit then has no effect on the target.
  auto pending = state.pending_main_url.exchange(std::nullopt);
  std::string target = pending ? url_text(*pending) : web_app_url(production, new_visit);

  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // The options are built anew for each attempt, because create_window is handed a temporary.
    auto built = shell.create_window(main_window_options(app, production, target));
    if (built) {
      focus_window(app, kMainWindow);
      break;
    }
    diag::diag_log("could not open the MIVO window (attempt " + std::to_string(attempt) + " of " +
                   std::to_string(kAttempts) + "): " + built.error());
    // A failed attempt may still leave a window under this label; removing it frees the label for
    // the next attempt.
    if (shell.has_window(kMainWindow)) (void)shell.destroy(kMainWindow);
    if (attempt == kAttempts) {
      show_status(app, "MIVO window could not open; use the tray to try again", false);
      break;
    }
    // Waits 1.5 s after the first failure and 3 s after the second. The third leaves the loop
    // above, so there is no wait before giving up.
    platform::clock().sleep_for(std::chrono::milliseconds(1500) * attempt);
  }

  // Cleared after failure as well as success, otherwise show_main_window would refuse every later
  // creation.
  state.main_window_creating.store(false);
  // An address stored while the attempts ran was missed by the exchange at the top, so it is
  // looked for again. If no window could be built, that address is taken and dropped.
  if (auto late = state.pending_main_url.exchange(std::nullopt); late && shell.has_window(kMainWindow)) {
    (void)shell.navigate(kMainWindow, status_page_url(production, url_text(*late), std::nullopt));
    focus_window(app, kMainWindow);
  }
  update_activation_policy(app);
}

// ---------------------------------------------------------------- handlers

std::filesystem::path download_destination(const std::filesystem::path& folder, std::string_view suggested) {
  // Keeps what follows the last slash, so "a/b/report.pdf" becomes "report.pdf" and "a/" becomes
  // empty, which the check below replaces with the fallback name.
  std::string name;
  if (auto slash = suggested.find_last_of('/'); slash != std::string_view::npos)
    name = valid_utf8(suggested.substr(slash + 1));
  else
    name = valid_utf8(suggested);
  // A name that would climb out of the folder or name the folder itself is no name.
  if (name.empty() || name == "." || name == "..") name = kDownloadFallbackName;

  std::filesystem::path first(name);
  if (!exists_at(folder / first)) return folder / first;
  // Only the last extension is split off: a second "report.pdf" becomes "report (1).pdf", and
  // "archive.tar.gz" becomes "archive.tar (1).gz".
  std::string stem = first.stem().string();
  std::string ext = first.extension().string();
  // Takes the first free number and has no upper limit. The file is not created here, so the name
  // is free only as of this check.
  for (uint64_t n = 1;; ++n) {
    std::filesystem::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!exists_at(candidate)) return candidate;
  }
}

std::optional<std::filesystem::path> handle_download(core::Handle& app, const std::string&, const std::string& suggested) {
  std::filesystem::path folder = app.shell().downloads_folder();
  // Without a downloads folder the system's temporary folder is used, and /tmp if even that lookup
  // fails.
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
  }
  return download_destination(folder, suggested);
}

void handle_download_finished(core::Handle& app, const std::filesystem::path&, bool ok) {
  show_status(app, ok ? "Saved to Downloads" : "Download failed", true);
}

std::optional<platform::PopupWindow> handle_new_window(core::Handle& app, const std::string& url,
                                                       std::atomic<uint64_t>& popup_counter) {
  auto u = platform::parse_url(url);
  // The host must be a service subdomain and the scheme https; a plain http address of the same
  // host goes to the system opener.
  if (u && u->scheme == "https" && u->host && is_service_subdomain(*u->host)) {
    // The number is used up even when its label turns out to be taken, so the next popup tries the
    // following one. The popup at hand then goes to the system opener.
    platform::PopupWindow popup{"popup-" + std::to_string(popup_counter.fetch_add(1)), "Sign in"};
    // A label still taken (by a popup of an earlier main window) cannot be built.
    if (!app.shell().has_window(popup.label)) return popup;
  }
  open_external_url(app, url);
  return std::nullopt;
}

void open_external_url(core::Handle& app, const std::string& url) {
  auto u = platform::parse_url(url);
  if (!u) return;
  const bool web = u->scheme == "http" || u->scheme == "https";
  // A fixed list of schemes: an address with another one, such as file or javascript, is dropped
  // without a notice or a log line.
  if (!web && u->scheme != "mailto" && u->scheme != "whatsapp") return;
  // The page has its answer already: a desktop without a browser is told here.
  if (auto opened = app.shell().open_url(url); !opened) {
    diag::diag_log("could not open a " + u->scheme + " link: " + opened.error());
    show_status(app, web ? "Could not open the browser" : "Could not open the link", true);
  }
}

void log_title_change(const std::string& title) { diag::diag_log("title: " + title); }

void log_page_load(core::Handle& app, platform::PageLoadEvent event, const std::string& url) {
  bool finished = event == platform::PageLoadEvent::Finished;
  auto u = platform::parse_url(url);
  std::string scheme = u ? u->scheme : "";
  std::string host = u ? host_of(*u) : "";
  std::string path = u ? u->path : "";
  // Logs scheme, host and path and leaves out the query and fragment. An address that cannot be
  // parsed appears as "://".
  diag::diag_log(std::string("page ") + (finished ? "finished" : "started") + ": " + scheme + "://" + host + path);
  // Local pages and foreign sites end here: they neither advance the generation nor get a
  // watchdog.
  if (!u || !is_trusted_web_url(*u)) return;
  auto& state = core::app_state(app);
  // A start opens a new generation, a finish belongs to the current one. If the counter is 4, a
  // start makes it 5 and both its watchdog and that of the matching finish carry 5.
  uint64_t generation = finished ? state.load_generation.load() : state.load_generation.fetch_add(1) + 1;
  core::Handle* h = &app;
  platform::spawn_detached("load-watchdog", [h, url, generation, finished] {
    load_watchdog(*h, url, generation, finished);
  });
}

void load_watchdog(core::Handle& app, std::string url, uint64_t generation, bool finished) {
  platform::clock().sleep_for(watchdog_wait(finished));
  auto& state = core::app_state(app);
  // Both conditions must hold: with generation 5, a counter now at 6 means a newer load has taken
  // over, and a confirmed value of 5 means the page reported in. Either way this watchdog ends
  // quietly.
  if (state.load_generation.load() == generation && state.confirmed_load_generation.load() < generation)
    handle_unreachable(app, url, "load");
}

void handle_unreachable(core::Handle& app, const std::string& url, const std::string& reason) {
  bool production = production_now(app);
  auto u = platform::parse_url(url);
  diag::diag_log("mivo unreachable (" + reason + "): " + (u ? host_of(*u) : std::string()));
  auto& shell = app.shell();
  // The window may have been closed during the watchdog's wait. The failed address goes to the
  // status page as its target, together with the reason.
  if (shell.has_window(kMainWindow))
    (void)shell.navigate(kMainWindow, status_page_url(production, url, std::string_view(reason)));
}

// ---------------------------------------------------------------- page_loaded

platform::Json page_loaded(core::Handle& app, const std::string& window_label, std::optional<uint16_t> status) {
  if (window_label != kMainWindow) return nullptr;
  auto& state = core::app_state(app);
  auto& shell = app.shell();
  // Confirms before looking at the status, because even an error page has proved that it loaded.
  // This stops the watchdogs of this load from navigating a second time after the branch below.
  state.confirmed_load_generation.store(state.load_generation.load());

  auto current = shell.url(kMainWindow);
  std::string current_url = current ? *current : std::string();
  // A status of 503 gives the reason "server-503" and skips the engine script and the hint. A
  // missing status or one below 500, such as 404, carries on.
  if (status && *status >= 500) {
    handle_unreachable(app, current_url, "server-" + std::to_string(*status));
    return nullptr;
  }

  // The host is taken from the window's current address as the shell reports it, not from anything
  // the page sent.
  if (auto u = platform::parse_url(current_url); u && u->host && is_web_app_host(*u->host))
    (void)inject_engine_script(app);
#ifdef MIVO_TEST_BUILD
  test_hooks::after_page_loaded(app, current_url);
#endif

  if (!settings::settings_snapshot(app).trayHintShown) {
    if (auto icon = tray_icon_base64()) {
      // The card's menu-bar form belongs to macOS; other systems get the tray form,
      // as the settings page does.
      std::string os = shell.os_name() == "macos" ? "mac" : shell.os_name();
      std::string script = "window.__mivoDesktopTrayHint && window.__mivoDesktopTrayHint('data:image/png;base64," +
                           *icon + "', '" + os + "')";
      // The flag is stored only after the script was handed over successfully; after a failure the
      // next page_loaded tries the hint again.
      if (shell.evaluate_script(kMainWindow, script)) {
        diag::diag_log("first run: menu bar / tray hint shown");
        // Serialised with apply_settings, so a change made meanwhile is kept.
        (void)settings::store_settings_flag(app, [](settings::Settings& s) { s.trayHintShown = true; });
      }
    }
  }
  return nullptr;
}

}  // namespace mivo::app
