#pragma once
// minisign signatures of release archives, checked with libsodium: Ed25519 over
// the archive's BLAKE2b-512 digest ("ED", what `minisign -S` makes) or over the
// archive itself (the legacy "Ed"), plus the global signature that binds the
// trusted comment to the signature.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace mivo::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the Base64 text of a minisign public-key file (the
// build setting), as such a file itself, or as its bare key line.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Checks `signature` (the text of a .minisig file, or its Base64 form as release
// manifests carry it) over data. Answers the trusted comment on success.
std::expected<std::string, std::string> verify_signature(const PublicKey& key, std::string_view signature,
                                                         std::span<const std::uint8_t> data);

}  // namespace mivo::update
