#pragma once
// URL parsing on GLib's GUri: scheme and host lower-cased, port when given, user
// info, path, query and fragment kept as written. Non-special schemes parse too
// ("mivo:auth?code=1" has the path "auth"). Query pairs use form encoding
// ("+" is a space, percent escapes decoded).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivo::platform {

struct Url {
  std::string scheme;                  // lower case
  std::optional<std::string> user;     // user info, as written
  std::optional<std::string> host;     // lower case; none for "mivo:auth"
  std::optional<uint16_t> port;        // only when written
  std::string path;                    // as written (percent escapes kept)
  std::optional<std::string> query;    // without "?"
  std::optional<std::string> fragment; // without "#"

  // The port, or the scheme's default for http (80), https (443), ws (80), wss (443).
  std::optional<uint16_t> port_or_default() const;
  // "scheme://host[:port]"; empty for URLs without a host.
  std::string origin() const;
};

std::expected<Url, std::string> parse_url(std::string_view text);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
QueryPairs parse_form_query(std::string_view query);
std::string form_encode(const QueryPairs& pairs);
// Percent-encodes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~).
std::string percent_encode(std::string_view s);
// None when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view s);
// First value of a key in a form query.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

}  // namespace mivo::platform
