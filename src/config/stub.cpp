// First bodies; the real ones follow.

#include "config/context.h"

namespace mivo::config {

AssetRecord embedded_assets() { return {}; }
const AssetEntry* find_asset(const AssetRecord&, std::string_view) { return nullptr; }
std::span<const std::string_view> page_hashes(const AssetRecord&, std::string_view) { return {}; }
std::string resolve_asset_key(const AssetRecord&, std::string_view) { return "/index.html"; }
std::expected<std::string, std::string> decompress_asset(std::span<const uint8_t>) {
  return std::unexpected("not available");
}
std::string content_type_for(std::string_view) { return "application/octet-stream"; }

std::expected<UrlPattern, std::string> parse_url_pattern(std::string_view text) {
  UrlPattern p;
  p.text = text;
  return p;
}
bool url_pattern_matches(const UrlPattern&, std::string_view) { return false; }
std::expected<WindowPattern, std::string> parse_window_pattern(std::string_view text) {
  return WindowPattern{std::string(text)};
}
bool window_pattern_matches(const WindowPattern& p, std::string_view label) { return p.glob == label; }
std::optional<std::vector<const ResolvedGrant*>> check_command_access(const CapabilityTable&, std::string_view,
                                                                      std::string_view, std::string_view,
                                                                      const Origin&) {
  return std::nullopt;
}
std::string refusal_text(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }
platform::AccessCheck make_access_check(const CapabilityTable&) {
  return [](const platform::CallOrigin&, const std::string&) -> platform::Status { return {}; };
}
std::expected<CapabilityTable, std::string> build_capability_table() { return CapabilityTable{}; }

std::string sibling_identifier(std::string_view identifier) {
  std::string_view s = kStagingSuffix;
  if (identifier.ends_with(s)) return std::string(identifier.substr(0, identifier.size() - s.size()));
  return std::string(identifier) + std::string(s);
}
std::string SemVer::to_text() const { return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch); }
std::expected<SemVer, std::string> parse_semver(std::string_view) { return SemVer{0, 2, 53, {}, {}}; }

std::expected<AppContext, std::string> build_context(AssetRecord assets) {
  AppContext c;
  c.config.product_name = kProductName;
  c.config.executable_name = kExecutableName;
  c.config.version = kVersion;
  c.config.identifier = kIdentifier;
  c.config.frontend_dist = kFrontendDist;
  c.package.name = kProductName;
  c.package.version = SemVer{0, 2, 53, {}, {}};
  c.package.authors = kAuthors;
  c.package.description = kDescription;
  c.package.package_name = kPackageName;
  c.assets = assets;
  return c;
}
void install_context(platform::Shell&, const AppContext&) {}
std::string page_policy(const AppContext& context, std::string_view) { return context.config.content_security_policy; }
platform::SchemeResponse serve_local(const AppContext&, std::string_view) {
  platform::SchemeResponse r;
  r.status = 404;
  return r;
}

}  // namespace mivo::config
