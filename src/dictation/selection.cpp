/*
 * Reads the selected text when a dictation starts and shares it through PttState's SelectionRead,
 * which is tagged with the dictation's id. The worker selection_edit fills the record, and
 * await_selection polls it until the read is over or the time limit passes. Both compare ids under
 * the lock, so one dictation never takes another's selection.
 */
#include "dictation/selection.h"

#include <algorithm>
#include <cctype>

#include "diag/diag.h"
#include "dictation/control.h"
#include "dictation/hud.h"
#include "dictation/ptt_state.h"
#include "paste/ax_text.h"

namespace mivo::dictation {

namespace {

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// Blank lines are skipped: "a\n\nb" counts 2. The loop runs while start <= size, so an empty text
// gets one pass, and the final max raises its 0 to 1.
size_t line_count(const std::string& text) {
  size_t n = 0, start = 0;
  while (start <= text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    if (!blank(std::string_view(text).substr(start, end - start))) ++n;
    start = end + 1;
  }
  return std::max<size_t>(n, 1);
}

}  // namespace

std::optional<std::string> read_selection(core::Handle& app) {
  platform::Desktop& d = app.desktop();
  const paste::FocusedSelection sel = paste::focused_text_selection(d);
  if (sel.kind == paste::FocusedSelection::Kind::NoElement || !sel.element) return std::nullopt;
  if (sel.kind == paste::FocusedSelection::Kind::Range && sel.length == 0) return std::nullopt;
  auto value = paste::ax_attribute(d, sel.element, "AXSelectedText");
  const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
  if (!text || blank(*text)) return std::nullopt;
  return *text;
}

std::string editing_title(const std::string& text) {
  const size_t n = line_count(text);
  return "Editing " + std::to_string(n) + " selected line" + (n > 1 ? "s" : "");
}

void selection_edit(core::Handle& app, uint64_t id) {
  PttState& ptt = app.state<PttState>();
  app.clock().sleep_for(std::chrono::milliseconds(60));
  std::optional<std::string> text = read_selection(app);
  // A read that ends while its dictation is finishing still belongs to it: the
  // stop may be waiting for it, and the result is compared with it.
  if (text && !dictation_is_current(app, id)) text.reset();
  const bool kept = ptt.selection.with([&](SelectionRead& s) {
    // A newer start has taken over the record, so this late read must leave it untouched.
    if (s.id != id) return false;
    // Cleared even when nothing was read; otherwise await_selection would wait out its whole
    // limit.
    s.pending = false;
    s.text = text;
    return text.has_value();
  });
  if (!kept) return;
  diag::diag_log("selection edit: " + std::to_string(line_count(*text)) + " selected line(s)");
  HudState copy;
  const bool live = ptt.hud.with([&](HudState& h) {
    // The title changes only while the bar is still connecting or listening, so a slow read can't
    // overwrite a later phase.
    if (h.phase != "listening" && h.phase != "connecting") return false;
    h.title = editing_title(*text);
    copy = clone_hud_state(h);
    return true;
  });
  if (live) emit_hud_state(app, copy);
}

std::optional<std::string> await_selection(core::Handle& app, uint64_t id, std::chrono::milliseconds limit) {
  PttState& ptt = app.state<PttState>();
  const auto deadline = app.clock().now() + std::chrono::duration_cast<platform::MonoTime>(limit);
  for (;;) {
    auto [pending, text] = ptt.selection.with([&](const SelectionRead& s) {
      // Pending and text are read under one lock so they match. If the record holds another id,
      // the wait ends at once with no text.
      return std::pair{s.id == id && s.pending, s.id == id ? s.text : std::nullopt};
    });
    // Checked before sleeping, so a limit of 0 still gets one look at the record.
    if (!pending || app.clock().now() >= deadline) return text;
    app.clock().sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace mivo::dictation
