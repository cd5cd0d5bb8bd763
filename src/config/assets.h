#pragma once
// The embedded asset table: every local page, script, style and picture, each a
// Brotli stream made at build time, keyed by absolute path ("/hud.html"), with the
// SHA-256 hashes of the scripts as served ("'sha256-...'") and a per-page hash list.
// serve_local_path answers a request to the local origin from the table.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace mivo::config {

struct AssetEntry {
  std::string_view key;                // absolute path, begins with "/"
  std::span<const uint8_t> data;       // one Brotli stream
  size_t size = 0;                     // bytes as served
};

struct PageHashes {
  std::string_view page;               // a page key, "/hud.html"
  std::span<const std::string_view> hashes;
};

// Fixed data; the spans point into storage that lives as long as the program.
struct AssetRecord {
  std::span<const AssetEntry> entries;            // ascending byte order of keys
  std::span<const std::string_view> script_hashes;  // ascending byte order
  std::span<const PageHashes> page_hashes;        // ascending byte order of pages
};

// The table compiled into the program.
AssetRecord embedded_assets();

// The scripts the shell injects into the web app (the page engine), by file
// name ("engine.js"); they are not served under the local origin.
std::span<const AssetEntry> embedded_scripts();
std::expected<std::string, std::string> injected_script(std::string_view name);

// Exact key lookup.
const AssetEntry* find_asset(const AssetRecord& record, std::string_view key);
// The per-page hash list of a page key (empty when it has none).
std::span<const std::string_view> page_hashes(const AssetRecord& record, std::string_view page);

// The key a request path resolves to: percent-decoded, without trailing and
// leading "/", "" standing for "index.html"; then the path, the path + ".html",
// the path + "/index.html", and finally "/index.html".
std::string resolve_asset_key(const AssetRecord& record, std::string_view request_path);

// Decompresses one whole Brotli stream.
std::expected<std::string, std::string> decompress_asset(std::span<const uint8_t> data);

// Content type by the key's extension ("text/html", "text/javascript", ...).
std::string content_type_for(std::string_view key);

}  // namespace mivo::config
