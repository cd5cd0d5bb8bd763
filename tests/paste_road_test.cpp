// Text delivery, the note store and the Paste action on the sim desktop.
#include <gtest/gtest.h>

#include "app/actions.h"
#include "core/app_state.h"
#include "hotkey/hotkeys.h"
#include "note/note_store.h"
#include "note/paste_note.h"
#include "note/receive_note.h"
#include "paste/deliver.h"
#include "platform/thread.h"
#include "settings/settings.h"
#include "support/sim_app.h"

using namespace mivo;
using namespace std::chrono_literals;
using paste::CopyReason;
using PasteMode = platform::sim::SimDesktop::PasteMode;

namespace {

// The one application pid the sim knows; tests that need a target out of focus use a different
// number.
constexpr platform::Pid kEmr = 700;

// The sim with an EMR application in front and the application's state registered.
struct Road {
  // Declared before app, which is a reference to this object's handle and is bound while the
  // members are initialized in order.
  test::SimApp sim;
  core::Handle& app = sim.handle;
  Road() {
    // The record has to be registered first: core::app_state(app), used by set_settings and by
    // several tests, looks it up through the handle.
    app.manage(std::make_unique<core::AppState>(sim.home / "settings.json", settings::default_settings()));
    sim.desktop.add_app({kEmr, "Epic", "com.epic.hyperspace", "epic"});
    sim.desktop.set_frontmost(kEmr);
  }
  // Edits the stored settings in place, so a test changes one field and keeps the defaults for the
  // rest.
  void set_settings(const std::function<void(settings::Settings&)>& f) {
    core::app_state(app).settings.with(f);
  }
  std::string clip() { return sim.desktop.pasteboard_text(); }
  // The latest notice the pages were sent (the notice itself clears after 4 s).
  std::string last_notice() {
    std::string last;
    // Walks every emitted event and keeps the last non-empty text, so an empty status sent later
    // does not hide the notice under test.
    for (const auto& e : sim.shell.emitted())
      if (e.event == "mivo-status" && e.payload.is_string() && !e.payload.get<std::string>().empty())
        last = e.payload.get<std::string>();
    return last;
  }
};

// Lets TEST_F bodies use sim, app and the helpers directly. Table tests build a plain Road for
// each row instead.
struct RoadFixture : ::testing::Test, Road {};

std::string outcome(const paste::PasteResult& r) { return paste::format_paste_outcome(r.outcome); }

}  // namespace

TEST_F(RoadFixture, PasteIntoAppOutcomes) {
  // A plain field: the text lands and the insertion is remembered.
  auto field = sim.desktop.add_text_field(kEmr, "ab", {1, 0});
  // Plays another program's copy, so there is earlier clipboard content for the paste to put back.
  sim.desktop.external_copy({{{platform::kPasteboardText, "earlier"}}});
  // The caret sits between "a" and "b". The 600 is the delay in milliseconds before the clipboard
  // is restored.
  auto r = paste::paste_into_app(app, kEmr, "X\xf0\x9f\x98\x80", std::nullopt, 600);
  EXPECT_EQ(outcome(r), "Pasted { replaceable: true }");
  ASSERT_TRUE(r.insertion);
  // Position 1 is where the caret stood. The length is 1 for "X" plus 2 for the emoji, so the
  // remembered block covers units 1 to 4.
  EXPECT_EQ(r.insertion->start, 1);
  EXPECT_EQ(r.insertion->length, 3);  // the emoji counts two units
  EXPECT_EQ(clip(), "earlier");       // restored after the delay

  // Replace while the block is untouched, then after the clinician edited it.
  auto again = paste::paste_into_app(app, kEmr, "Y", r.insertion, 600);
  // The remembered block still holds what was pasted, so it is swapped for "Y" between the
  // untouched "a" and "b".
  EXPECT_EQ(outcome(again), "Replaced");
  EXPECT_EQ(std::get<std::string>(*sim.desktop.attribute(field, "AXValue")), "aYb");
  // With "Z" where "Y" was, the remembered insertion no longer matches the field. The next call
  // must not overwrite that edit, so it only copies.
  sim.desktop.set_attribute(field, "AXValue", std::string("aZb"));
  EXPECT_EQ(outcome(paste::paste_into_app(app, kEmr, "W", again.insertion, 600)), "Copied(CannotReplace)");
  // Unlike the successful paste above, a refused replace leaves the new text on the clipboard
  // instead of restoring the old one.
  EXPECT_EQ(clip(), "W");
}

TEST(Road, PasteIntoAppCopiesWithAReason) {
  // One row: arrange prepares the desktop, target is the pid the paste is meant for, and outcome
  // is the formatted result expected.
  struct Case {
    const char* name;
    std::function<void(Road&)> arrange;
    platform::Pid target;
    const char* outcome;
  };
  // The first row aims at pid 999 while kEmr is in front. The Ignore field takes the keystroke but
  // never changes, which is how a paste that did not land is noticed. The CRLF row must still
  // count as pasted although the field holds different line breaks from the text sent.
  const Case cases[] = {
      {"focus_changed", [](Road&) {}, 999, "Copied(FocusChanged)"},
      {"no_accessibility",
       [](Road& f) { f.sim.desktop.set_permission(platform::Permission::Accessibility, false); }, kEmr,
       "Copied(NoPermission)"},
      {"keys_held_three_seconds",
       [](Road& f) {
         f.sim.desktop.add_text_field(kEmr, "", {0, 0});
         // Both modifiers stay down until 3 s from now on the sim clock, long enough for the paste
         // to give up waiting and only copy.
         f.sim.desktop.hold_modifiers_until(platform::modifier::kControl | platform::modifier::kOption,
                                            f.sim.clock.now() + 3s);
       },
       kEmr, "Copied(KeysHeld)"},
      {"field_ignores_the_paste", [](Road& f) { f.sim.desktop.add_text_field(kEmr, "v", {1, 0}, PasteMode::Ignore); },
       kEmr, "Copied(NotPasted)"},
      {"crlf_field_still_verifies",
       [](Road& f) { f.sim.desktop.add_text_field(kEmr, "", {0, 0}, PasteMode::InsertCrlf); }, kEmr,
       "Pasted { replaceable: true }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Road for each row keeps a removed permission or held keys from reaching the next row.
    Road f;
    c.arrange(f);
    // Seeded after arrange, so the check below can tell the pasted text from older clipboard
    // content.
    f.sim.desktop.external_copy({{{platform::kPasteboardText, "earlier"}}});
    auto r = paste::paste_into_app(f.app, c.target, "line 1\nline 2", std::nullopt, 600);
    EXPECT_EQ(outcome(r), c.outcome);
    // Only the copied rows are checked here: a paste that lands restores the earlier clipboard.
    if (std::string(c.outcome).starts_with("Copied")) {
      EXPECT_EQ(f.clip(), "line 1\nline 2");  // left on the clipboard
    }
  }
}

TEST_F(RoadFixture, ClipboardWrittenDuringTheDelayIsKept) {
  sim.desktop.add_text_field(kEmr, "", {0, 0});
  sim.desktop.external_copy({{{platform::kPasteboardText, "earlier"}}});
  // 300 ms falls inside the 600 ms restore delay. The clipboard then holds someone else's newer
  // copy, and restoring "earlier" would destroy it.
  sim.desktop.external_copy_at(sim.clock.now() + 300ms, {{{platform::kPasteboardText, "copied meanwhile"}}});
  EXPECT_EQ(paste::paste_via_pasteboard(app, "note", 600), 255);
  EXPECT_EQ(clip(), "copied meanwhile");
}

TEST(NoteRestoreText, Table) {
  // earlier is the clipboard before the paste, pasted the text just sent and note the whole note;
  // expected is what to put back, or nothing.
  struct Case {
    std::optional<std::string> earlier;
    const char* pasted;
    const char* note;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, "a", "a", std::nullopt},
      {std::string(" \n"), "a", "a", std::nullopt},
      {std::string("sec\r\n"), "sec", "whole", std::nullopt},
      {std::string("whole "), "sec", "whole", std::nullopt},
      {std::string(" other\r\n"), "sec", "whole", std::string(" other\r\n")},  // exactly as read
  };
  // "sec\r\n" matches the pasted section and "whole " the full note once outer whitespace is
  // ignored, so neither is restored; blank text is not either. " other\r\n" matches neither and
  // comes back with its whitespace intact.
  for (auto& c : cases) EXPECT_EQ(note::note_restore_text(c.earlier, c.pasted, c.note), c.expected);
}

TEST_F(RoadFixture, SectionModeCyclesThroughThreeSections) {
  set_settings([](settings::Settings& s) { s.sectionMode = true; });
  sim.desktop.add_text_field(kEmr, "", {0, 0});
  ASSERT_TRUE(note::receive_note(app, "main", "Subjective:\nok\nObjective:\nfine\nPlan:\nrest", std::nullopt, true));
  std::vector<std::string> results;
  // Four presses for three sections: the fourth shows that the position wraps from Plan back to
  // Subjective.
  for (int i = 0; i < 4; ++i) results.push_back(note::paste_note_result(app));
  EXPECT_EQ(results, (std::vector<std::string>{"Pasted Subjective \u00b7 next: Objective",
                                               "Pasted Objective \u00b7 next: Plan", "Pasted Plan \u00b7 last section",
                                               "Pasted Subjective \u00b7 next: Objective"}));
}

TEST_F(RoadFixture, NoteLifetimeAtTheBoundary) {
  sim.desktop.add_text_field(kEmr, "", {0, 0});
  ASSERT_TRUE(note::receive_note(app, "main", "the note", std::nullopt, false));
  // The "Note ready" notice's clear timer moves this auto-advancing clock by
  // 4 s: let it, then count the lifetime from here.
  for (int i = 0; i < 2000 && platform::running_threads() > 0; ++i) std::this_thread::sleep_for(1ms);
  // Restarts the note's age at zero, so the next advance lands exactly on the limit and not a few
  // seconds past it.
  core::app_state(app).note.with([&](core::NoteStore& n) { n.stored_at = sim.clock.now(); });
  sim.clock.advance(30min);  // exactly the lifetime: still young
  EXPECT_EQ(note::paste_note_result(app), "Pasted note");
  sim.desktop.external_copy({});  // the clipboard no longer holds the note
  // The note is now more than an hour old by stored_at, and past the 30 min lifetime even if
  // counted from the last paste.
  sim.clock.advance(30min + 1s);
  EXPECT_EQ(note::paste_note_result(app), "Copy a note in MIVO first");
}

TEST_F(RoadFixture, PasteNoteFailureTexts) {
  // Runs before any note is stored. The steps after it share one note and change one condition at
  // a time.
  EXPECT_EQ(note::paste_note_result(app), "Copy a note in MIVO first");
  ASSERT_TRUE(note::receive_note(app, "main", "n", std::nullopt, false));
  sim.desktop.set_permission(platform::Permission::Accessibility, false);
  EXPECT_EQ(note::paste_note_result(app), "Allow Accessibility, or press \u2318V");
  EXPECT_EQ(clip(), "n");
  // The same failure again with the other key naming: the hint changes from the symbol to
  // "Ctrl+V".
  sim.desktop.set_key_names(platform::KeyNames::Words);
  EXPECT_EQ(note::paste_note_result(app), "Allow Accessibility, or press Ctrl+V");
  sim.desktop.set_key_names(platform::KeyNames::Symbols);
  // Permission has to be back, or the missing permission would be reported before the held keys
  // are.
  sim.desktop.set_permission(platform::Permission::Accessibility, true);
  sim.desktop.hold_modifiers_until(platform::modifier::kCommand, sim.clock.now() + 10s);
  EXPECT_EQ(note::paste_note_result(app), "Keys held too long; text is on the clipboard");
  // The reason given to the sim appears unchanged at the end of the notice.
  sim.desktop.set_pasteboard_open_error("no server");
  EXPECT_EQ(note::paste_note_result(app), "Clipboard unavailable: no server");
}

TEST_F(RoadFixture, SecondPressDuringAPasteDoesNothing) {
  // Set by hand to stand for a paste that is still running.
  core::app_state(app).paste_busy = true;
  app::start_paste_action(app);
  // Drained before the checks, so that work the action had queued on the shell would show up in
  // them.
  sim.shell.drain();
  EXPECT_TRUE(sim.desktop.posted().empty());
  // The flag belongs to the first paste; a refused second press must not clear it.
  EXPECT_TRUE(core::app_state(app).paste_busy);
}

TEST_F(RoadFixture, ReceiveNoteLimits) {
  // The first argument names the sending window, and "settings" is refused even with valid text.
  EXPECT_EQ(note::receive_note(app, "settings", "x", std::nullopt, false).error(), "not allowed");
  EXPECT_EQ(note::receive_note(app, "main", " \n\t", std::nullopt, false).error(), "empty or too large");
  EXPECT_TRUE(note::receive_note(app, "main", std::string(200000, 'a'), std::nullopt, false));
  // 200,000 characters pass above, but this text has 200,001. Trimmed it would be a single "a", so
  // the limit applies to the text as received.
  EXPECT_EQ(note::receive_note(app, "main", "a" + std::string(200000, ' '), std::nullopt, false).error(),
            "empty or too large");
  // Oversized HTML does not reject the note: the plain text is kept and the HTML is dropped, as
  // the check on html shows.
  auto answer = note::receive_note(app, "main", "note", std::string(2000001, 'h'), false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(platform::to_text(*answer), R"({"hotkey":"⌃⌥V","sectionMode":false})");
  EXPECT_FALSE(core::app_state(app).note.get().html.has_value());
  EXPECT_EQ(last_notice(), "Note ready \u00b7 \u2303\u2325V");
}

TEST_F(RoadFixture, WholeRoadFromTheWebAppToTheField) {
  // Offset 7 is the end of "Chart: ", so the note is appended.
  auto field = sim.desktop.add_text_field(kEmr, "Chart: ", {7, 0});
  sim.desktop.external_copy({{{platform::kPasteboardText, "clinician's own clipboard"}}});
  // Must be in place before the shortcut fires, since it carries the sim's key event to the
  // application.
  sim.shell.set_shortcut_handler(
      [this](const std::string& acc, platform::ShortcutState st) { hotkey::on_global_shortcut(app, acc, st); });
  ASSERT_TRUE(hotkey::register_hotkeys(app, settings::default_settings()));
  ASSERT_TRUE(note::receive_note(app, "main", "Assessment: stable", std::string("<p>Assessment: stable</p>"), false));

  sim.shell.fire_shortcut("Control+Alt+V", platform::ShortcutState::Pressed);
  // The worker clears the busy flag just before it shows its notice: wait for the
  // worker itself to end.
  for (int i = 0; i < 5000 && (core::app_state(app).paste_busy || platform::running_threads() > 0); ++i)
    std::this_thread::sleep_for(2ms);
  // The loop above gives up after about 10 s; stopping here avoids judging a paste that is still
  // under way.
  ASSERT_FALSE(core::app_state(app).paste_busy);
  EXPECT_EQ(std::get<std::string>(*sim.desktop.attribute(field, "AXValue")), "Chart: Assessment: stable");
  EXPECT_EQ(clip(), "clinician's own clipboard");
  EXPECT_EQ(last_notice(), "Pasted note");
}
