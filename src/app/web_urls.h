#pragma once
// The web app's addresses per environment, the local status page's address, the
// host rules that decide which URLs belong to the service, and opening a service
// URL in the main window. Every other module builds these URLs through here.
//
// Four host rules, each where it is used:
//  - is_service_host: the service domain itself or any host under it (bridge
//    script, status page, and the host part of is_trusted_web_url);
//  - is_trusted_web_url: https and is_service_host (load watchdog, open_web_path);
//  - is_service_subdomain: only hosts under the domain, never the bare domain
//    (popups kept in the application);
//  - is_web_app_host: exactly the web app host or the staging one (engine injection).
#include <optional>
#include <string>
#include <string_view>

#include "core/handle.h"
#include "platform/url.h"

namespace mivo::app {

// "MIVO" for production, "MIVO (Staging)" for staging.
std::string window_title(bool production);
// The web app origin ("https://" and the environment's host, no path); with
// new_visit "{}/visits?openNewVisit=true".
std::string web_app_url(bool production, bool new_visit);
// "status.html" at the local origin with the form-encoded pairs env, target and,
// only when one is given, reason.
std::string status_page_url(bool production, std::string_view target, std::optional<std::string_view> reason);

// A parsed URL written back as text.
std::string url_text(const platform::Url& u);

bool is_service_host(std::string_view host);
bool is_service_subdomain(std::string_view host);
bool is_web_app_host(std::string_view host);
bool is_trusted_web_url(const platform::Url& url);
bool is_trusted_web_url(std::string_view url_text);

// Opens a service URL in the main window: navigates, focuses and applies the
// Dock rule when "main" exists; otherwise creates it at its default target (the
// URL itself is not kept). Unparsable and untrusted URLs do nothing.
void open_web_path(core::Handle& app, std::string_view url_text);

}  // namespace mivo::app
