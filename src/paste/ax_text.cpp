/*
 * Reads and selects text in another application's focused field and polls that field after a
 * paste. Every read may fail, and failure comes back as an empty optional or a weaker selection
 * kind. Positions are UTF-16 units while strings here are UTF-8, so text is converted before it is
 * measured or cut. The two polling checks sleep between reads and so block the thread that calls
 * them.
 */
#include "paste/ax_text.h"

#include "paste/front_window.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace mivo::paste {

using namespace platform;
using namespace std::chrono_literals;

std::optional<AxValue> ax_attribute(Desktop& d, const AxElement& e, const std::string& name) {
  if (!e) return std::nullopt;
  auto v = d.ax_attribute(e, name);
  if (!v) return std::nullopt;
  return *v;
}

FocusedSelection focused_text_selection(Desktop& d) {
  FocusedSelection sel;
  auto front = frontmost_app_pid(d);
  if (!front) return sel;
  AxElement app = d.ax_application(*front);
  if (!app) return sel;
  // Half a second limits how long an application that does not answer can hold up the reads that
  // follow.
  d.ax_set_messaging_timeout(app, 0.5);
  auto focused = ax_attribute(d, app, "AXFocusedUIElement");
  if (!focused) return sel;
  auto* el = std::get_if<AxElement>(&*focused);
  if (!el || !*el) return sel;
  sel.element = *el;
  // Set before the range is read, so each return below still hands back the element: a field that
  // reports no usable range is NoRange, not NoElement.
  sel.kind = FocusedSelection::Kind::NoRange;
  auto range = ax_attribute(d, *el, "AXSelectedTextRange");
  if (!range) return sel;
  auto* r = std::get_if<AxRange>(&*range);
  if (!r || r->location < 0 || r->length < 0) return sel;
  sel.kind = FocusedSelection::Kind::Range;
  sel.location = r->location;
  sel.length = r->length;
  return sel;
}

std::optional<std::string> ax_value_text(Desktop& d, const AxElement& e) {
  auto v = ax_attribute(d, e, "AXValue");
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

std::optional<std::string> ax_text_in_range(Desktop& d, const AxElement& e, int64_t start, int64_t length) {
  if (!e || start < 0 || length < 0) return std::nullopt;
  auto direct = d.ax_parameterized_attribute(e, "AXStringForRange", AxRange{start, length});
  if (direct)
    if (auto* s = std::get_if<std::string>(&*direct)) return *s;
  // Fields without the range query are served by cutting the range out of their whole value.
  auto value = ax_value_text(d, e);
  if (!value) return std::nullopt;
  std::u16string units = utf8_to_utf16(*value);
  // Added unsigned, so the sum of two large positions cannot overflow a signed type. A range that
  // runs past the value fails and is not shortened: start 3 and length 4 in a 6-unit value end at
  // 7, which gives nothing.
  uint64_t end = static_cast<uint64_t>(start) + static_cast<uint64_t>(length);
  if (end < static_cast<uint64_t>(start) || end > units.size()) return std::nullopt;
  return utf16_to_utf8(std::u16string_view(units).substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

bool set_ax_selected_range(Desktop& d, const AxElement& e, int64_t start, int64_t length) {
  if (!e) return false;
  return d.ax_set_attribute(e, "AXSelectedTextRange", AxRange{start, length}).has_value();
}

static std::string unify_breaks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      // Skips the second half of a CRLF pair, so "a\r\nb" becomes "a\nb" with one break, not two.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool same_text(const std::string& a, const std::string& b) { return unify_breaks(a) == unify_breaks(b); }

bool verify_inserted(Desktop& d, const AxElement& e, int64_t start, const std::string& text) {
  int64_t n = static_cast<int64_t>(utf16_length(text));
  // A field that stores the paste with CRLF line ends holds one more unit per
  // line break; read that longer range too, or such a paste never verifies.
  int64_t bare_breaks = 0;
  // A "\n" that already follows "\r" is counted in n. For "a\nb", n is 3 and bare_breaks 1, so the
  // second read asks for 4 units and can match "a\r\nb".
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare_breaks;
  // The target handles the paste in its own time, so a mismatch is retried; the sleeps add up to
  // 320 ms before this gives up.
  for (int i = 0; i < 8; ++i) {
    auto got = ax_text_in_range(d, e, start, n);
    if (got && same_text(*got, text)) return true;
    if (bare_breaks > 0) {
      auto crlf = ax_text_in_range(d, e, start, n + bare_breaks);
      if (crlf && same_text(*crlf, text)) return true;
    }
    platform::clock().sleep_for(40ms);
  }
  return false;
}

bool value_changed(Desktop& d, const AxElement& e, const std::string& old_value) {
  for (int i = 0; i < 12; ++i) {
    auto v = ax_value_text(d, e);
    if (!v || *v != old_value) return true;
    platform::clock().sleep_for(50ms);
  }
  // Reached only when all 12 reads returned the old value, after 600 ms of sleeping.
  return false;
}

std::optional<std::string> app_name_of_pid(Desktop& d, Pid pid) {
  auto app = d.running_app(pid);
  if (!app) return std::nullopt;
  return app->localized_name;
}

}  // namespace mivo::paste
