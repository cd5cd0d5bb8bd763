#pragma once
// Clinical note sections: splitting a note at its SOAP headings (strict pass,
// then any heading-looking line), the plain-text form of a note for an EMR, and
// the short log-safe label of a heading. Pure functions; none fails.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivo::sections {

struct NoteSection {
  std::string heading;
  std::string body;  // without the heading line
  std::string full;  // with the heading line
};

std::string normalize_note_text(std::string_view text);
std::vector<NoteSection> split_note_sections(std::string_view text);
std::string plain_note_text(std::string_view text);
// (canonical heading, inline content)
std::optional<std::pair<std::string, std::string>> match_section_heading(std::string_view line);
std::optional<std::string> note_heading(std::string_view line);
bool is_list_item(std::string_view line);
bool is_markdown_heading(std::string_view trimmed_line);
std::string strip_heading_marks(std::string_view line);
std::string section_key_of_heading(std::string_view text);

}  // namespace mivo::sections
