#pragma once
// Byte and text helpers shared by every module: standard Base64 (RFC 4648, "="
// fill, no line breaks) and UTF-8 <-> UTF-16 with counts in scalar values and in
// UTF-16 units (the units Accessibility positions are given in).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::platform {

std::string base64_encode(std::string_view bytes);
// Strict: only the standard alphabet, correct "=" fill, length a multiple of 4.
std::expected<std::string, std::string> base64_decode(std::string_view text);

// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// None when the units hold a lone surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
// One unit per 1-3 byte character, two per 4-byte character.
size_t utf16_length(std::string_view utf8);
size_t scalar_count(std::string_view utf8);
bool is_valid_utf8(std::string_view text);
// Cuts at most max_scalars scalar values, never inside a character.
std::string utf8_prefix(std::string_view text, size_t max_scalars);

// ASCII-only case folding (the Parts compare identifiers and key names this way).
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
// Unicode white space trimmed at both ends.
std::string trim_unicode(std::string_view s);

// Every piece between separators, empty ones included: "a//b/" gives
// "a", "", "b", "" and "" gives one empty piece. The views point into text.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace mivo::platform
