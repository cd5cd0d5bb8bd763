/*
 * Assembles the application context from built-in constants, the asset table and the capability
 * table, then answers the shell's requests from it. build_context must succeed before
 * install_context registers the access check and the page handler, which both keep referring to
 * that context. A local page request goes from path to asset key to decompressed body, and HTML
 * pages also get a content security policy extended with script hashes. Deep links are recognised
 * by the schemes that build_context stored in the plug-in settings.
 */
#include "config/context.h"

#include <charconv>

#include "config/build_settings.h"
#include "platform/url.h"

namespace mivo::config {

// "x.staging" gives "x" and "x" gives "x.staging"; at most one ending is removed.
std::string sibling_identifier(std::string_view identifier) {
  std::string_view suffix = kStagingSuffix;
  if (identifier.ends_with(suffix)) return std::string(identifier.substr(0, identifier.size() - suffix.size()));
  return std::string(identifier) + std::string(suffix);
}

std::string SemVer::to_text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

namespace {

bool parse_number(std::string_view s, uint64_t& out) {
  // "0" is a number here, "01" and empty text are not.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars stops at the first character that is no digit, so the end must be checked too: "3a"
  // would otherwise pass as 3. A value too large for 64 bits sets ec.
  return ec == std::errc() && end == s.data() + s.size();
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones in a pre-release
// carry no leading zero.
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches doubled, leading and trailing dots, such as "a..b" or "rc.".
    if (id.empty()) return false;
    bool digits = true;
    for (char c : id) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') digits = false;
    }
    // With the rule on, "rc.01" is refused while "rc.0" and "rc.0a" pass. Build metadata is
    // checked without it, so "001" is fine there.
    if (numeric_rule && digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::string base_policy() {
  return std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                     "img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost https://") +
         kWebAppHost + " https://" + kStagingWebAppHost;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto fail = [&] { return std::unexpected("invalid semantic version \"" + std::string(text) + "\""); };
  SemVer v;
  std::string_view core = text;
  // Build metadata is cut off before the pre-release because it may contain hyphens: "1.0.0+a-b"
  // has build "a-b" and no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return fail();
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return fail();
    core = core.substr(0, dash);
  }
  auto d1 = core.find('.');
  if (d1 == std::string_view::npos) return fail();
  auto d2 = core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return fail();
  if (!parse_number(core.substr(0, d1), v.major) || !parse_number(core.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(core.substr(d2 + 1), v.patch))
    return fail();
  return v;
}

std::expected<AppContext, std::string> build_context(AssetRecord assets) {
  AppContext c;
  // 1. Identity, policy, folders, icons and packaging.
  c.config.product_name = kProductName;
  c.config.executable_name = kExecutableName;
  c.config.version = kVersion;
  c.config.identifier = kIdentifier;
  c.config.content_security_policy = base_policy();
  c.config.frontend_dist = kFrontendDist;
  c.config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.config.packaging = platform::OrderedJson::object();
  c.config.packaging["macOS"]["minimumSystemVersion"] = "10.13";
  c.config.packaging["iOS"]["minimumSystemVersion"] = "15.0";
  // 2. Plug-in settings, "deep-link" first.
  c.config.plugins = platform::OrderedJson::object();
  // is_deep_link reads this same path of keys, so the two must change together.
  c.config.plugins["deep-link"]["desktop"]["schemes"] = platform::OrderedJson::array({kDeepLinkScheme});
  c.config.plugins["updater"]["pubkey"] = kUpdaterPubkey;
  c.config.plugins["updater"]["requireSignedVersion"] = true;
  c.config.plugins["updater"]["windows"]["installMode"] = "passive";
  // 3. Package information.
  c.package.name = kProductName;
  // The configuration keeps the version as text while the package holds it parsed; a malformed
  // constant stops the build of the context.
  auto version = parse_semver(kVersion);
  if (!version) return std::unexpected(version.error());
  c.package.version = *version;
  c.package.authors = kAuthors;
  c.package.description = kDescription;
  c.package.package_name = kPackageName;
  // 4-5. Permission catalogue and granted commands.
  auto table = build_capability_table();
  if (!table) return std::unexpected(table.error());
  c.capabilities = std::move(*table);
  // 6. The record.
  c.default_icon = embedded_default_icon();
  c.assets = assets;
  return c;
}

std::string page_policy(const AppContext& context, std::string_view page_key) {
  std::string extra;
  // Each hash brings its own leading space, so the result can be inserted directly behind 'self'.
  for (auto h : context.assets.script_hashes) extra += " " + std::string(h);
  for (auto h : page_hashes(context.assets, page_key)) extra += " " + std::string(h);
  std::string policy = context.config.content_security_policy;
  const std::string directive = "script-src 'self'";
  // Hashes "h1" and "h2" give "script-src 'self' h1 h2; style-src ...". The insertion goes into a
  // copy, so one page's hashes do not reach another's policy.
  if (auto at = policy.find(directive); at != std::string::npos) policy.insert(at + directive.size(), extra);
  return policy;
}

platform::SchemeResponse serve_local(const AppContext& context, std::string_view request_path) {
  platform::SchemeResponse r;
  // The resolved key, not the requested path, decides the asset, the content type and the policy.
  std::string key = resolve_asset_key(context.assets, request_path);
  const AssetEntry* entry = find_asset(context.assets, key);
  if (!entry) {
    r.status = 404;
    r.content_type = "text/plain";
    r.body = "not found";
    return r;
  }
  auto body = decompress_asset(entry->data);
  if (!body) {
    r.status = 500;
    r.content_type = "text/plain";
    r.body = body.error();
    return r;
  }
  r.content_type = content_type_for(key);
  r.body = std::move(*body);
  // Other asset types go out without this header. Success leaves the status at the response's
  // default.
  if (key.ends_with(".html")) r.headers.emplace_back("Content-Security-Policy", page_policy(context, key));
  return r;
}

// Only the scheme counts, compared exactly; host, path and parameters are not checked here. Text
// that does not parse as a URL is no deep link.
bool is_deep_link(const AppContext& context, std::string_view url) {
  auto parsed = platform::parse_url(url);
  if (!parsed) return false;
  const auto& plugins = context.config.plugins;
  auto dl = plugins.find("deep-link");
  // Each level is tested before it is read, so missing settings mean no deep links instead of an
  // error.
  if (dl == plugins.end() || !dl->contains("desktop") || !(*dl)["desktop"].contains("schemes")) return false;
  for (const auto& scheme : (*dl)["desktop"]["schemes"])
    if (scheme.is_string() && scheme.get<std::string>() == parsed->scheme) return true;
  return false;
}

void install_context(platform::Shell& shell, const AppContext& context) {
  // Both callbacks refer to this particular object, so the context must not be moved elsewhere
  // after installation.
  shell.set_access_check(make_access_check(context.capabilities));
  shell.set_scheme_handler([&context](const std::string& path) { return serve_local(context, path); });
}

}  // namespace mivo::config
