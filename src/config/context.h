#pragma once
// The application context: the declared configuration (identity, version,
// content security policy, plug-in settings), the package information, the
// default window icon, the embedded asset table and the capability table. Built
// once at start-up by build_context on a thread of its own, then installed into
// the shell (access check and local-page scheme handler) and never changed.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.h"
#include "config/capabilities.h"
#include "platform/json.h"
#include "platform/shell.h"

namespace mivo::config {

inline constexpr const char* kProductName = "MIVO Desktop";
inline constexpr const char* kExecutableName = "mivo-desktop";
inline constexpr const char* kVersion = "0.2.53";
// The maker's reversed domain followed by ".desktop".
inline constexpr const char* kIdentifier = "ai.mivo.desktop";
// The staging build's identifier is the product's with this ending.
inline constexpr const char* kStagingSuffix = ".staging";
inline constexpr const char* kAuthors = "MIVO";
inline constexpr const char* kDescription = "MIVO Desktop: open MIVO from the EMR and paste finished notes into it";
inline constexpr const char* kPackageName = "mivo-desktop";
inline constexpr const char* kFrontendDist = "../ui";
inline constexpr const char* kDeepLinkScheme = "mivo";

// The identifier of the other build: without ".staging" when it has that ending,
// else with it.
std::string sibling_identifier(std::string_view identifier);

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release, without "-"
  std::string build;  // build metadata, without "+"
  std::string to_text() const;
  bool operator==(const SemVer&) const = default;
};
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct Config {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
  std::string frontend_dist;
  std::vector<std::string> icons;
  platform::OrderedJson packaging;  // installers only
  platform::OrderedJson plugins;    // plug-in name to its settings, in order
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  uint32_t width = 0, height = 0;
  std::span<const uint8_t> rgba;  // width * height * 4 bytes, raw
};

// The icon compiled into the program.
WindowIcon embedded_default_icon();

struct AppContext {
  Config config;
  PackageInfo package;
  WindowIcon default_icon;
  AssetRecord assets;
  CapabilityTable capabilities;
};

// Builds the context from the asset table. Runs on the context thread only.
std::expected<AppContext, std::string> build_context(AssetRecord assets);

// Installs the access check and the local-page scheme handler into the shell.
// The context must outlive the shell.
void install_context(platform::Shell& shell, const AppContext& context);

// The policy served with every local page: the base policy with the script
// hashes (and the page's own hashes) added to script-src.
std::string page_policy(const AppContext& context, std::string_view page_key);

// True when url has one of the deep-link schemes of the plug-in settings
// ("mivo://auth?code=..&state=.."); every other scheme is not the program's.
bool is_deep_link(const AppContext& context, std::string_view url);

// Answers a request of the local origin (the path after "mivo-app://localhost").
platform::SchemeResponse serve_local(const AppContext& context, std::string_view request_path);

}  // namespace mivo::config
