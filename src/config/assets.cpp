/*
 * Finds embedded assets and unpacks them. resolve_asset_key turns a request path into a table key,
 * find_asset returns its entry, decompress_asset restores the bytes and content_type_for names
 * their type. injected_script does lookup and unpacking in one call on a separate table. The
 * lookups are binary searches, so the tables must stay sorted in byte order.
 */
#include "config/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "platform/url.h"

namespace mivo::config {

namespace {

const AssetEntry* find_in(std::span<const AssetEntry> entries, std::string_view key) {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // lower_bound gives the first key not less than the one sought, which may be a different key,
  // hence the comparison.
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

}  // namespace

const AssetEntry* find_asset(const AssetRecord& record, std::string_view key) {
  return find_in(record.entries, key);
}

std::span<const std::string_view> page_hashes(const AssetRecord& record, std::string_view page) {
  auto it = std::lower_bound(record.page_hashes.begin(), record.page_hashes.end(), page,
                             [](const PageHashes& e, std::string_view k) { return e.page < k; });
  if (it == record.page_hashes.end() || it->page != page) return {};
  return it->hashes;
}

// "/hud/" is trimmed to "hud" and tried as "/hud", "/hud.html" and "/hud/index.html"; the first
// key in the table wins.
std::string resolve_asset_key(const AssetRecord& record, std::string_view request_path) {
  // The shell hands over the URL's path; a query or fragment plays no part.
  if (auto cut = request_path.find_first_of("?#"); cut != std::string_view::npos)
    request_path = request_path.substr(0, cut);
  std::string path;
  // Decoded only after the cut above, so an escaped "%3F" stays part of the path instead of
  // starting a query.
  if (auto decoded = platform::percent_decode(request_path)) {
    path = std::move(*decoded);
  } else {
    return "/index.html";  // a malformed escape names no asset
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  size_t lead = path.find_first_not_of('/');
  path = lead == std::string::npos ? std::string() : path.substr(lead);
  if (path.empty()) path = "index.html";
  std::string key = "/" + path;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"})
    if (find_asset(record, candidate)) return candidate;
  return "/index.html";
}

std::expected<std::string, std::string> decompress_asset(std::span<const uint8_t> data) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::unexpected("out of memory");
  std::string out;
  size_t avail_in = data.size();
  const uint8_t* next_in = data.data();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no output buffer offered, the decoder keeps its output inside and
    // BrotliDecoderTakeOutput fetches it.
    size_t avail_out = 0;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, nullptr, nullptr);
    // Zero asks for whatever is ready; the call then stores the number of bytes it gave.
    size_t chunk = 0;
    const uint8_t* got = BrotliDecoderTakeOutput(st, &chunk);
    out.append(reinterpret_cast<const char*>(got), chunk);
    while (BrotliDecoderHasMoreOutput(st)) {
      got = BrotliDecoderTakeOutput(st, &chunk);
      out.append(reinterpret_cast<const char*>(got), chunk);
    }
  }
  // All input is supplied at once, so a request for more means a truncated stream. Bytes left over
  // after the end also count as failure.
  bool ok = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  // The error code is read from the decoder, so this must come before it is destroyed.
  std::string err = r == BROTLI_DECODER_RESULT_ERROR
                        ? BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st))
                        : "truncated or trailing data";
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::unexpected("asset does not decompress: " + err);
  return out;
}

std::string content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},          {".png", "image/png"},       {".svg", "image/svg+xml"},
      {".json", "application/json"}, {".ico", "image/x-icon"},    {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".woff2", "font/woff2"},    {".txt", "text/plain"},
  };
  // The comparison is case-sensitive: "/a.PNG" gets the fallback type.
  for (auto [ext, type] : kTypes)
    if (key.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

// Names have no leading "/" here. Each call decompresses again; nothing is cached.
std::expected<std::string, std::string> injected_script(std::string_view name) {
  const AssetEntry* e = find_in(embedded_scripts(), name);
  if (!e) return std::unexpected("no embedded script " + std::string(name));
  return decompress_asset(e->data);
}

}  // namespace mivo::config
