#pragma once
// The updater's pure rules: the endpoint from the build settings, the version
// rule and the release manifest "latest.json".
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/context.h"
#include "update/update_state.h"

namespace mivo::update {

// The manifest key of this platform.
inline constexpr const char* kPlatformKey = "linux-x86_64";

// "{}/latest.json" with the base trimmed and its trailing "/" removed; none
// without a public key or when the base is not an https address.
std::optional<std::string> endpoint_for(std::string_view base, std::string_view public_key);
// endpoint_for with this build's update base address and public key.
std::optional<std::string> updater_endpoint();
// The build's updater public key (the Base64 text of a minisign public-key file).
std::string updater_public_key();

// True unless major, minor, patch, pre-release and build metadata are all equal:
// an older release is an update too.
bool is_update(const config::SemVer& running, const config::SemVer& release);
bool is_update(std::string_view running, const Release& release);

// Reads the manifest and picks this platform's entry.
std::expected<Release, std::string> parse_manifest(std::string_view text, std::string_view platform_key = kPlatformKey);

}  // namespace mivo::update
