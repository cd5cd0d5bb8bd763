#include "platform/url.h"

#include <glib.h>

#include "platform/text.h"

namespace mivo::platform {

std::optional<uint16_t> Url::port_or_default() const {
  if (port) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

std::string Url::origin() const {
  if (!host) return {};
  std::string o = scheme + "://" + *host;
  if (port) o += ":" + std::to_string(*port);
  return o;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  std::string copy(text);
  GError* err = nullptr;
  GUri* uri = g_uri_parse(copy.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), &err);
  if (!uri) {
    std::string why = err ? err->message : "invalid URL";
    if (err) g_error_free(err);
    return std::unexpected(why);
  }
  Url u;
  u.scheme = ascii_lower(g_uri_get_scheme(uri));
  if (const char* ui = g_uri_get_userinfo(uri)) u.user = ui;
  if (const char* h = g_uri_get_host(uri)) u.host = ascii_lower(h);
  int port = g_uri_get_port(uri);
  if (port > 0 && port <= 65535) u.port = static_cast<uint16_t>(port);
  u.path = g_uri_get_path(uri);
  if (const char* q = g_uri_get_query(uri)) u.query = q;
  if (const char* f = g_uri_get_fragment(uri)) u.fragment = f;
  g_uri_unref(uri);
  return u;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size() || !g_ascii_isxdigit(s[i + 1]) || !g_ascii_isxdigit(s[i + 2])) return std::nullopt;
    out.push_back(static_cast<char>(g_ascii_xdigit_value(s[i + 1]) * 16 + g_ascii_xdigit_value(s[i + 2])));
    i += 2;
  }
  return out;
}

std::string percent_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

static std::string form_decode_part(std::string_view s) {
  std::string plus(s);
  for (char& c : plus)
    if (c == '+') c = ' ';
  // A malformed escape stays as written, the way browsers read forms.
  auto d = percent_decode(plus);
  return d ? *d : plus;
}

QueryPairs parse_form_query(std::string_view query) {
  QueryPairs pairs;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string_view part = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      if (eq == std::string_view::npos)
        pairs.emplace_back(form_decode_part(part), "");
      else
        pairs.emplace_back(form_decode_part(part.substr(0, eq)), form_decode_part(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

static std::string form_encode_part(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == ' ')
      out.push_back('+');
    else if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*')
      out.push_back(static_cast<char>(c));
    else
      out += percent_encode(std::string_view(reinterpret_cast<const char*>(&c), 1));
  }
  return out;
}

std::string form_encode(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_encode_part(k);
    out.push_back('=');
    out += form_encode_part(v);
  }
  return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  for (auto& [k, v] : parse_form_query(query))
    if (k == key) return v;
  return std::nullopt;
}

}  // namespace mivo::platform
