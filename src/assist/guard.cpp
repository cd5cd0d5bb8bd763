/*
 * Decides whether an action on the EMR may go ahead, and with which value. click_refusal judges a
 * control by the words in its own and its holders' labels, then by its kind and name;
 * typing_refusal judges the focused element; fill_placeholder finds the value for a flow's
 * placeholder or explains why it can't be typed. Refusals are returned as text, and nothing here
 * touches the EMR itself.
 */
#include "assist/guard.h"

#include <glib.h>

#include "assist/assist.h"
#include "platform/text.h"

namespace mivo::assist {

namespace {

// The English words and, since notes are written in both languages, the French
// verbs of the same acts.
constexpr std::string_view kForbiddenWords[] = {
    "save", "send", "sign", "submit", "print", "preview", "delete", "discard", "fax", "finalize", "finalise",
    "transmit", "enregistrer", "envoyer", "signer", "soumettre", "imprimer", "supprimer", "télécopier",
    "transmettre", "finaliser",
};

// Splits a label into lower-case words, so "Save & Sign..." gives "save" and "sign". Anything that
// is not a letter or digit ends a word, including a hyphen or an apostrophe.
std::vector<std::string> label_words(std::string_view label) {
  std::vector<std::string> words;
  std::string word;
  const char* p = label.data();
  const char* end = label.data() + label.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib returns -1 for an invalid sequence and -2 for an incomplete one. Only one byte is
    // skipped, so readable text right after it is still found.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {  // a broken byte separates words
      ++p;
      if (!word.empty()) words.push_back(std::exchange(word, {}));
      continue;
    }
    const char* next = g_utf8_next_char(p);
    if (g_unichar_isalnum(c)) {
      // Six bytes is the most g_unichar_to_utf8 writes. It adds no terminator, so its returned
      // length sets how much is appended.
      char buf[6];
      word.append(buf, g_unichar_to_utf8(g_unichar_tolower(c), buf));
    } else if (!word.empty()) {
      words.push_back(std::exchange(word, {}));
    }
    p = next;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

bool forbidden_control_word(std::string_view label) {
  // Whole words are compared: "Print chart" matches "print", while "Blueprint" does not.
  for (const auto& w : label_words(label))
    for (auto f : kForbiddenWords)
      if (w == f) return true;
  return false;
}

std::optional<ClickRefusal> click_refusal(const GuardControl& control) {
  if (forbidden_control_word(control.label)) return ClickRefusal{"'" + control.label + "' is never clicked", true};
  // A nameless icon inside a "Sign" toolbar button commits the chart as surely.
  for (const auto& outer : control.ancestor_labels)
    if (forbidden_control_word(outer)) return ClickRefusal{"'" + outer + "' is never clicked", true};
  // Kind and name are checked after the forbidden words, so that a nameless icon inside "Sign" is
  // reported as forbidden and not merely as unnamed.
  if (control.kind == FieldKind::Other) return ClickRefusal{"not a text box, dropdown or button", false};
  if (platform::trim_unicode(control.label).empty()) return ClickRefusal{"that control has no name", false};
  return std::nullopt;
}

std::optional<std::string> typing_refusal(std::optional<FieldKind> focused_kind, bool focused_editable) {
  // No kind means that no focused control was found, which refuses typing just as a button or a
  // read-only box does.
  if (!focused_kind || *focused_kind != FieldKind::Text || !focused_editable) return "no text box has the focus";
  return std::nullopt;
}

std::optional<std::string> select_field_label(const Flow& flow, std::string_view key) {
  for (const auto& s : flow.selects)
    if (s.placeholder == key) return s.label;
  return std::nullopt;
}

std::expected<std::pair<std::string, std::string>, std::string> fill_placeholder(const Flow& flow,
                                                                                 const FlowValues& values,
                                                                                 std::string_view placeholder) {
  std::string key = placeholder_key(placeholder);
  // A name the flow doesn't declare is told apart from a declared one without a value, so the two
  // give different texts.
  bool known = select_field_label(flow, key).has_value();
  for (const auto& p : flow.placeholders) known = known || p == key;
  if (!known) return std::unexpected("unknown placeholder {" + key + "}");
  auto it = values.find(key);
  // Trimming serves only this test for blank values; the value is returned with its spaces intact.
  if (it == values.end() || platform::trim_unicode(it->second).empty())
    return std::unexpected("no value for {" + key + "}");
  const std::string& v = it->second;
  // Besides the two ASCII breaks, the Unicode line and paragraph separators are refused. A typed
  // break can act like Enter in a form.
  if (v.find('\n') != std::string::npos || v.find('\r') != std::string::npos ||
      v.find("\u2028") != std::string::npos || v.find("\u2029") != std::string::npos)
    return std::unexpected(std::string("a value with a line break is not typed"));
  return std::make_pair(key, v);
}

namespace {
std::string cut(const std::string& text) { return platform::utf8_prefix(text, kHistoryTextChars); }
std::optional<std::string> cut(const std::optional<std::string>& text) {
  return text ? std::optional<std::string>(cut(*text)) : std::nullopt;
}
}  // namespace

// Rebuilds the action with its reason shortened and its placeholder reduced to the key, so the
// entry names the placeholder and carries no flow value. Kinds not listed in the chain are copied
// unchanged.
Action action_history_entry(const Action& action) {
  return std::visit(
      [](const auto& a) -> Action {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ClickAction>) return ClickAction{a.x, a.y, cut(a.why)};
        else if constexpr (std::is_same_v<T, TypeAction>) return TypeAction{placeholder_key(a.placeholder), cut(a.why)};
        else if constexpr (std::is_same_v<T, SelectAction>) return SelectAction{placeholder_key(a.placeholder), cut(a.why)};
        else if constexpr (std::is_same_v<T, DoneAction>) return DoneAction{cut(a.why)};
        else if constexpr (std::is_same_v<T, FailAction>) return FailAction{cut(a.why)};
        else return a;
      },
      action);
}

}  // namespace mivo::assist
