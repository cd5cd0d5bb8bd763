/*
 * Brings text from a box and text that was pasted into one comparable form and tells how much of
 * the second the first holds. Work on characters goes through to_chars and chars_to_string, so
 * counts and cuts fall on Unicode scalar values and not inside a UTF-8 sequence. The functions
 * keep no changing state and can be called in any order.
 */
#include "emr_os/compare_text.h"

#include <glib.h>

#include <array>
#include <vector>

#include "platform/text.h"

namespace mivo::emr_os {

const char* presence_text(TextPresence p) {
  switch (p) {
    case TextPresence::All: return "all";
    case TextPresence::Part: return "part";
    case TextPresence::None: return "none";
  }
  return "none";
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Invalid bytes are replaced before the walk, because g_utf8_next_char and g_utf8_get_char need
// valid UTF-8. A letter with a separate combining accent counts as two.
std::u32string to_chars(std::string_view utf8) {
  std::u32string out;
  std::string valid = platform::is_valid_utf8(utf8) ? std::string(utf8) : [&] {
    gchar* v = g_utf8_make_valid(utf8.data(), gssize(utf8.size()));
    std::string s(v);
    g_free(v);
    return s;
  }();
  for (const char* p = valid.data(); p < valid.data() + valid.size(); p = g_utf8_next_char(p))
    out.push_back(static_cast<char32_t>(g_utf8_get_char(p)));
  return out;
}

std::string chars_to_string(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) {
    char buf[8];
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    out.append(buf, size_t(n));
  }
  return out;
}

std::u32string trim_chars(std::u32string_view chars) {
  size_t b = 0, e = chars.size();
  while (b < e && is_white_space(chars[b])) ++b;
  while (e > b && is_white_space(chars[e - 1])) --e;
  return std::u32string(chars.substr(b, e - b));
}

size_t char_count(std::string_view text) { return to_chars(text).size(); }

// Keeps a box that could not be read, (false, 0), apart from an empty one, (true, 0).
std::pair<bool, size_t> value_char_count(const std::optional<std::string>& text) {
  if (!text) return {false, 0};
  return {true, char_count(*text)};
}

std::string count_text(bool readable, size_t count) { return readable ? std::to_string(count) : "unreadable"; }

// Turns "- Chest  Pain" and "• cough" on two lines into "chest pain cough". A list marker is
// dropped only at the start of a line, and one per line.
std::string normalize_for_compare(std::string_view text) {
  static const std::array<char32_t, 12> markers = {U'-', U'*', U'+', U'•', U'◦', U'▪',
                                                   U'▫', U'‣', U'⁃', U'●', U'∙', U'·'};
  std::u32string all = to_chars(text), mapped;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(U'\n', start);
    if (end == std::u32string::npos) end = all.size();
    std::u32string_view line(all.data() + start, end - start);
    size_t i = 0;
    while (i < line.size() && is_white_space(line[i])) ++i;
    for (char32_t m : markers) {
      if (i < line.size() && line[i] == m) {
        bool ascii = m == U'-' || m == U'*' || m == U'+';
        // An ASCII marker needs white space after it, so "-5 mg" keeps its minus while "- 5 mg"
        // loses the dash.
        if (ascii && !(i + 1 < line.size() && is_white_space(line[i + 1]))) continue;
        ++i;
        while (i < line.size() && is_white_space(line[i])) ++i;
        break;
      }
    }
    for (; i < line.size(); ++i) {
      char32_t c = line[i];
      if (is_white_space(c)) mapped.push_back(U' ');
      else if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF) continue;
      else if (c == 0x2012 || c == 0x2013 || c == 0x2014 || c == 0x2212) mapped.push_back(U'-');
      else if (c == 0x2018 || c == 0x2019 || c == 0x201B || c == 0x2032) mapped.push_back(U'\'');
      else if (c == 0x201C || c == 0x201D || c == 0x201E || c == 0x2033) mapped.push_back(U'"');
      else mapped.push_back(static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(c))));
    }
    // The line break becomes a space, or the last word of one line would join the first of the
    // next.
    mapped.push_back(U' ');
    if (end == all.size()) break;
    start = end + 1;
  }
  // Words joined by single spaces.
  std::u32string out;
  // A space is written only when a further word follows, so runs shrink to one and none is left at
  // either end.
  bool gap = false;
  for (char32_t c : mapped) {
    if (c == U' ') {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(U' ');
    gap = false;
    out.push_back(c);
  }
  return chars_to_string(out);
}

TextPresence box_holds_text(std::string_view box_value, std::string_view pasted) {
  std::string value = normalize_for_compare(box_value);
  std::u32string want = to_chars(normalize_for_compare(pasted));
  // A search for an empty text would succeed in every box and report All.
  if (want.empty()) return TextPresence::None;
  if (value.find(chars_to_string(want)) != std::string::npos) return TextPresence::All;
  // Up to 60 characters, head and tail are both the whole text, which was just not found, so Part
  // can come only from longer texts.
  size_t n = std::min<size_t>(60, want.size());
  std::string head = chars_to_string(std::u32string_view(want).substr(0, n));
  std::string tail = chars_to_string(std::u32string_view(want).substr(want.size() - n));
  if (value.find(head) != std::string::npos || value.find(tail) != std::string::npos) return TextPresence::Part;
  return TextPresence::None;
}

std::optional<std::string> middle_sample(std::u32string_view c, size_t q) {
  const size_t n = c.size();
  // For 200 characters and q = 2 the search starts at 100 and moves on at most 16 places to reach
  // a word start; without white space there the sample begins inside a word.
  size_t s = q * n / 4, i = s;
  while (i < n && i < s + 16 && !(i > 0 && is_white_space(c[i - 1]))) ++i;
  // The limit to n keeps substr from throwing when q puts the start beyond the end.
  std::u32string sample = trim_chars(c.substr(std::min(i, n), 40));
  if (sample.empty()) return std::nullopt;
  return chars_to_string(sample);
}

std::string replace_text(std::string_view text, std::string_view pattern, std::string_view replacement) {
  // An empty pattern would match at the same position forever. Inserted text is not searched
  // again, so a replacement may contain the pattern.
  if (pattern.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(pattern, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    pos = hit + pattern.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace mivo::emr_os
