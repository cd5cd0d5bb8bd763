#pragma once
// Synthetic input from worker threads: each operation is handed to the main
// thread, opens a fresh input session there, posts its events, closes the session
// (releasing held keys) and only then replies. The worker waits at most 3 s.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/handle.h"

namespace mivo::paste {

using Reply = std::expected<void, std::string>;

// Opens an input session; fails when Accessibility is not granted.
std::expected<std::unique_ptr<platform::InputSession>, std::string> open_input_session(platform::Desktop& desktop);

// The paste chord as an accelerator, for the texts that name it ("press ⌘V"); the
// desktop posts it as its own paste keys.
inline constexpr const char* kPasteChord = "CmdOrCtrl+V";

// Command-V with the key that types "v" in the current layout. "Paste timed out".
Reply press_paste_keys(const core::Handle& app);
// Command-Up: caret to the start of the focused box. "Input timed out".
Reply start_chord_on_main(const core::Handle& app);
// Command-Down (to_end) or Command-Right. "Input timed out".
Reply key_chord_on_main(const core::Handle& app, bool to_end);
// Left click at a global point (points, origin top left). "Input timed out".
Reply click_at_point(const core::Handle& app, double x, double y);
// Any other input: body gets a fresh session on the main thread ("Input
// simulation unavailable: {}" when none opens). "Input timed out".
Reply input_on_main(const core::Handle& app, std::function<Reply(platform::InputSession&)> body);

// The voice edits' keys: the undo chord (Command with the key of "z") and the
// forward-delete key alone. "Keyboard simulation unavailable: {}",
// "Keyboard simulation failed: {}", "Key press timed out".
enum class KeyAction { Undo, ForwardDelete };
Reply press_key_on_main(const core::Handle& app, KeyAction action);

// Closure bodies, run on the main thread (exposed for the fill engine and tests).
Reply paste_chord_on_main(platform::Desktop& desktop);
Reply caret_chord_on_main(platform::Desktop& desktop, uint16_t second_key);
Reply click_on_main(platform::Desktop& desktop, double x, double y);

// Rounds halves away from zero and clamps to the signed 32-bit range; NaN gives 0.
int32_t round_point(double v);

}  // namespace mivo::paste
