#include "sections/sections.h"

#include <glib.h>

#include <array>

#include "platform/text.h"

namespace mivo::sections {

namespace {

using platform::trim_unicode;

bool is_ws_char(gunichar c) { return g_unichar_isspace(c); }

// First scalar of s (0 when empty or invalid) and its byte length.
std::pair<gunichar, size_t> first_char(std::string_view s) {
  if (s.empty()) return {0, 0};
  const char* p = s.data();
  gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(s.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {static_cast<unsigned char>(s[0]), 1};
  return {c, static_cast<size_t>(g_utf8_next_char(p) - p)};
}

bool starts_with_ws(std::string_view s) {
  auto [c, n] = first_char(s);
  return n > 0 && is_ws_char(c);
}

std::string_view ltrim(std::string_view s) {
  while (!s.empty()) {
    auto [c, n] = first_char(s);
    if (!is_ws_char(c)) break;
    s.remove_prefix(n);
  }
  return s;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  while (!s.empty()) {
    auto [c, n] = first_char(s);
    if (is_ws_char(c)) {
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string lower(std::string_view s) {
  gchar* l = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string r(l);
  g_free(l);
  return r;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Group {
  const char* heading;
  std::vector<std::string> aliases;
};

const std::vector<Group>& groups() {
  static const std::vector<Group> g = {
      {"Subjective", {"subjective", "s", "subjectif"}},
      {"Objective", {"objective", "o", "objectif"}},
      {"Assessment and Plan",
       {"assessment and plan", "assessment & plan", "assessment/plan", "a/p", "a&p", "\xc3\xa9valuation et plan",
        "\xc3\xa9valuation & plan", "\xc3\xa9valuation/plan", "evaluation et plan", "evaluation & plan",
        "evaluation/plan", "\xc3\xa9/p"}},
      {"Assessment", {"assessment", "a", "impression", "\xc3\xa9valuation", "evaluation"}},
      {"Plan", {"plan", "p"}},
  };
  return g;
}

// The inline content of a short alias is a value ("72 bpm", "37.5 °C") rather than text.
bool is_value(std::string_view content) {
  std::string_view s = content;
  for (const char* cmp : {"~", "<", ">", "\xe2\x89\xa4", "\xe2\x89\xa5"}) {
    if (s.starts_with(cmp)) {
      s.remove_prefix(std::string_view(cmp).size());
      break;
    }
  }
  s = ltrim(s);
  if (s.empty() || !is_digit(s[0])) return false;
  while (!s.empty() && is_digit(s[0])) s.remove_prefix(1);
  while (s.size() >= 2 && (s[0] == ',' || s[0] == '.' || s[0] == '/') && is_digit(s[1])) {
    s.remove_prefix(1);
    while (!s.empty() && is_digit(s[0])) s.remove_prefix(1);
  }
  std::string rest = lower(ltrim(s));
  static const std::array<const char*, 13> units = {"",   "bpm", "beats/min", "/min", "breaths/min", "mmhg", "%",
                                                    "c",  "f",   "kg",        "lb",   "lbs",         "cm"};
  for (const char* u : units)
    if (rest == u) return true;
  if (rest.starts_with("\xc2\xb0")) {
    std::string_view after = std::string_view(rest).substr(2);
    auto [c, n] = first_char(after);
    if (n > 0 && is_ws_char(c)) after.remove_prefix(n);
    if (after.empty() || after == "c" || after == "f") return true;
  }
  return false;
}

std::string fold_name(std::string_view name) {
  std::string folded;
  for (size_t i = 0; i < name.size(); ++i) {
    if ((name[i] == 'e' || name[i] == 'E') && name.substr(i + 1).starts_with("\xcc\x81")) {
      folded += name[i] == 'e' ? "\xc3\xa9" : "\xc3\x89";
      i += 2;
    } else {
      folded.push_back(name[i]);
    }
  }
  std::string joined;
  for (auto& w : words(lower(folded))) {
    if (!joined.empty()) joined.push_back(' ');
    joined += w;
  }
  return joined;
}

// The pieces between "\n"s; no piece is dropped, an empty text gives one.
std::vector<std::string> split_at_newlines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Lines of any break style: "\r\n" and a lone "\r" count as "\n".
std::vector<std::string> split_lines(std::string_view text) {
  std::string unified;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      unified.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      unified.push_back(text[i]);
    }
  }
  return split_at_newlines(unified);
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

struct Building {
  std::string heading;
  std::vector<std::string> body, full;
};

std::vector<NoteSection> finish(std::vector<Building>& built, const std::vector<std::string>& preamble) {
  std::vector<NoteSection> out;
  for (auto& b : built) out.push_back({b.heading, trim_unicode(join(b.body)), trim_unicode(join(b.full))});
  std::string pre = trim_unicode(join(preamble));
  if (!pre.empty() && !out.empty()) {
    out[0].full = trim_unicode(pre + "\n" + out[0].full);
    out[0].body = trim_unicode(pre + "\n" + out[0].body);
  }
  return out;
}

// The line, past its "#" marks, begins with "*" or "_".
bool opens_with_emphasis(std::string_view line) {
  std::string t = trim_unicode(line);
  size_t i = 0;
  while (i < t.size() && t[i] == '#') ++i;
  t = trim_unicode(std::string_view(t).substr(i));
  return !t.empty() && (t[0] == '*' || t[0] == '_');
}

std::string_view strip_leading_emphasis(std::string_view s) {
  while (!s.empty() && (s[0] == '*' || s[0] == '_')) s.remove_prefix(1);
  return s;
}

}  // namespace

std::string normalize_note_text(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return trim_unicode(out);
}

bool is_list_item(std::string_view line) {
  std::string_view s = ltrim(line);
  if (s.empty()) return false;
  if (s.starts_with("\xe2\x80\xa2")) return starts_with_ws(s.substr(3));
  if (s[0] == '-' || s[0] == '+') return starts_with_ws(s.substr(1));
  if (s[0] == '*') return s.size() > 1 && s[1] != '*' && starts_with_ws(s.substr(1));
  size_t i = 0;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i == 0 || i >= s.size() || (s[i] != '.' && s[i] != ')')) return false;
  return starts_with_ws(s.substr(i + 1));
}

bool is_markdown_heading(std::string_view t) {
  size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  return n >= 1 && n <= 6 && starts_with_ws(t.substr(n));
}

std::string strip_heading_marks(std::string_view line) {
  std::string t = trim_unicode(line);
  size_t i = 0;
  while (i < t.size() && t[i] == '#') ++i;
  t = trim_unicode(std::string_view(t).substr(i));
  size_t a = 0;
  while (a < t.size() && (t[a] == '*' || t[a] == '_')) ++a;
  size_t b = t.size();
  while (b > a && (t[b - 1] == '*' || t[b - 1] == '_')) --b;
  return trim_unicode(std::string_view(t).substr(a, b - a));
}

std::optional<std::string> note_heading(std::string_view line) {
  std::string t = trim_unicode(line);
  if (t.empty() || platform::scalar_count(t) > 60 || is_list_item(line)) return std::nullopt;
  auto marked = [&]() -> std::optional<std::string> {
    std::string h = strip_heading_marks(t);
    if (!h.empty() && h.back() == ':') h.pop_back();
    h = trim_unicode(h);
    if (h.empty()) return std::nullopt;
    return h;
  };
  if (is_markdown_heading(t)) return marked();
  if (t.starts_with("**") && t.size() >= 5 && t.ends_with("**")) return marked();
  if (t.back() == ':' && t.find(':') == t.size() - 1 && words(t).size() <= 6) {
    return trim_unicode(std::string_view(t).substr(0, t.size() - 1));
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> match_section_heading(std::string_view line) {
  std::string h = strip_heading_marks(line);
  size_t colon = h.find(':');
  bool has_colon = colon != std::string::npos;
  std::string name = trim_unicode(std::string_view(h).substr(0, has_colon ? colon : h.size()));
  std::string inline_content = has_colon ? trim_unicode(std::string_view(h).substr(colon + 1)) : std::string();
  std::string folded = fold_name(name);
  for (const auto& g : groups()) {
    for (const auto& alias : g.aliases) {
      if (folded != alias) continue;
      if (platform::scalar_count(alias) >= 4) return std::pair{std::string(g.heading), inline_content};
      if (!has_colon) return std::nullopt;
      if (inline_content.empty() || !is_value(inline_content)) return std::pair{std::string(g.heading), inline_content};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// One pass over the lines: start_of(line) gives the section a line opens, if any.
template <class StartOf>
std::vector<NoteSection> split_pass(const std::vector<std::string>& lines, StartOf start_of) {
  std::vector<Building> built;
  std::vector<std::string> preamble;
  for (const auto& line : lines) {
    if (std::optional<Building> b = start_of(line)) {
      built.push_back(std::move(*b));
    } else if (built.empty()) {
      preamble.push_back(line);
    } else {
      built.back().body.push_back(line);
      built.back().full.push_back(line);
    }
  }
  return finish(built, preamble);
}

std::vector<NoteSection> split_note_sections(std::string_view text) {
  std::vector<std::string> lines = split_lines(text);
  auto strict = split_pass(lines, [](const std::string& line) -> std::optional<Building> {
    auto m = match_section_heading(line);
    if (!m) return std::nullopt;
    Building b{m->first, {}, {line}};
    std::string content = m->second;
    // "**Plan:** follow up": the marks that close the heading's emphasis are
    // not part of the body.
    if (opens_with_emphasis(line)) content = trim_unicode(strip_leading_emphasis(content));
    if (!content.empty()) b.body.push_back(content);
    return b;
  });
  if (strict.size() >= 2) return strict;
  auto loose = split_pass(lines, [](const std::string& line) -> std::optional<Building> {
    auto h = note_heading(line);
    if (!h) return std::nullopt;
    return Building{*h, {}, {line}};
  });
  if (loose.size() >= 2) return loose;
  std::string whole = trim_unicode(join(lines));
  return {NoteSection{"Note", whole, whole}};
}

std::string plain_note_text(std::string_view text) {
  std::vector<std::string> lines = split_at_newlines(text);
  for (auto& line : lines) {
    std::string t = trim_unicode(line);
    bool candidate = is_markdown_heading(t) || (t.size() >= 2 && (t.starts_with("**") || t.starts_with("__")));
    if (!candidate || is_list_item(line)) continue;
    if (!match_section_heading(line) && !note_heading(line)) continue;
    size_t i = 0;
    while (i < t.size() && t[i] == '#') ++i;
    std::string r = t.substr(i);
    for (const char* mark : {"**", "__"}) {
      size_t p;
      while ((p = r.find(mark)) != std::string::npos) r.erase(p, 2);
    }
    r = trim_unicode(r);
    if (r.empty()) continue;
    if (r.find(':') == std::string::npos) r.push_back(':');
    line = r;
  }
  return join(lines);
}

std::string section_key_of_heading(std::string_view text) {
  static const std::array<const char*, 40> names = {
      "subjective", "objective", "assessment", "plan", "assessment and plan", "assessment & plan", "a/p",
      "soap note", "note", "progress note", "chief complaint", "cc", "reason for visit",
      "history of present illness", "hpi", "history", "past medical history", "pmh", "medications", "allergies",
      "social history", "family history", "review of systems", "ros", "physical exam", "physical examination",
      "exam", "examination", "vitals", "impression", "diagnosis", "diagnoses", "investigations", "results",
      "follow up", "follow-up", "instructions", "patient instructions", "s", "o"};
  std::string t = trim_unicode(text);
  while (!t.empty() && t.back() == ':') t.pop_back();
  t = lower(trim_unicode(t));
  for (char& c : t)
    if (c == '_' || c == '-') c = ' ';
  std::optional<std::string> second;
  if (t.size() > 4 && t.ends_with(" note")) second = trim_unicode(std::string_view(t).substr(0, t.size() - 5));
  auto lookup = [&](const std::string& key) -> std::optional<std::string> {
    for (const char* n : names) {
      std::string cmp = n;
      for (char& c : cmp)
        if (c == '-') c = ' ';
      if (cmp == key) return std::string(n);
    }
    return std::nullopt;
  };
  std::optional<std::string> found = lookup(t);
  if (!found && second) found = lookup(*second);
  if (!found && (t == "a" || t == "p")) found = t;
  if (!found) return "other";
  std::string r = *found;
  for (char& c : r)
    if (c == ' ') c = '-';
  return r;
}

}  // namespace mivo::sections
