#pragma once
// The main window "main", which hosts the service's web app: its creation with
// retries through the local status page, the navigation, popup and download
// rules, the load watchdog that sends it back to the status page when the
// service cannot be reached, and the page command page_loaded (engine injection
// and the first-run tray hint).
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/handle.h"
#include "platform/json.h"
#include "platform/shell.h"

namespace mivo::app {

inline constexpr const char* kMainWindow = "main";

// Focuses "main" (re-pointed at the new-visit target with new_visit), or starts
// one creation on a worker thread; a request during a creation is dropped.
void show_main_window(core::Handle& app, bool new_visit);
// The creation itself: three attempts, then the pending URL. Runs on its worker.
void create_main_window(core::Handle& app, bool production, bool new_visit);
// The options "main" is built with (URL, title, size, bridge script, handlers).
platform::WindowOptions main_window_options(core::Handle& app, bool production, const std::string& target);

// ---- handlers of "main" (main thread)
// The file a download is saved to: folder/name, the name made unique with
// " (1)", " (2)", ... before the extension.
std::filesystem::path download_destination(const std::filesystem::path& folder, std::string_view suggested);
std::optional<std::filesystem::path> handle_download(core::Handle& app, const std::string& url,
                                                     const std::string& suggested);
void handle_download_finished(core::Handle& app, const std::filesystem::path& path, bool ok);
// Popups of service subdomains stay in the application as "popup-{n}" titled
// "Sign in", n taken from the main window's own counter; everything else goes to
// the system opener.
std::optional<platform::PopupWindow> handle_new_window(core::Handle& app, const std::string& url,
                                                       std::atomic<uint64_t>& popup_counter);
// http, https, mailto and whatsapp URLs to the system opener; other schemes
// nothing. When the opener fails: the log line "could not open a {scheme} link: {}"
// and the notice "Could not open the browser" (web links) or "Could not open the link".
void open_external_url(core::Handle& app, const std::string& url);
void log_title_change(const std::string& title);
// The microphone and the device names go only to the service's own https pages;
// any other page is refused with the log line "microphone: refused for {origin},
// not a MIVO page".
bool allow_media_request(const std::string& page_url);
void log_page_load(core::Handle& app, platform::PageLoadEvent event, const std::string& url);

// Waits 45 s (started) or 6 s (finished) on the process clock, then sends "main"
// to the status page unless a newer load started or the page confirmed itself.
void load_watchdog(core::Handle& app, std::string url, uint64_t generation, bool finished);
void handle_unreachable(core::Handle& app, const std::string& url, const std::string& reason);

// Page command page_loaded {status}: acts only for "main"; always null.
platform::Json page_loaded(core::Handle& app, const std::string& window_label, std::optional<uint16_t> status);

// The bridge script as "main" installs it (the service domain bound in).
std::expected<std::string, std::string> bridge_init_script();
// Hands the service's host names to the local pages of "main" (the status page
// checks its target against them) as window.__mivoHosts; web pages get nothing.
std::string local_hosts_script();

}  // namespace mivo::app
