// The visit note worker: the paste, its log line and its notice on the dictation bar.
#include <gtest/gtest.h>

#include "dictation/hud.h"
#include "dictation/ptt_state.h"
#include "paste/deliver.h"
#include "paste/front_window.h"
#include "support/dictation_app.h"

using namespace mivo;
using namespace std::chrono_literals;
using platform::Json;

namespace {

constexpr platform::Pid kEmr = 700;
constexpr platform::Pid kNameless = 701;
constexpr platform::Pid kMail = 702;

// An EMR in front with a text field, and the bar window built hidden on one
// screen of scale 2 whose work area is (0, 25) 1440 x 875 points.
struct NoteApp : test::ShellApp {
  NoteApp() {
    desktop.add_app({kEmr, "Epic", "com.epic.hyperspace", "epic"});
    // Has neither a name nor a bundle id, so the notice has no app name to show and must fall back
    // to "the app".
    desktop.add_app({kNameless, std::nullopt, std::nullopt, "emr-helper"});
    desktop.add_app({kMail, "Mail", "com.apple.mail", "mail"});
    // The visit's target is in front unless a test changes it, which is the state in which a paste
    // can succeed.
    desktop.set_frontmost(kEmr);
    platform::WindowOptions o;
    o.label = dictation::kHudWindow;
    o.url = "hud.html";
    o.visible = false;
    (void)shell.create_window(o);
    shell.set_monitors({test::retina_screen("Built-in")});
  }
  dictation::PttState& ptt() { return handle.state<dictation::PttState>(); }
  // The payloads "ptt-hud" carried, in order.
  std::vector<Json> hud_events() const {
    // Also checks on the way that each event is addressed to the bar's window, so the tests need
    // only look at the payloads.
    std::vector<Json> out;
    for (const auto& e : shell.emitted())
      if (e.event == "ptt-hud") {
        EXPECT_EQ(e.target, "ptt-hud");
        out.push_back(e.payload);
      }
    return out;
  }
};

// arrange changes the prepared desktop just before the delivery. An empty target means that no app
// was known to paste into.
struct OutcomeCase {
  const char* name;
  std::function<void(NoteApp&)> arrange;
  std::optional<platform::Pid> target;
  const char* outcome;
  const char* tone;
  const char* title;
  const char* detail;
};

// googletest finds this overload through the argument's type. Without it a failing case would be
// printed as raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class DeliverNoteOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(DeliverNoteOutcome, TellsTheOutcomeOnTheBar) {
  const auto& c = GetParam();
  NoteApp a;
  c.arrange(a);
  paste::deliver_note(a.handle, "Plan: rest", c.target, paste::DeliveryTicket());

  EXPECT_TRUE(a.logged(std::string("visit: note delivered: ") + c.outcome));
  auto events = a.hud_events();
  // One delivery sends one notice. An extra event for an intermediate state would fail here.
  ASSERT_EQ(events.size(), 1u);
  const Json& hud = events[0];
  EXPECT_EQ(hud["bar"], "visit");
  EXPECT_EQ(hud["phase"], "pasted");
  EXPECT_EQ(hud["tone"], c.tone);
  EXPECT_EQ(hud["title"], c.title);
  EXPECT_EQ(hud["detail"], c.detail);
  // The same two actions are offered whether the note was pasted or only copied.
  EXPECT_EQ(hud["actions"], Json::array({"reviewVisit", "pasteNote"}));
  EXPECT_EQ(hud["visible"], true);
  EXPECT_EQ(hud["keyLabel"], "Right \u2325");
  // The shared state has to agree with the event that was sent, since later updates of the bar
  // start from that state.
  EXPECT_EQ(a.ptt().hud.get().phase, "pasted");
}

// "replaceable" depends on a focused text field: without one the paste still counts as done, but
// as not replaceable. In the remaining outcomes the note is only copied, and the notice tells the
// user how to go on. A missing permission gets its own text, while a changed focus and a failed
// paste share one.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeliverNoteOutcome,
    testing::Values(
        OutcomeCase{"PastedIntoTheTarget", [](NoteApp& a) { a.desktop.add_text_field(kEmr, "", {0, 0}); }, kEmr,
                    "Pasted { replaceable: true }", "ok", "Pasted into Epic", ""},
        OutcomeCase{"PastedWithoutAFocusedField", [](NoteApp&) {}, kEmr, "Pasted { replaceable: false }", "ok",
                    "Pasted into Epic", ""},
        OutcomeCase{"NamelessTargetIsTheApp",
                    [](NoteApp& a) {
                      // The nameless app has to be in front as well as being the target, or the
                      // outcome would be FocusChanged.
                      a.desktop.set_frontmost(kNameless);
                      a.desktop.add_text_field(kNameless, "", {0, 0});
                    },
                    kNameless, "Pasted { replaceable: true }", "ok", "Pasted into the app", ""},
        OutcomeCase{"NoPermissionAsksForAccessibility",
                    [](NoteApp& a) { a.desktop.set_permission(platform::Permission::Accessibility, false); }, kEmr,
                    "Copied(NoPermission)", "warn", "Note copied",
                    "Allow Accessibility so MIVO can paste for you. For now, press \u2318V."},
        OutcomeCase{"FocusChangedSaysWhereToPress", [](NoteApp& a) { a.desktop.set_frontmost(kMail); }, kEmr,
                    "Copied(FocusChanged)", "warn", "Note copied", "Click where it goes and press \u2318V."},
        OutcomeCase{"NoTargetKnown", [](NoteApp&) {}, std::nullopt, "Copied(FocusChanged)", "warn", "Note copied",
                    "Click where it goes and press \u2318V."},
        OutcomeCase{"FieldIgnoresThePaste",
                    [](NoteApp& a) {
                      // The field takes the keystroke but its text does not change. The delivery
                      // notices that and reports NotPasted, unlike the case without a field, where
                      // there is no text to compare.
                      a.desktop.add_text_field(kEmr, "v", {1, 0}, platform::sim::SimDesktop::PasteMode::Ignore);
                    },
                    kEmr, "Copied(NotPasted)", "warn", "Note copied", "Click where it goes and press \u2318V."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeliverNote, NamesThePasteKeysAsTheDesktopDoes) {
  NoteApp a;
  a.desktop.set_key_names(platform::KeyNames::Words);
  // Puts another app in front, so the note is only copied and the notice has to spell out the
  // paste keys.
  a.desktop.set_frontmost(kMail);
  paste::deliver_note(a.handle, "Plan: rest", kEmr, paste::DeliveryTicket());
  auto events = a.hud_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["detail"], "Click where it goes and press Ctrl+V.");
  EXPECT_EQ(events[0]["keyLabel"], "Right Alt");
}

TEST(DeliverNote, BringsTheTargetBackWhenThisAppIsInFront) {
  NoteApp a;
  a.desktop.add_text_field(kEmr, "", {0, 0});
  a.desktop.set_frontmost(a.desktop.own_pid());
  // Time is read from the app's own clock, the one that the delivery's pause is measured on.
  auto before = a.clock.now();
  paste::deliver_note(a.handle, "Plan: rest", kEmr, paste::DeliveryTicket());
  // Stops the test here if nothing was activated, because front() on an empty list is undefined.
  ASSERT_FALSE(a.desktop.activations().empty());
  EXPECT_EQ(a.desktop.activations().front(), kEmr);
  // The delivery gives the activated app at least 180 ms before it returns, as a switch of the
  // front app does not take effect at once.
  EXPECT_GE(a.clock.now() - before, 180ms);
  EXPECT_TRUE(a.logged("visit: note delivered: Pasted { replaceable: true }"));
  EXPECT_EQ(a.hud_events().back()["title"], "Pasted into Epic");
}

// The target is only brought back when this app itself covers it. If the user has moved on to a
// third app, that choice stands and the note is only copied.
TEST(DeliverNote, LeavesTheFrontAloneWhenAnotherAppIsInFront) {
  NoteApp a;
  a.desktop.set_frontmost(kMail);
  paste::deliver_note(a.handle, "Plan: rest", kEmr, paste::DeliveryTicket());
  EXPECT_TRUE(a.desktop.activations().empty());
  EXPECT_TRUE(a.logged("visit: note delivered: Copied(FocusChanged)"));
}

TEST(DeliverNote, HiddenBarIsPlacedShownAndRemembersTheFrontApp) {
  NoteApp a;
  a.desktop.set_windows({{"Epic", 0, 0, 1200, 800, true, 31.0, double(kEmr), 0, "Chart"}});
  // The remembered process id outlives a single test, so a value left by an earlier one could make
  // the last check pass.
  paste::reset_last_other_front_pid();
  uint64_t generation = a.ptt().generation.load();
  paste::deliver_note(a.handle, "Plan: rest", kEmr, paste::DeliveryTicket());

  // Exactly one step: a timer or task that kept the old number can see that the bar has changed
  // since.
  EXPECT_EQ(a.ptt().generation.load(), generation + 1);
  auto w = a.shell.window(dictation::kHudWindow);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->visible);
  // Default place on that screen: bottom-right, 10 points in, 52 points up.
  EXPECT_EQ(w->position.x, 1292);
  // In pixels at scale 2, the work area begins at 50. The top at 154 lies 104 pixels, or 52
  // points, below that, and the bar is 76 points or 152 pixels high, which puts its lower edge at
  // 306.
  EXPECT_EQ(w->position.y, 306 - 152);
  // The anchor is the bar's right and lower edge. 1292 + 1568 = 2860, which is 20 pixels or 10
  // points short of the work area's right edge at 2880.
  EXPECT_EQ(a.ptt().anchor.get(), (dictation::BarAnchor{1292 + 1568, 306}));
  EXPECT_EQ(a.ptt().target.get(), (dictation::PttTarget{std::string("Epic"), kEmr}));
  EXPECT_EQ(paste::last_other_front_pid(), kEmr);
}

TEST(DeliverNote, ShownBarStaysWhereItIsAndKeepsItsKeyLabel) {
  NoteApp a;
  // The state decides whether the bar counts as shown. The window itself is still hidden here, and
  // the delivery makes it visible without placing it.
  a.ptt().hud.with([](dictation::HudState& h) {
    h.visible = true;
    h.keyLabel = "\u2303\u2325Space";
    h.phase = "saving";
  });
  ASSERT_TRUE(a.shell.set_position(dictation::kHudWindow, {40, 60}));
  paste::deliver_note(a.handle, "Plan: rest", kEmr, paste::DeliveryTicket());

  auto w = a.shell.window(dictation::kHudWindow);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(w->position.x, 40);
  EXPECT_EQ(w->position.y, 60);
  // Anchor and target are written when a hidden bar is placed. Both stay empty here, which shows
  // that this step was skipped.
  EXPECT_FALSE(a.ptt().anchor.get());
  EXPECT_FALSE(a.ptt().target.get());
  EXPECT_EQ(a.hud_events().back()["keyLabel"], "\u2303\u2325Space");
}

}  // namespace

namespace {

// Lists the keys in the order in which they are stored, so comparing the result checks the order
// as well as the names.
std::vector<std::string> keys(const platform::OrderedJson& o) {
  std::vector<std::string> out;
  for (const auto& [k, _] : o.items()) out.push_back(k);
  return out;
}

}  // namespace

TEST(HudStateJson, WireOrderAndEnumerations) {
  dictation::HudState s;
  s.visit.audio = dictation::VisitAudio::Phone;
  s.visit.audioSupport = dictation::AudioSupport::OldMacos;
  s.visit.noteLanguage = -3;
  // The member cannot be called "template", a reserved word in C++, but its key on the wire is
  // just that.
  s.template_ref = dictation::TemplateRef{"t1", "Chest", "radiology"};
  s.templates = {{"t2", "Knee", "clinical"}};
  s.microphones = {{"m1", "Built-in"}};
  s.visit.noteLanguages = {{7, "English"}};
  auto o = dictation::serialize_hud_state(s);
  // A field that is added, renamed or moved in the serialiser has to be changed here too.
  EXPECT_EQ(keys(o), (std::vector<std::string>{
                         "maintenance", "visible", "phase", "tone", "title", "detail", "template", "byVoice",
                         "startedAt", "elapsedMs", "paused", "minimized", "latched", "canOpen", "keyLabel", "hold",
                         "templates", "kind", "actions", "bar", "bars", "wide", "visit", "microphones",
                         "microphone", "micDefault", "style", "diff"}));
  EXPECT_EQ(keys(o["visit"]),
            (std::vector<std::string>{"loaded", "signedIn", "templates", "template", "microphones", "microphone",
                                      "noteLanguages", "noteLanguage", "consent", "consented", "elapsedMs",
                                      "runningSince", "paused", "locked", "verifyCount", "audio", "audioSupport",
                                      "audioNotice", "locale"}));
  EXPECT_EQ(platform::to_text(o["template"]), R"({"id":"t1","name":"Chest","kind":"radiology"})");
  EXPECT_EQ(platform::to_text(o["templates"]), R"([{"id":"t2","name":"Knee","kind":"clinical"}])");
  EXPECT_EQ(platform::to_text(o["microphones"]), R"([{"id":"m1","label":"Built-in"}])");
  EXPECT_EQ(platform::to_text(o["visit"]["noteLanguages"]), R"([{"id":7,"label":"English"}])");
  EXPECT_EQ(o["visit"]["audio"], "phone");
  EXPECT_EQ(o["visit"]["audioSupport"], "old-macos");
  // A value that is not set is sent as null and its key stays, so the list of keys is the same for
  // each state.
  EXPECT_TRUE(o["visit"]["audioNotice"].is_null());
  EXPECT_EQ(platform::to_text(o["visit"]["noteLanguage"]), "-3");
  EXPECT_TRUE(o["startedAt"].is_null());
  EXPECT_EQ(platform::to_text(o["elapsedMs"]), "0");
}

// The bar is 784 points wide. Saved at 1440 - 784 = 656 points it starts at pixel 1312 and ends
// exactly at 2880, which still fits. Half a point more is one pixel: it would end at 2881, so the
// saved place is dropped for the default one.
TEST(ShowHud, SavedPlaceIsUsedOnlyWhenItFits) {
  struct Case {
    const char* name;
    double x;  // saved left edge, points from the work area's left
    int32_t left;
  } cases[] = {
      {"fits_at_the_right_edge", 1440 - 784, 2880 - 1568},
      {"one_pixel_beyond_the_right_edge", 1440 - 784 + 0.5, 1292},  // default place instead
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoteApp a;
    a.state().settings.with([&](settings::Settings& s) {
      // The key joins the screen's name and its origin, so a place is only used on the screen it
      // was saved for.
      s.dictation.hudPositions = {{"Built-in@0,0", c.x, 400}};
    });
    dictation::show_hud(a.handle, dictation::kHudWindow, 76);
    auto w = a.shell.window(dictation::kHudWindow);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->position.x, c.left);
    EXPECT_FALSE(w->visible);  // placing does not show
  }
}

TEST(ShowHud, TallMenuWithoutRoomAboveOpensBelowOnce) {
  NoteApp a;
  // Saved 100 points below the work area's top, the bar has its lower edge at pixel 50 + 200 =
  // 250. A menu of 480 points needs 960 pixels, far more than there is above that edge.
  a.state().settings.with([](settings::Settings& s) { s.dictation.hudPositions = {{"Built-in@0,0", 100, 100}}; });
  dictation::show_hud(a.handle, dictation::kHudWindow, 480);
  dictation::show_hud(a.handle, dictation::kHudWindow, 480);
  std::vector<Json> sides;
  for (const auto& e : a.shell.emitted())
    if (e.event == "ptt-menu-side") sides.push_back(e.payload);
  // The second call finds the side unchanged and sends nothing, so the page is told only when the
  // side changes.
  EXPECT_EQ(sides, std::vector<Json>{Json("below")});
  auto w = a.shell.window(dictation::kHudWindow);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->position.y, 50 + 200 - 152);  // the bar's own top: the window grows downward
  // The height stays in points, as it was passed in, while the position above is in pixels.
  EXPECT_EQ(w->height, 480);
}
