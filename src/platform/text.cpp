#include "platform/text.h"

#include <glib.h>

namespace mivo::platform {

std::string base64_encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  gchar* out = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string r(out);
  g_free(out);
  return r;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  auto bad = [] { return std::unexpected(std::string("invalid Base64")); };
  if (text.size() % 4 != 0) return bad();
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      if (i + 2 < text.size()) return bad();
      ++pad;
    } else if (!alpha || pad > 0) {
      return bad();
    }
  }
  if (pad > 2) return bad();
  if (text.empty()) return std::string();
  std::string copy(text);
  gsize len = 0;
  guchar* out = g_base64_decode(copy.c_str(), &len);
  std::string r(reinterpret_cast<const char*>(out), len);
  g_free(out);
  return r;
}

// GLib refuses NUL bytes inside a counted string, but U+0000 is valid UTF-8:
// check and repair the runs between them.
bool is_valid_utf8(std::string_view text) {
  for (std::string_view run : split(text, '\0'))
    if (!run.empty() && !g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) return false;
  return true;
}

static std::string make_valid(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  bool first = true;
  for (std::string_view run : split(text, '\0')) {
    if (!first) out.push_back('\0');
    first = false;
    if (run.empty()) continue;
    gchar* v = g_utf8_make_valid(run.data(), static_cast<gssize>(run.size()));
    out += v;
    g_free(v);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::string valid = make_valid(text);
  std::u16string out;
  out.reserve(valid.size());
  const char* p = valid.data();
  const char* end = p + valid.size();
  while (p < end) {
    gunichar c = g_utf8_get_char(p);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    p = g_utf8_next_char(p);
  }
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
  if (units.empty()) return std::string();
  glong written = 0;
  GError* err = nullptr;
  gchar* out = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()), units.size(), nullptr, &written,
                               &err);
  if (!out) {
    if (err) g_error_free(err);
    return std::nullopt;
  }
  std::string r(out, written);
  g_free(out);
  return r;
}

size_t utf16_length(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

size_t scalar_count(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string utf8_prefix(std::string_view text, size_t max_scalars) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) {
      if (count == max_scalars) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

std::string ascii_lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return ascii_lower(a) == ascii_lower(b);
}

std::string trim_unicode(std::string_view s) {
  std::string valid = make_valid(s);
  const char* begin = valid.data();
  const char* end = begin + valid.size();
  while (begin < end) {
    gunichar c = g_utf8_get_char(begin);
    if (!g_unichar_isspace(c)) break;
    begin = g_utf8_next_char(begin);
  }
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev) break;
    gunichar c = g_utf8_get_char(prev);
    if (!g_unichar_isspace(c)) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

}  // namespace mivo::platform
