/*
 * Holds the decisions that need no network: where to look for releases, whether a found one counts
 * as an update, and what a manifest must contain. Without an endpoint the updater does not start.
 * A manifest is taken whole or refused with a reason, so a Release from parse_manifest has a valid
 * version and an https archive address. Its signature is only text here and is checked once the
 * archive has been downloaded.
 */
#include "update/release.h"

#include "config/build_settings.h"
#include "platform/json.h"
#include "platform/text.h"

namespace mivo::update {


std::optional<std::string> endpoint_for(std::string_view base, std::string_view public_key) {
  if (public_key.empty()) return std::nullopt;
  std::string b = platform::trim_unicode(base);
  while (!b.empty() && b.back() == '/') b.pop_back();
  if (b.size() <= 7 || b.compare(0, 8, "https://") != 0) return std::nullopt;
  return b + "/latest.json";
}

std::string updater_public_key() { return config::kUpdaterPubkey; }

std::optional<std::string> updater_endpoint() { return endpoint_for(config::kUpdaterBaseUrl, updater_public_key()); }

bool is_update(const config::SemVer& running, const config::SemVer& release) {
  return running != release;
}

bool is_update(std::string_view running, const Release& release) {
  auto a = config::parse_semver(running);
  auto b = config::parse_semver(release.version);
  // When either text is not a version, a plain difference between the texts counts as an update:
  // "dev" against "1.2.0" does.
  if (!a || !b) return running != release.version;
  return is_update(*a, *b);
}

std::expected<Release, std::string> parse_manifest(std::string_view text, std::string_view platform_key) {
  auto json = platform::parse_strict(text);
  if (!json) return std::unexpected("the release manifest is not JSON: " + json.error());
  platform::FieldReader top(*json);
  Release r;
  r.version = top.text("version");
  r.notes = top.opt_text("notes").value_or("");
  r.pub_date = top.opt_text("pub_date").value_or("");
  const platform::Json* platforms = top.opt_value("platforms");
  if (!top.ok() || !platforms || !platforms->is_object()) return std::unexpected("the release manifest is not valid");
  if (auto v = config::parse_semver(r.version); !v)
    return std::unexpected("the release manifest has an invalid version " + r.version);
  auto it = platforms->find(std::string(platform_key));
  if (it == platforms->end()) return std::unexpected("the release has no build for " + std::string(platform_key));
  platform::FieldReader entry(*it);
  r.url = entry.text("url");
  r.signature = entry.text("signature");
  if (!entry.ok()) return std::unexpected("the release entry for " + std::string(platform_key) + " is not valid");
  if (!r.url.starts_with("https://")) return std::unexpected("the release archive is not on an https address");
  return r;
}

}  // namespace mivo::update
