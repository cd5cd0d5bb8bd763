#pragma once
// Text fields of other applications through Accessibility: the focused
// selection, text in a range (positions and lengths in UTF-16 units), and the
// checks that tell whether a paste arrived.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace mivo::paste {

struct FocusedSelection {
  enum class Kind : uint8_t { NoRange = 0, Range = 1, NoElement = 2 };
  Kind kind = Kind::NoElement;
  int64_t location = 0, length = 0;  // meaningful for Range only
  platform::AxElement element;
};

std::optional<platform::AxValue> ax_attribute(platform::Desktop& d, const platform::AxElement& e,
                                              const std::string& name);
FocusedSelection focused_text_selection(platform::Desktop& d);
std::optional<std::string> ax_value_text(platform::Desktop& d, const platform::AxElement& e);
std::optional<std::string> ax_text_in_range(platform::Desktop& d, const platform::AxElement& e, int64_t start,
                                            int64_t length);
bool set_ax_selected_range(platform::Desktop& d, const platform::AxElement& e, int64_t start, int64_t length);
// Equal once "\r\n" and "\r" both read as "\n".
bool same_text(const std::string& a, const std::string& b);
// Up to 8 reads 40 ms apart.
bool verify_inserted(platform::Desktop& d, const platform::AxElement& e, int64_t start, const std::string& text);
// Up to 12 reads 50 ms apart; an unreadable value counts as changed.
bool value_changed(platform::Desktop& d, const platform::AxElement& e, const std::string& old_value);
std::optional<std::string> app_name_of_pid(platform::Desktop& d, platform::Pid pid);

}  // namespace mivo::paste
