#pragma once
// Text operations for reading back a filled box and sampling pasted text: the
// comparison form (list markers, dashes, quotes, case and spacing evened out),
// whether a box holds a text whole or in part, character counts in Unicode
// scalar values, and the White_Space property.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::emr_os {

enum class TextPresence : uint8_t { All, Part, None };
const char* presence_text(TextPresence p);  // "all", "part", "none"

bool is_white_space(char32_t c);
std::u32string to_chars(std::string_view utf8);
std::string chars_to_string(std::u32string_view chars);
std::u32string trim_chars(std::u32string_view chars);
size_t char_count(std::string_view text);
// (readable, count)
std::pair<bool, size_t> value_char_count(const std::optional<std::string>& text);
// The count in decimal, or "unreadable".
std::string count_text(bool readable, size_t count);

std::string normalize_for_compare(std::string_view text);
TextPresence box_holds_text(std::string_view box_value, std::string_view pasted);
// A sample of about 40 characters starting just after a white space near the
// q-th quarter of the text; none when it trims to nothing.
std::optional<std::string> middle_sample(std::u32string_view chars, size_t q);
// Every non-overlapping occurrence, left to right.
std::string replace_text(std::string_view text, std::string_view pattern, std::string_view replacement);

}  // namespace mivo::emr_os
