// The embedded asset table: request paths to keys, Brotli round trips, the
// script hashes and the policy on every page.
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "config/assets.h"
#include "config/build_settings.h"
#include "config/context.h"
#include "support/files.h"

namespace mivo::config {
namespace {

std::vector<uint8_t> brotli(std::string_view bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 64;
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string sha256_source(std::string_view bytes) {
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

// A small table made in the test, so the path rules do not depend on which
// pages the program carries today.
class SmallTable : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = {{"/app.js", "console.log(1)"},
              {"/hud.html", "<!doctype html><title>bar</title>"},
              {"/hud.js", "let x = 2;"},
              {"/index.html", "<!doctype html><title>settings</title>"},
              {"/my file.css", "body{}"},
              {"/sub/index.html", "<!doctype html><title>sub</title>"},
              {"/tray-mac.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0')}};
    for (const auto& [k, v] : files_) streams_.push_back(brotli(v));
    size_t i = 0;
    for (const auto& [k, v] : files_) {
      entries_.push_back(AssetEntry{k, streams_[i], v.size()});
      ++i;
    }
    hashes_ = {sha256_source("console.log(1)"), sha256_source("let x = 2;")};
    std::sort(hashes_.begin(), hashes_.end());
    for (const auto& h : hashes_) hash_views_.push_back(h);
    pages_ = {{"/hud.html", {}}, {"/index.html", {}}, {"/sub/index.html", {}}};
    AssetRecord record{entries_, hash_views_, pages_};
    auto built = build_context(record);
    ASSERT_TRUE(built.has_value()) << built.error();
    context_ = std::move(*built);
  }

  std::map<std::string, std::string> files_;
  std::vector<std::vector<uint8_t>> streams_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string> hashes_;
  std::vector<std::string_view> hash_views_;
  std::vector<PageHashes> pages_;
  AppContext context_;
};

TEST_F(SmallTable, RequestPathsResolveToKeys) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"hud", "/hud.html"},
      {"/hud", "/hud.html"},
      {"hud.html", "/hud.html"},
      {"hud.html/", "/hud.html"},
      {"/hud.js", "/hud.js"},
      {"/missing.js", "/index.html"},
      {"/missing/deeper", "/index.html"},
      {"/my%20file.css", "/my file.css"},
      {"/my file.css", "/my file.css"},
      {"/%68ud.html", "/hud.html"},
      {"/bad%zzescape", "/index.html"},
      {"/sub", "/sub/index.html"},
      {"/sub/", "/sub/index.html"},
      {"/hud.html?env=production", "/hud.html"},
      {"/HUD.html", "/index.html"},
      {"/../hud.html", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_asset_key(context_.assets, c.path), c.key) << "path " << c.path;
}

TEST_F(SmallTable, ServesBytesTypeAndPolicy) {
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},       {"/hud", "/hud.html", "text/html"},
      {"/hud.js", "/hud.js", "text/javascript"}, {"/my%20file.css", "/my file.css", "text/css"},
      {"/tray-mac.png", "/tray-mac.png", "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = serve_local(context_, c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(r.body, files_.at(c.key));
    auto csp = std::find_if(r.headers.begin(), r.headers.end(),
                            [](const auto& h) { return h.first == "Content-Security-Policy"; });
    bool page = std::string_view(c.key).ends_with(".html");
    ASSERT_EQ(csp != r.headers.end(), page);
    if (page) {
      // The hashes of every script, whichever page it is.
      std::string want = "default-src 'self'; script-src 'self' " + hashes_[0] + " " + hashes_[1] +
                         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self' ipc: "
                         "http://ipc.localhost https://" +
                         kWebAppHost + " https://" + kStagingWebAppHost;
      EXPECT_EQ(csp->second, want);
    }
  }
}

TEST_F(SmallTable, CorruptStreamFailsOnlyThatRequest) {
  std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> truncated = streams_[0];
  truncated.resize(truncated.size() / 2);
  for (const auto& bad : {junk, truncated}) {
    entries_[1].data = bad;  // "/hud.html"
    context_.assets.entries = entries_;
    auto r = serve_local(context_, "/hud.html");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(serve_local(context_, "/hud.js").status, 200);
  }
}

TEST(AssetTable, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html"},     {"/a.js", "text/javascript"}, {"/a.css", "text/css"},
      {"/a.png", "image/png"},      {"/a.svg", "image/svg+xml"},  {"/a.json", "application/json"},
      {"/a.bin", "application/octet-stream"}, {"/html", "application/octet-stream"},
  };
  for (auto [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

// ---- the table compiled into the program

std::filesystem::path repo_root() { return std::filesystem::path(__FILE__).parent_path().parent_path(); }

using test::read_file;

TEST(EmbeddedAssets, HoldsEveryUiFileAndRoundTrips) {
  AssetRecord record = embedded_assets();
  std::vector<std::string> want;
  for (const auto& e : std::filesystem::recursive_directory_iterator(repo_root() / "ui")) {
    if (!e.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(e.path(), repo_root() / "ui").generic_string();
    if (rel.starts_with("test/") || rel.find("/test/") != std::string::npos || rel.starts_with(".") ||
        rel.find("/.") != std::string::npos)
      continue;
    want.push_back("/" + rel);
  }
  std::sort(want.begin(), want.end());
  std::vector<std::string> keys;
  for (const auto& e : record.entries) keys.push_back(std::string(e.key));
  EXPECT_EQ(keys, want) << "the build packs the ui folder; reconfigure after adding files";
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (const auto& e : record.entries) {
    SCOPED_TRACE(std::string(e.key));
    auto bytes = decompress_asset(e.data);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(*bytes, read_file(repo_root() / "ui" / std::string(e.key.substr(1))));
    EXPECT_EQ(bytes->size(), e.size);
  }
  ASSERT_NE(find_asset(record, "/index.html"), nullptr);
}

TEST(EmbeddedAssets, ScriptHashesAreThoseOfTheServedScripts) {
  AssetRecord record = embedded_assets();
  std::vector<std::string> want;
  for (const auto& e : record.entries) {
    if (!e.key.ends_with(".js")) continue;
    auto bytes = decompress_asset(e.data);
    ASSERT_TRUE(bytes.has_value());
    want.push_back(sha256_source(*bytes));
  }
  std::sort(want.begin(), want.end());
  std::vector<std::string> got(record.script_hashes.begin(), record.script_hashes.end());
  EXPECT_EQ(got, want);
  for (const auto& h : got) EXPECT_EQ(h.size(), 53u) << h;
  // Every page has an entry, and none carries inline script.
  for (const auto& e : record.entries) {
    if (!e.key.ends_with(".html")) continue;
    auto it = std::find_if(record.page_hashes.begin(), record.page_hashes.end(),
                           [&](const PageHashes& p) { return p.page == e.key; });
    ASSERT_NE(it, record.page_hashes.end()) << e.key;
    EXPECT_TRUE(it->hashes.empty());
  }
}

// A page naming a file the table lacks would load without its script or style.
TEST(EmbeddedAssets, EveryFileAPageNamesIsInTheTable) {
  AssetRecord record = embedded_assets();
  const std::regex named(R"re((?:src|href)="([^"]+)")re");
  for (const auto& e : record.entries) {
    if (!e.key.ends_with(".html")) continue;
    auto page = decompress_asset(e.data);
    ASSERT_TRUE(page.has_value());
    for (std::sregex_iterator it(page->begin(), page->end(), named), end; it != end; ++it) {
      std::string file = (*it)[1];
      if (file.find(':') != std::string::npos || file.starts_with("#")) continue;
      EXPECT_NE(find_asset(record, "/" + file), nullptr) << e.key << " names " << file;
    }
  }
}

TEST(EmbeddedAssets, PageEngineIsCarriedForInjectionOnly) {
  auto engine = repo_root() / "engine" / "dist" / "engine.js";
  if (!std::filesystem::exists(engine)) GTEST_SKIP() << "engine not built";
  auto text = injected_script("engine.js");
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, read_file(engine));
  EXPECT_EQ(find_asset(embedded_assets(), "/engine.js"), nullptr);
  EXPECT_FALSE(injected_script("nothing.js").has_value());
}

}  // namespace
}  // namespace mivo::config
