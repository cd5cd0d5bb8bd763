// Build-time packer of the embedded asset table: Brotli-compresses every asset,
// hashes the scripts as served and writes one C++ source with the constant tables.
//   mivo_pack_assets --out FILE.cpp [--asset /KEY=PATH]... [--script NAME=PATH]...
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Input {
  std::string key;
  std::string path;
};

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

bool is_text(const std::string& key) {
  for (const char* ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt"})
    if (key.ends_with(ext)) return true;
  return false;
}

bool compress(const std::string& key, const std::string& bytes, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             is_text(key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

// "'sha256-" + Base64 of the digest + "'"
std::string script_hash(const std::string& bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return out;
}

// A page may not carry inline script: the policy would block it.
bool has_inline_script(const std::string& html) {
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    size_t end = lower.find('>', at);
    if (end == std::string::npos) return true;
    std::string tag = lower.substr(at, end - at);
    if (tag.find(" src=") == std::string::npos && tag.find("\tsrc=") == std::string::npos &&
        tag.find("\nsrc=") == std::string::npos)
      return true;
    at = end;
  }
  return false;
}

std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& o, const std::string& name, const std::string& bytes) {
  o << "alignas(16) constexpr uint8_t " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) o << "\n ";
    o << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  if (bytes.empty()) o << " 0";
  o << "\n};\n";
}

// The default window icon: 32 x 32 RGBA, raw. A rounded tile in the product
// colour with a light ring.
std::string default_icon() {
  const int n = 32;
  std::string px(n * n * 4, '\0');
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      double cx = x + 0.5 - n / 2.0, cy = y + 0.5 - n / 2.0;
      double ax = std::max(0.0, std::abs(cx) - 9.0), ay = std::max(0.0, std::abs(cy) - 9.0);
      bool tile = ax * ax + ay * ay <= 7.0 * 7.0;
      double r = std::sqrt(cx * cx + cy * cy);
      bool ring = r >= 6.0 && r <= 9.5;
      uint8_t* p = reinterpret_cast<uint8_t*>(&px[(y * n + x) * 4]);
      if (!tile) continue;
      if (ring) {
        p[0] = 0xF4, p[1] = 0xF7, p[2] = 0xFB;
      } else {
        p[0] = 0x1F, p[1] = 0x5E, p[2] = 0xD8;
      }
      p[3] = 0xFF;
    }
  }
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_path;
  std::vector<Input> assets, scripts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "pack_assets: " << a << " needs a value\n";
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--out") {
      out_path = v;
      continue;
    }
    auto eq = v.find('=');
    if (eq == std::string::npos || (a != "--asset" && a != "--script")) {
      std::cerr << "pack_assets: bad argument " << a << " " << v << "\n";
      return 2;
    }
    (a == "--asset" ? assets : scripts).push_back({v.substr(0, eq), v.substr(eq + 1)});
  }
  if (out_path.empty()) {
    std::cerr << "pack_assets: --out is required\n";
    return 2;
  }
  auto by_key = [](const Input& a, const Input& b) { return a.key < b.key; };
  std::sort(assets.begin(), assets.end(), by_key);
  std::sort(scripts.begin(), scripts.end(), by_key);

  std::ostringstream o;
  o << "// Generated by mivo_pack_assets; do not edit.\n"
       "#include <cstdint>\n#include <string_view>\n\n#include \"config/assets.h\"\n#include \"config/context.h\"\n\n"
       "namespace mivo::config {\nnamespace {\n\n";
  std::vector<std::string> hashes, pages;
  std::vector<size_t> sizes;
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& in = assets[i];
    if (in.key.empty() || in.key[0] != '/' || (i > 0 && assets[i - 1].key == in.key)) {
      std::cerr << "pack_assets: bad or repeated key " << in.key << "\n";
      return 1;
    }
    std::string bytes, packed;
    if (!read_file(in.path, bytes)) {
      std::cerr << "pack_assets: cannot read " << in.path << "\n";
      return 1;
    }
    if (!compress(in.key, bytes, packed)) {
      std::cerr << "pack_assets: cannot compress " << in.path << "\n";
      return 1;
    }
    if (in.key.ends_with(".js")) hashes.push_back(script_hash(bytes));
    if (in.key.ends_with(".html")) {
      if (has_inline_script(bytes)) {
        std::cerr << "pack_assets: " << in.path << " holds an inline script, which the page policy blocks\n";
        return 1;
      }
      pages.push_back(in.key);
    }
    sizes.push_back(bytes.size());
    write_bytes(o, "asset" + std::to_string(i), packed);
  }
  for (size_t i = 0; i < scripts.size(); ++i) {
    std::string bytes, packed;
    if (!read_file(scripts[i].path, bytes) || !compress(scripts[i].key, bytes, packed)) {
      std::cerr << "pack_assets: cannot read or compress " << scripts[i].path << "\n";
      return 1;
    }
    sizes.push_back(bytes.size());
    write_bytes(o, "script" + std::to_string(i), packed);
  }
  std::sort(hashes.begin(), hashes.end());
  std::sort(pages.begin(), pages.end());

  o << "\nconstexpr AssetEntry kEntries[] = {\n";
  for (size_t i = 0; i < assets.size(); ++i)
    o << "  {" << literal(assets[i].key) << ", {asset" << i << ", sizeof asset" << i << "}, " << sizes[i] << "},\n";
  if (assets.empty()) o << "  {\"\", {}, 0},\n";
  o << "};\n\nconstexpr AssetEntry kScripts[] = {\n";
  for (size_t i = 0; i < scripts.size(); ++i)
    o << "  {" << literal(scripts[i].key) << ", {script" << i << ", sizeof script" << i << "}, "
      << sizes[assets.size() + i] << "},\n";
  if (scripts.empty()) o << "  {\"\", {}, 0},\n";
  o << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
  for (const auto& h : hashes) o << "  " << literal(h) << ",\n";
  if (hashes.empty()) o << "  \"\",\n";
  // No page holds an inline script (checked above), so every page's own list is empty.
  o << "};\n\nconstexpr PageHashes kPageHashes[] = {\n";
  for (const auto& p : pages) o << "  {" << literal(p) << ", {}},\n";
  if (pages.empty()) o << "  {\"\", {}},\n";
  o << "};\n\n";
  write_bytes(o, "kIcon", default_icon());
  o << "\n}  // namespace\n\n"
       "AssetRecord embedded_assets() {\n"
       "  return AssetRecord{std::span(kEntries, "
    << assets.size() << "), std::span(kScriptHashes, " << hashes.size() << "), std::span(kPageHashes, "
    << pages.size()
    << ")};\n}\n\n"
       "std::span<const AssetEntry> embedded_scripts() { return std::span(kScripts, "
    << scripts.size()
    << "); }\n\n"
       "WindowIcon embedded_default_icon() { return WindowIcon{32, 32, std::span(kIcon, sizeof kIcon)}; }\n\n"
       "}  // namespace mivo::config\n";

  std::string text = o.str();
  std::string tmp = out_path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) {
      std::cerr << "pack_assets: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out_path.c_str()) != 0) {
    std::cerr << "pack_assets: cannot replace " << out_path << "\n";
    return 1;
  }
  return 0;
}
