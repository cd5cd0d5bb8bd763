/*
 * Pastes text into a target application and works out whether it arrived. paste_into_app first
 * checks the front application and the permission, then either replaces an earlier insertion or
 * pastes at the current selection, both through paste_via_pasteboard. What it can read back
 * afterwards decides the outcome and whether an insertion record is returned for a later
 * replacement. The pasteboard is shared by the whole system, so the save, write, paste and restore
 * must not interleave with another delivery.
 */
#include "paste/deliver.h"

#include "paste/ax_text.h"
#include "paste/front_window.h"
#include "paste/input.h"
#include "paste/pasteboard.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace mivo::paste {

using namespace std::chrono_literals;
using platform::Desktop;

const char* copy_reason_name(CopyReason r) {
  switch (r) {
    case CopyReason::FocusChanged: return "FocusChanged";
    case CopyReason::NoPermission: return "NoPermission";
    case CopyReason::CannotReplace: return "CannotReplace";
    case CopyReason::KeysHeld: return "KeysHeld";
    case CopyReason::PasteFailed: return "PasteFailed";
    case CopyReason::NotPasted: return "NotPasted";
  }
  return "PasteFailed";
}

std::string format_paste_outcome(const PasteOutcome& o) {
  if (auto* p = std::get_if<Pasted>(&o))
    return std::string("Pasted { replaceable: ") + (p->replaceable ? "true" : "false") + " }";
  if (std::holds_alternative<Replaced>(o)) return "Replaced";
  return std::string("Copied(") + copy_reason_name(std::get<Copied>(o).reason) + ")";
}

// A modifier still held from the user's hotkey would join the Command-V sent next and make it a
// different shortcut. The flags are read before the time is checked, so keys that are already up
// return at once.
bool wait_keys_released(Desktop& d) {
  constexpr uint64_t kModifiers = 0x1E0000;  // Shift, Control, Option, Command; not Caps Lock
  auto& clock = platform::clock();
  const auto start = clock.now();
  for (;;) {
    if ((d.held_modifier_flags() & kModifiers) == 0) return true;
    if (clock.now() - start > 2500ms) return false;
    clock.sleep_for(15ms);
  }
}

uint8_t paste_via_pasteboard(core::Handle& app, const std::string& text, uint64_t restore_delay_ms) {
  Desktop& d = app.desktop();
  // Must come before the write, which replaces the contents being saved.
  SavedPasteboard saved = save_pasteboard(d);
  auto count = write_pasteboard_text(d, text);
  if (!count) return 4;
  if (!wait_keys_released(d)) return 3;  // the text stays on the clipboard
  auto& clock = platform::clock();
  clock.sleep_for(40ms);
  if (!press_paste_keys(app)) return 4;
  // The key press returns before the target has necessarily read the pasteboard. Restoring too
  // early would make it paste the old contents.
  clock.sleep_for(std::chrono::milliseconds(restore_delay_ms));
  // Only put the old contents back while the pasteboard still holds our text.
  if (pasteboard_change_count(d) == *count) restore_pasteboard(d, std::move(saved));
  return 255;
}

PasteOutcome copy_only(Desktop& d, const std::string& text, CopyReason reason) {
  (void)write_pasteboard_text(d, text);
  return Copied{reason};
}

namespace {
PasteOutcome from_code(uint8_t code) {
  return Copied{code == 3 ? CopyReason::KeysHeld : CopyReason::PasteFailed};
}
}  // namespace

PasteResult paste_into_app(core::Handle& app, platform::Pid target, const std::string& text,
                           const std::optional<PasteInsertion>& last, uint64_t restore_delay_ms) {
  Desktop& d = app.desktop();
  auto front = frontmost_app_pid(d);
  // Keys go to whichever application is in front, so a changed front would put the text in the
  // wrong place.
  if (!front || *front != target) return {copy_only(d, text, CopyReason::FocusChanged), std::nullopt};
  if (!d.permission_granted(platform::Permission::Accessibility))
    return {copy_only(d, text, CopyReason::NoPermission), std::nullopt};

  if (last) {
    FocusedSelection sel = focused_text_selection(d);
    // Replacing needs the same process and the same focused element as the recorded insertion; a
    // move to another field of the same application already rules it out.
    bool can_replace = sel.element && target == last->pid && d.ax_same(sel.element, last->element);
    if (can_replace) {
      // The recorded range must still read as the recorded text. If the user has edited it,
      // replacing would destroy that edit, so the new text is only copied. Selecting the range
      // comes last, so a failed check leaves the user's selection alone.
      auto current = ax_text_in_range(d, last->element, last->start, last->length);
      can_replace = current && same_text(*current, last->text) &&
                    set_ax_selected_range(d, last->element, last->start, last->length);
    }
    if (!can_replace) return {copy_only(d, text, CopyReason::CannotReplace), std::nullopt};
    uint8_t code = paste_via_pasteboard(app, text, restore_delay_ms);
    // No copy_only here: when the keys stay held or the paste press fails, paste_via_pasteboard
    // returns without restoring, so the text is still on the clipboard.
    if (code != 255) return {from_code(code), std::nullopt};
    std::optional<PasteInsertion> next;
    // A replacement that cannot be read back still counts as Replaced but yields no record, since
    // its position is not confirmed.
    if (verify_inserted(d, last->element, last->start, text))
      next = PasteInsertion{text, last->element, last->start, static_cast<int64_t>(platform::utf16_length(text)),
                            last->pid};
    return {Replaced{}, std::move(next)};
  }

  FocusedSelection sel = focused_text_selection(d);
  if (!sel.element) {
    uint8_t code = paste_via_pasteboard(app, text, restore_delay_ms);
    if (code != 255) return {from_code(code), std::nullopt};
    return {Pasted{false}, std::nullopt};
  }
  // Has to be read before the paste, as it is the baseline for the value_changed check below.
  std::optional<std::string> before = ax_value_text(d, sel.element);
  uint8_t code = paste_via_pasteboard(app, text, restore_delay_ms);
  if (code != 255) return {from_code(code), std::nullopt};
  // Only text found at the known start gives a replaceable result. The new length is that of the
  // pasted text: "a\nb" is recorded as 3 units.
  if (sel.kind == FocusedSelection::Kind::Range && verify_inserted(d, sel.element, sel.location, text)) {
    return {Pasted{true}, PasteInsertion{text, sel.element, sel.location,
                                         static_cast<int64_t>(platform::utf16_length(text)), target}};
  }
  // Without a confirmed position, an unchanged value means nothing arrived. By now the old
  // clipboard may be back, so copy_only writes the text again. If the value was unreadable
  // beforehand, the paste is taken as done.
  if (before && !value_changed(d, sel.element, *before))
    return {copy_only(d, text, CopyReason::NotPasted), std::nullopt};
  return {Pasted{false}, std::nullopt};
}

}  // namespace mivo::paste
