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

bool is_valid_utf8(std::string_view text) { return g_utf8_validate(text.data(), text.size(), nullptr); }

static std::string make_valid(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  gchar* v = g_utf8_make_valid(text.data(), text.size());
  std::string r(v);
  g_free(v);
  return r;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::string valid = make_valid(text);
  glong written = 0;
  gunichar2* out = g_utf8_to_utf16(valid.data(), valid.size(), nullptr, &written, nullptr);
  if (!out) return {};
  std::u16string r(reinterpret_cast<const char16_t*>(out), written);
  g_free(out);
  return r;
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

}  // namespace mivo::platform
