#pragma once
// The one diagnostics log writer. diag_log sends every line to standard error and,
// once the log file is open, redacted and time-stamped to mivo-desktop.log, which
// rotates to mivo-desktop.log.1 before it would pass 1,000,000 bytes. Redaction
// keeps window titles, URL paths, e-mail addresses, quoted text and long digit
// runs out of both outputs. Also: the log-safe token form, Copy diagnostics and
// Open log folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace mivo::core {
class Handle;
}

namespace mivo::diag {

inline constexpr uint64_t kLogLimitBytes = 1'000'000;
inline constexpr const char* kLogFileName = "mivo-desktop.log";
inline constexpr const char* kRotatedLogFileName = "mivo-desktop.log.1";

// Never fails, never blocks for long.
void diag_log(std::string_view text);

struct OpenedLog {
  int fd = -1;          // -1 when it could not be opened
  uint64_t length = 0;  // 0 when unknown
};
// Opens for appending, creating it with mode 0600.
OpenedLog open_log_file(const std::filesystem::path& path);

// Puts the written lines on disk (the program is about to end).
void flush_log();

// Sets the process-wide log cell once (opening path); false when it was already
// set (the new file is then not kept).
bool install_log_file(const std::filesystem::path& path);
// Whether the cell is set.
bool log_installed();

// The redaction of one text (line breaks already made spaces by diag_log).
std::string redact(std::string_view text);
// Long digit runs become "#" (dates, phone numbers, ids); short numbers and
// decimals stay.
std::string mask_numbers(std::string_view text);
// ASCII letters, digits and "-.:_" only, at most 40, then mask_numbers; "-" when empty.
std::string log_token(std::string_view text);
// "2026-12-31T08:21:52Z"
std::string log_time_stamp(int64_t unix_seconds);

// Menu items "diag-copy" and "diag-folder".
void copy_diagnostics(core::Handle& app);
void open_log_folder(core::Handle& app);

// For tests: forgets the log cell (closing its file) so the next install works.
void reset_log_for_tests();

}  // namespace mivo::diag
