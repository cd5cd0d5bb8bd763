/*
 * Turns caller text into redacted single-line entries and writes them to standard error and, once
 * a log cell is installed, to a size-limited file. Redaction treats space-separated tokens first,
 * then quoted passages, then digit runs; the last two work on decoded code points, not bytes. The
 * file's path, length and descriptor sit in one locked cell reached through an atomic pointer, so
 * logging works before installation and from several threads. The menu actions take only a path
 * from that cell and do their slower work after its lock is released.
 */
#include "diag/diag.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "app/status.h"
#include "config/context.h"
#include "paste/pasteboard.h"
#include "platform/clock.h"
#include "platform/locked.h"
#include "platform/text.h"

namespace mivo::diag {

namespace {

// Changed only inside the cell's lock once installed. bytes_written counts what the file held at
// opening plus the lines written whole since then; fd is -1 while no file is open, and writing,
// flushing and closing then skip it.
struct LogFile {
  std::filesystem::path path;
  uint64_t bytes_written = 0;
  int fd = -1;
};
using LogCell = platform::Locked<LogFile>;

// Set at most once by setup_app; cells are never freed so a late logger on another
// thread never sees a dangling pointer.
std::atomic<LogCell*> g_cell{nullptr};
// Serializes installing and resetting. Loggers do not take it and only load g_cell, so a slow open
// during installation does not hold them up.
std::mutex g_install_mutex;
// Cells dropped by tests stay alive (another thread may still hold the pointer).
std::vector<std::unique_ptr<LogCell>> g_retired;

// ---- UTF-8 as scalar values (invalid bytes become U+FFFD)
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c, len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, len = 4;
    } else {
      out.push_back(0xFFFD), ++i;
      continue;
    }
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok) {
      // Smallest code point allowed for each length. The bytes C0 80 decode to 0, which is below
      // 0x80, so this overlong form is rejected, as are surrogates and values above 0x10FFFF.
      static constexpr char32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    }
    if (!ok) {
      // Only one byte is skipped, so a valid character right after a broken sequence survives: E2
      // 82 41 gives two U+FFFD and then A.
      out.push_back(0xFFFD), ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  // g_unichar_to_utf8 writes up to six bytes and no terminating zero, hence the buffer size and
  // the explicit length.
  char buf[6];
  int len = g_unichar_to_utf8(static_cast<gunichar>(cp), buf);
  out.append(buf, static_cast<size_t>(len));
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// ASCII letters and digits, other alphabetic characters from U+00AA on, other
// numeric characters from U+00B2 on.
bool letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || is_ascii_digit(c);
  if (c >= 0xAA && g_unichar_isalpha(static_cast<gunichar>(c))) return true;
  if (c >= 0xB2) {
    switch (g_unichar_type(static_cast<gunichar>(c))) {
      case G_UNICODE_DECIMAL_NUMBER:
      case G_UNICODE_LETTER_NUMBER:
      case G_UNICODE_OTHER_NUMBER:
        return true;
      default:
        break;
    }
  }
  return false;
}

// A run starts only at a digit that does not follow a letter or digit. The digits in v1234567
// therefore stay: 1 follows v, and each later digit follows another digit.
std::u32string mask_numbers32(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    char32_t c = s[i];
    if (!is_ascii_digit(c) || (i > 0 && letter_or_digit(s[i - 1]))) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t j = i;
    size_t digits = 0;
    bool has_dot = false, has_slash_or_dash = false;
    size_t parts = 1;
    while (j < n) {
      char32_t d = s[j];
      // A separator joins the run only when a digit comes right after it, so "call 123456." leaves
      // its full stop outside and becomes "call #.".
      if (is_ascii_digit(d)) {
        ++digits, ++j;
      } else if ((d == U'-' || d == U'.' || d == U'/' || d == U' ') && j + 1 < n && is_ascii_digit(s[j + 1])) {
        if (d == U'.') has_dot = true;
        if (d == U'/' || d == U'-') has_slash_or_dash = true;
        if (d != U'.') ++parts;
        ++j;
      } else {
        break;
      }
    }
    std::u32string_view run = s.substr(i, j - i);
    // Dots do not start a new part. 2026-12-31 has 8 digits in three parts and becomes #; 12-30
    // has 4 digits and stays; 1234567.89 has a dot and a single part and stays as a decimal.
    bool date_shaped = has_slash_or_dash && parts == 3;
    if (digits <= 5 || (has_dot && !date_shaped)) out.append(run);
    else out.push_back(U'#');
    i = j;
  }
  return out;
}

std::string redact_token(std::string_view token) {
  size_t sep = token.find("://");
  if (sep != std::string_view::npos) {
    std::string_view scheme = token.substr(0, sep);
    std::string_view rest = token.substr(sep + 3);
    // The authority ends at the first slash, question mark or hash, so an @ in the path or query
    // is not taken for the end of the user information.
    std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string out;
    out.append(scheme).append("://").append(host);
    if (host.size() < rest.size()) out.append("/\u2026");
    return out;
  }
  if (token.find('@') != std::string_view::npos && token.find('.') != std::string_view::npos) return "<email>";
  return std::string(token);
}

// Replaces quoted text by its length in code points: said "hi all" becomes said <6 chars>. An
// opening quote without a closing one is copied unchanged, and an apostrophe after a letter or
// digit, as in don't, opens nothing.
std::u32string redact_quotes(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    char32_t c = s[i];
    char32_t close = 0;
    if (c == U'"') close = U'"';
    else if (c == 0x201C) close = 0x201D;
    else if (c == U'\'' && (i == 0 || !letter_or_digit(s[i - 1]))) close = U'\'';
    if (close != 0) {
      size_t end = s.find(close, i + 1);
      if (end != std::u32string_view::npos) {
        std::string count = "<" + std::to_string(end - i - 1) + " chars>";
        for (char ch : count) out.push_back(static_cast<char32_t>(ch));
        i = end + 1;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// Carries on after a partial write or a signal interruption. On another error it returns false,
// though the beginning of the data may already be written.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t w = ::write(fd, data.data(), data.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

// The last `limit` bytes of a file as lines (invalid UTF-8 replaced); a file that
// cannot be opened counts as empty.
std::vector<std::string> tail_lines(const std::filesystem::path& path, size_t limit = 131072) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return {};
  // The start may fall inside a line or a UTF-8 character, so the first line returned can be a
  // fragment that begins with U+FFFD.
  std::streamoff start = size > static_cast<std::streamoff>(limit) ? size - static_cast<std::streamoff>(limit) : 0;
  in.seekg(start);
  std::string bytes(static_cast<size_t>(size - start), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file may yield fewer bytes than were measured; the unread zero bytes at the end are cut
  // off.
  bytes.resize(static_cast<size_t>(in.gcount()));
  std::string text = encode(decode(bytes));
  auto pieces = platform::split(text, '\n');
  if (pieces.back().empty()) pieces.pop_back();  // the final line break ends a line, it starts none
  return std::vector<std::string>(pieces.begin(), pieces.end());
}

}  // namespace

std::string log_time_stamp(int64_t unix_seconds) {
  std::string iso = platform::iso8601_utc(unix_seconds * 1000);  // "2026-12-31T08:21:52.000Z"
  // Removes the four characters before the final Z, which relies on iso8601_utc giving exactly
  // three decimals.
  return iso.erase(iso.size() - 5, 4);
}

std::string mask_numbers(std::string_view text) { return encode(mask_numbers32(decode(text))); }

std::string log_token(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (kept.size() >= 40) break;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == ':' || c == '_';
    if (ok) kept.push_back(c);
  }
  // Masking turns a digit run into # and never into nothing, so the dash stands only for input
  // without an allowed character.
  std::string masked = mask_numbers(kept);
  return masked.empty() ? "-" : masked;
}

std::string redact(std::string_view text) {
  // A title can hold anything, so all that follows the prefix is dropped, not just the parts the
  // later steps would recognize.
  if (text.size() > 5 && text.starts_with("title:")) return "title: (changed)";
  std::string joined;
  joined.reserve(text.size());
  bool first = true;
  for (std::string_view token : platform::split(text, ' ')) {
    if (!first) joined += ' ';
    first = false;
    joined += redact_token(token);
  }
  std::u32string s = mask_numbers32(redact_quotes(decode(joined)));
  std::string out = encode(s);
  // The cut counts code points, so it cannot split a UTF-8 character. It comes after masking, so
  // it cannot shorten a long digit run into one short enough to be kept.
  if (out.size() > 31 && s.size() > 400) {
    out = encode(std::u32string_view(s).substr(0, 400));
    out += "\u2026";
  }
  return out;
}

OpenedLog open_log_file(const std::filesystem::path& path) {
  OpenedLog r;
  r.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (r.fd < 0) {
    r.fd = -1;
    return r;
  }
  struct stat st{};
  // Taking over the existing length makes the size limit count what was written before this
  // opening.
  if (::fstat(r.fd, &st) == 0 && st.st_size > 0) r.length = static_cast<uint64_t>(st.st_size);
  return r;
}

bool install_log_file(const std::filesystem::path& path) {
  std::lock_guard l(g_install_mutex);
  OpenedLog opened = open_log_file(path);
  if (g_cell.load() != nullptr) {
    if (opened.fd >= 0) ::close(opened.fd);
    return false;
  }
  // A failed open still installs the cell, with fd -1: the menu actions know the path while
  // diag_log writes only to standard error.
  LogFile file{path, opened.fd >= 0 ? opened.length : 0, opened.fd};
  // The vector takes ownership before the pointer is published, so g_cell never points to a cell
  // that nothing owns.
  g_retired.push_back(std::make_unique<LogCell>(std::move(file), platform::PoisonPolicy::Report));
  g_cell.store(g_retired.back().get());
  return true;
}

bool log_installed() { return g_cell.load() != nullptr; }

void reset_log_for_tests() {
  std::lock_guard l(g_install_mutex);
  // Clearing the pointer first turns new loggers away; one that already holds it finds fd -1 after
  // the close below.
  LogCell* cell = g_cell.exchange(nullptr);
  if (cell == nullptr) return;
  cell->try_with([](LogFile& f) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
  });
}

void diag_log(std::string_view text) {
  // Line breaks would let a caller's text forge further lines.
  std::string flat(text);
  for (char& c : flat)
    if (c == '\n' || c == '\r') c = ' ';
  std::string redacted = redact(flat);

  std::string err = "[mivo-desktop] " + redacted + "\n";
  (void)write_all(STDERR_FILENO, err);

  LogCell* cell = g_cell.load();
  if (cell == nullptr) return;
  cell->try_with([&](LogFile& f) {
    int64_t seconds = platform::clock().unix_millis();
    // Rounds down for times before 1970 too: -1 ms gives -1 s, where plain division would give 0.
    seconds = seconds >= 0 ? seconds / 1000 : -((-seconds + 999) / 1000);
    std::string line = log_time_stamp(seconds) + " " + redacted + "\n";
    // Checked before writing: 999,950 bytes plus a 50-byte line still fits, while a 51-byte line
    // causes rotation.
    if (f.bytes_written + line.size() > kLogLimitBytes) {
      // Rotation stays under the lock so no other logger uses the closed descriptor. Errors in ec
      // are ignored; if the rename fails, the old file is reopened at its full length and a later
      // line that does not fit tries again.
      if (f.fd >= 0) ::close(f.fd);
      std::filesystem::path rotated = f.path.parent_path() / kRotatedLogFileName;
      std::error_code ec;
      std::filesystem::remove(rotated, ec);
      std::filesystem::rename(f.path, rotated, ec);
      OpenedLog reopened = open_log_file(f.path);
      f.fd = reopened.fd;
      f.bytes_written = reopened.fd >= 0 ? reopened.length : 0;
    }
    if (f.fd >= 0 && write_all(f.fd, line)) f.bytes_written += line.size();
  });
}

void flush_log() {
  LogCell* cell = g_cell.load();
  if (cell == nullptr) return;
  // Holding the lock keeps a rotation from closing the descriptor during the sync.
  cell->try_with([](LogFile& f) {
    if (f.fd >= 0) (void)::fdatasync(f.fd);
  });
}

void copy_diagnostics(core::Handle& app) {
  settings::Environment env = core::app_state(app).settings.with([](const settings::Settings& s) {
    return s.environment;
  });
  LogCell* cell = g_cell.load();
  std::filesystem::path path;
  // Only the path is copied under the lock. Other threads can log while the file is read, and the
  // diag_log call below can take the lock itself.
  if (cell == nullptr || !cell->try_with([&](LogFile& f) { path = f.path; })) {
    app::show_status(app, "No diagnostics yet", true);
    return;
  }
  std::vector<std::string> lines = tail_lines(path);
  if (lines.size() >= 200) {
    lines.erase(lines.begin(), lines.end() - 200);
  } else {
    std::vector<std::string> older = tail_lines(path.parent_path() / kRotatedLogFileName);
    // With 50 current lines and 300 older ones, want is 150: the newest 150 older lines go in
    // front, giving 200 in order of writing.
    size_t want = 200 - lines.size();
    if (older.size() > want) older.erase(older.begin(), older.end() - static_cast<std::ptrdiff_t>(want));
    older.insert(older.end(), lines.begin(), lines.end());
    lines = std::move(older);
  }
  std::string text = std::string(config::kProductName) + " " + config::kVersion + " diagnostics (" +
                     std::string(settings::environment_name(env)) + ", " + app.shell().os_name() + " " +
                     app.shell().arch_name() + ")\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  text += '\n';
  if (paste::write_pasteboard_text(app.desktop(), text)) {
    diag_log("diagnostics copied");
    app::show_status(app, "Diagnostics copied \u00b7 paste them into your message to MIVO", true);
  } else {
    app::show_status(app, "Could not copy diagnostics \u00b7 use Open log folder", true);
  }
}

void open_log_folder(core::Handle& app) {
  LogCell* cell = g_cell.load();
  std::filesystem::path folder;
  // The folder is empty when the log path has no directory part.
  if (cell == nullptr || !cell->try_with([&](LogFile& f) { folder = f.path.parent_path(); }) || folder.empty()) {
    app::show_status(app, "No log folder yet", true);
    return;
  }
  if (!app.shell().open_path(folder)) app::show_status(app, "Could not open the log folder", true);
}

}  // namespace mivo::diag
