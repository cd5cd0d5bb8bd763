// What the end-to-end probes share: the application context their card and
// settings pages are served from, window creation with the reason on standard
// error, the time-out that ends a probe whose page never reports, the linger
// before quitting (so a test can take a screenshot) and whole-file reads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "config/context.h"
#include "platform/shell.h"

namespace mivo::e2e {

// Builds the application context from the embedded assets and installs it on
// the shell; the caller keeps it for as long as the shell runs. nullptr, with
// "WHO: reason" on standard error, when it cannot be built.
std::unique_ptr<config::AppContext> install_app_context(platform::Shell& shell, const char* who);

// Creates the window; false, with "WHAT not created: reason" on standard
// error, when the shell refuses it.
bool open_window(platform::Shell& shell, const platform::WindowOptions& options, const char* what);

// After `seconds` on the main loop, prints {"error":"timeout"} and quits with 3.
void quit_on_timeout(platform::Shell& shell, unsigned seconds = 30);

// MIVO_PROBE_LINGER_MS: how long a probe keeps its window up before it quits
// or moves on; 0 when unset.
int linger_ms();

// The whole file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace mivo::e2e
