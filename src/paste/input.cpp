/*
 * Sends key chords, single keys and mouse clicks to whatever is in front. The public calls that
 * take an app handle go through on_main, which runs a closure on the main thread and waits for its
 * reply. The closure checks for cancellation, opens a fresh input session and posts its events.
 * Errors travel back as text, with a prefix that tells which step failed.
 */
#include "paste/input.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace mivo::paste {

using namespace std::chrono_literals;
using platform::Desktop;

std::expected<std::unique_ptr<platform::InputSession>, std::string> open_input_session(Desktop& desktop) {
  // Never prompts: without Accessibility the session cannot be opened.
  if (!desktop.permission_granted(platform::Permission::Accessibility))
    return std::unexpected(std::string("Accessibility permission is not granted"));
  return desktop.open_input_session();
}

int32_t round_point(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);  // halves away from zero
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

namespace {

// Command down, click the second key, Command up; a failed release wins over
// the second key's own failure.
Reply chord(platform::InputSession& s, uint16_t key, const std::string& failure_prefix) {
  auto wrap = [&](const std::string& e) { return std::unexpected(failure_prefix + e); };
  if (auto r = s.key(platform::keycode::kCommand, true); !r) return wrap(r.error());
  Reply second = s.key(key, true);
  // The key is released only if its press went through; a failed press keeps its own error.
  if (second) second = s.key(key, false);
  if (!second) second = wrap(second.error());
  // Runs even when the second key failed. Returning early would leave Command held down, and the
  // user's next keystrokes would act as shortcuts.
  if (auto r = s.key(platform::keycode::kCommand, false); !r) return wrap(r.error());
  return second;
}

// Hands body to the main thread and waits; a caller that gave up cancels the
// closure so a late chord is never posted.
Reply on_main(const core::Handle& app, std::function<Reply(std::atomic<bool>&)> body, const std::string& timeout_text) {
  // Shared ownership, because after a timeout the closure may still be queued while this call has
  // returned; a flag on the stack would be gone by then.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto r = platform::run_on_main_wait<Reply>(
      app.shell(), [body = std::move(body), cancelled] { return body(*cancelled); }, 3s, timeout_text);
  if (!r) {
    // The closures read the flag once, at their start, so setting it stops one that has not begun
    // yet.
    cancelled->store(true);
    return std::unexpected(r.error());
  }
  // Two layers of failure meet here: r fails when the wait does, while the reply inside it carries
  // the body's own error.
  return *r;
}

const char* const kCancelled = "cancelled";

}  // namespace

Reply paste_chord_on_main(Desktop& desktop) {
  auto s = open_input_session(desktop);
  if (!s) return std::unexpected("Keyboard simulation unavailable: " + s.error());
  // Looked up by character, because the key that types "v" depends on the keyboard layout; a fixed
  // key code would send another shortcut on some of them.
  auto v = desktop.keycode_for_char(U'v');
  if (!v) return std::unexpected(std::string("Keyboard simulation failed: no key types \"v\" in this layout"));
  return chord(**s, *v, "Keyboard simulation failed: ");
}

Reply caret_chord_on_main(Desktop& desktop, uint16_t second_key) {
  auto s = open_input_session(desktop);
  if (!s) return std::unexpected("Input simulation unavailable: " + s.error());
  // The empty prefix passes the session's error text on unchanged.
  return chord(**s, second_key, "");
}

Reply click_on_main(Desktop& desktop, double x, double y) {
  auto s = open_input_session(desktop);
  if (!s) return std::unexpected("Input simulation unavailable: " + s.error());
  // Rounded once, so the move, the press and the release share one point: 100.5 becomes 101 in all
  // three.
  double px = round_point(x), py = round_point(y);
  if (auto r = (*s)->mouse_move(px, py); !r) return r;
  // A failed move or press returns at once, so no click lands at a place the pointer did not
  // reach.
  if (auto r = (*s)->mouse_button(px, py, true); !r) return r;
  return (*s)->mouse_button(px, py, false);
}

Reply press_paste_keys(const core::Handle& app) {
  Desktop& d = app.desktop();
  return on_main(app, [&d](std::atomic<bool>& cancelled) -> Reply {
    if (cancelled) return std::unexpected(std::string(kCancelled));
    return paste_chord_on_main(d);
  }, "Paste timed out");
}

// Undo is Command with the key that types "z"; any other action presses Forward Delete alone, with
// no modifier.
Reply press_key_on_main(const core::Handle& app, KeyAction action) {
  constexpr uint16_t kForwardDelete = 0x75;
  Desktop& d = app.desktop();
  return on_main(app, [&d, action](std::atomic<bool>& cancelled) -> Reply {
    if (cancelled) return std::unexpected(std::string(kCancelled));
    auto s = open_input_session(d);
    if (!s) return std::unexpected("Keyboard simulation unavailable: " + s.error());
    if (action == KeyAction::Undo) {
      auto z = d.keycode_for_char(U'z');
      if (!z) return std::unexpected(std::string("Keyboard simulation failed: no key types \"z\" in this layout"));
      return chord(**s, *z, "Keyboard simulation failed: ");
    }
    // The release is sent only after a successful press, and either failure gets the same prefix.
    Reply r = (*s)->key(kForwardDelete, true);
    if (r) r = (*s)->key(kForwardDelete, false);
    if (!r) return std::unexpected("Keyboard simulation failed: " + r.error());
    return r;
  }, "Key press timed out");
}

// Command-Up moves the caret to the start of the text in standard macOS text views.
Reply start_chord_on_main(const core::Handle& app) {
  Desktop& d = app.desktop();
  return on_main(app, [&d](std::atomic<bool>& cancelled) -> Reply {
    if (cancelled) return std::unexpected(std::string(kCancelled));
    return caret_chord_on_main(d, platform::keycode::kUp);
  }, "Input timed out");
}

Reply key_chord_on_main(const core::Handle& app, bool to_end) {
  Desktop& d = app.desktop();
  return on_main(app, [&d, to_end](std::atomic<bool>& cancelled) -> Reply {
    if (cancelled) return std::unexpected(std::string(kCancelled));
    // Command-Down goes to the end of the whole text, Command-Right only to the end of the current
    // line.
    return caret_chord_on_main(d, to_end ? platform::keycode::kDown : platform::keycode::kRight);
  }, "Input timed out");
}

Reply click_at_point(const core::Handle& app, double x, double y) {
  Desktop& d = app.desktop();
  return on_main(app, [&d, x, y](std::atomic<bool>& cancelled) -> Reply {
    if (cancelled) return std::unexpected(std::string(kCancelled));
    return click_on_main(d, x, y);
  }, "Input timed out");
}

// Runs a caller's own sequence within one session. The session is closed when the closure returns,
// so body must not keep the reference it is given.
Reply input_on_main(const core::Handle& app, std::function<Reply(platform::InputSession&)> body) {
  Desktop& d = app.desktop();
  return on_main(app, [&d, body = std::move(body)](std::atomic<bool>& cancelled) -> Reply {
    if (cancelled) return std::unexpected(std::string(kCancelled));
    auto s = open_input_session(d);
    if (!s) return std::unexpected("Input simulation unavailable: " + s.error());
    return body(**s);
  }, "Input timed out");
}

}  // namespace mivo::paste
