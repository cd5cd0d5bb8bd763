/*
 * Decides whether an archive was signed with the updater's key. parse_public_key turns the
 * accepted text forms into key id and key bytes; verify_signature takes the four-line signature
 * apart, compares key ids, checks the archive's signature and then the global one. libsodium is
 * loaded on the first check and shared by later ones. The trusted comment is handed out only after
 * both signatures match.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "platform/shared_library.h"
#include "platform/text.h"

namespace mivo::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// Ends with a space, unlike kUntrusted: this prefix is cut off, and a space left behind would
// become part of the signed text and break the check.
constexpr std::string_view kTrusted = "trusted comment: ";

// Accepts both line endings and drops blank lines at the end, so the exact count of four in
// verify_signature also holds for a file with a final newline.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : platform::split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

// A minisign file arrives either as itself or Base64-encoded as a whole.
std::expected<std::string, std::string> file_text(std::string_view text, std::string_view what) {
  std::string t = trim_ascii(text);
  if (t.starts_with(kUntrusted)) return t;
  auto decoded = platform::base64_decode(t);
  if (!decoded) return std::unexpected(std::string(what) + " is not Base64");
  return *decoded;
}

// Size constants such as crypto_sign_BYTES are macros from the header, so only functions need
// loading.
#define MIVO_SODIUM_CALLS(X) X(sodium_init) X(crypto_generichash) X(crypto_sign_verify_detached)

struct SodiumCalls {
  MIVO_SODIUM_CALLS(MIVO_LIBRARY_CALL)
};

// libsodium loads with the first update that is checked.
const std::expected<SodiumCalls, std::string>& sodium_calls() {
  static const std::expected<SodiumCalls, std::string> loaded = []() -> std::expected<SodiumCalls, std::string> {
    auto calls = MIVO_LOAD_CALLS(SodiumCalls, MIVO_SODIUM_LIBRARY, MIVO_SODIUM_CALLS);
    // sodium_init answers 1 when it has run before, so only a negative result is a failure.
    if (calls && calls->sodium_init() < 0) return std::unexpected(std::string("it failed to start"));
    return calls;
  }();
  return loaded;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  std::string t = trim_ascii(text);
  if (t.empty()) return std::unexpected("public key is empty");
  std::string key_line;
  if (t.starts_with(kUntrusted)) {
    auto lines = lines_of(t);
    if (lines.size() < 2) return std::unexpected("public key file has no key line");
    key_line = trim_ascii(lines[1]);
  } else {
    auto decoded = platform::base64_decode(t);
    if (!decoded) return std::unexpected("public key is not Base64");
    // A key line is 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key. Decoding to
    // exactly that means t is the line itself; another length is taken as a whole encoded file.
    if (decoded->size() == 42) {
      key_line = t;  // the bare key line
    } else {
      auto lines = lines_of(*decoded);
      if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
        return std::unexpected("public key is not a minisign public key");
      key_line = trim_ascii(lines[1]);
    }
  }
  auto raw = platform::base64_decode(key_line);
  if (!raw || raw->size() != 42) return std::unexpected("public key has the wrong length");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return std::unexpected("public key is not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<std::string, std::string> verify_signature(const PublicKey& key, std::string_view signature,
                                                         std::span<const std::uint8_t> data) {
  const auto& loaded = sodium_calls();
  if (!loaded) return std::unexpected("signature library failed to start: " + loaded.error());
  const SodiumCalls& c = *loaded;
  auto text = file_text(signature, "signature");
  if (!text) return std::unexpected(text.error());
  auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected("signature is not a minisign signature");

  auto sig = platform::base64_decode(trim_ascii(lines[1]));
  // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature, which therefore
  // starts at byte 10.
  if (!sig || sig->size() != 74) return std::unexpected("signature has the wrong length");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected("signature uses an unknown algorithm");
  // The id proves nothing; it gives a clearer message for a wrong key, and the proof is the check
  // below.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return std::unexpected("signature was made with another key");
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int verdict;
  if (prehashed) {
    // crypto_generichash is BLAKE2b, and its maximum output of 64 bytes is the digest length the
    // format signs; a shorter digest would not match.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    c.crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    verdict = c.crypto_sign_verify_detached(sig_bytes, digest, sizeof digest, key.key.data());
  } else {
    verdict = c.crypto_sign_verify_detached(sig_bytes, data.data(), data.size(), key.key.data());
  }
  if (verdict != 0) return std::unexpected("signature does not match the archive");

  // The global signature covers the signature bytes and the trusted comment.
  std::string comment = lines[2].substr(kTrusted.size());
  auto global = platform::base64_decode(trim_ascii(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) return std::unexpected("trusted comment signature has the wrong length");
  // Only the 64 signature bytes go in, without algorithm and key id, followed by the comment: a
  // 20-byte comment gives 84 bytes. Trimming spaces off the comment would break the match.
  std::string signed_text(sig_bytes, sig_bytes + 64);
  signed_text += comment;
  if (c.crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                  key.key.data()) != 0)
    return std::unexpected("trusted comment signature does not match");
  return comment;
}

}  // namespace mivo::update
