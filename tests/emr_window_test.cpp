// Which window Send to EMR targets, whose it is, the gate against the approved
// EMR, the approvals per account, the choose card's watcher, the menu's change
// and forget, and the window check line.
#include <gtest/gtest.h>

#include "app/card_commands.h"
#include "emr/site_host.h"
#include "emr/window_choice.h"
#include "settings/apply.h"
#include "support/emr_app.h"

using namespace mivo;
using namespace std::chrono_literals;
using emr::EmrGate;
using emr::EmrIdentity;

namespace {

// Builds a raw window that counts as usable unless a test overrides one value: 150 by 100 is too
// small, and layer 3 puts it on top of ordinary windows. The position is the same for all, so
// tests tell windows apart by number and owning process.
platform::RawWindow window(std::string owner, platform::Pid pid, uint64_t number, double w = 800, double h = 600,
                           int64_t layer = 0) {
  platform::RawWindow r;
  r.owner_name = std::move(owner);
  r.x = 10, r.y = 20, r.width = w, r.height = h;
  r.number = static_cast<double>(number);
  r.owner_pid = pid;
  r.layer = layer;
  return r;
}

TEST(ChooseTargetWindow, CandidatesAndTheLogText) {
  test::SimApp sim;
  auto& d = sim.desktop;
  // The remembered process is reset through a call that takes no desktop, so it outlives a SimApp.
  // Without this a process remembered by an earlier test could serve as the fallback here.
  paste::reset_last_other_front_pid();
  const platform::Pid own = d.own_pid();
  // Six windows go in, but the expected text lists five: the 150 by 100 Notes window is left out
  // of the list altogether, while windows refused for other reasons stay in it with the reason in
  // brackets.
  d.set_windows({window("MIVO Desktop", own, 1), window("Notes", 300, 2, 800, 600, 3), window("Notes", 300, 3, 150, 100),
                 window("Zoom Meeting", 400, 4), window("Oscar", 501, 5), window("Oscar", 501, 6)});
  // The last other application in front is remembered by a capture.
  d.set_frontmost(501);
  ASSERT_EQ(paste::capture_front_window(d), 501);

  // Process 501 owns windows 5 and 6 and both are usable. The earlier one in the list wins, and
  // only that one carries the chosen mark in the text.
  auto c = emr::choose_target_window(d, true, 501, own);
  ASSERT_TRUE(c.found);
  EXPECT_EQ(c.frame.number, 5u);
  EXPECT_EQ(c.frame.owner_pid, 501);
  EXPECT_EQ(c.log_text,
            "chosen: Oscar; windows: MIVO Desktop [MIVO], Notes [always on top], Zoom Meeting [remote or meeting tool], "
            "Oscar [ok] <- chosen, Oscar [ok]");

  // The captured application has only a window on top: the last other one is next.
  c = emr::choose_target_window(d, true, 300, own);
  // The captured process is 300 here, so window 5 can only have been reached through 501, which
  // capture_front_window remembered above.
  ASSERT_TRUE(c.found);
  EXPECT_EQ(c.frame.number, 5u);

  // Nothing usable anywhere: found false, the list still given.
  d.set_windows({window("Notes", 300, 2, 800, 600, 3), window("Zoom", 400, 4)});
  // 501 is still remembered but no longer has a window in the list, so the fallback finds nothing
  // either.
  c = emr::choose_target_window(d, true, 300, own);
  EXPECT_FALSE(c.found);
  EXPECT_EQ(c.log_text, "chosen: none; windows: Notes [always on top], Zoom [remote or meeting tool]");

  // Nothing captured: no window is taken on a guess.
  d.set_windows({window("Oscar", 501, 5)});
  // With the captured flag false the remembered process is not used, although 501 is still
  // remembered and its window is usable. The fallback applies only after something was captured.
  c = emr::choose_target_window(d, false, 0, own);
  EXPECT_FALSE(c.found);
  EXPECT_EQ(c.log_text, "chosen: none; windows: Oscar [ok]");
}

// The cap of twelve limits the text and not the search. W14 is the fifteenth window and is still
// chosen, while the list stops at W11, so the chosen window is named at the start but has no
// marked entry.
TEST(ChooseTargetWindow, TheLogListsTwelveWindows) {
  test::SimApp sim;
  paste::reset_last_other_front_pid();
  std::vector<platform::RawWindow> many;
  // Each window gets its own process, 600 + i, so the captured process 614 below belongs to W14
  // alone.
  for (int i = 0; i < 15; ++i) many.push_back(window("W" + std::to_string(i), 600 + i, 100 + i));
  sim.desktop.set_windows(many);
  auto c = emr::choose_target_window(sim.desktop, true, 614, sim.desktop.own_pid());
  EXPECT_TRUE(c.found);
  EXPECT_TRUE(c.log_text.starts_with("chosen: W14; windows: W0 [ok], W1 [ok]"));
  EXPECT_TRUE(c.log_text.ends_with("W11 [ok]")) << c.log_text;
}

// The first field of the result is the bundle identifier, else the application name, else the
// program, else "app" and the process number, in lower case. The display name skips the program:
// with only "Oscar-Bin" known, the identity is "oscar-bin" but the name shown is "app 77".
TEST(EmrIdentityOf, AppNameAndBrowser) {
  struct Case {
    const char* name;
    platform::RunningApp app;
    EmrIdentity expect;
  };
  // No case sets up a document to read, so the site is empty even for the browsers. The firefox
  // row also shows that the name goes before the program: "firefox" is used and not "firefox-bin".
  const Case cases[] = {
      {"bundle identifier, lower case", {77, "Google Chrome", "com.Google.Chrome", "Google Chrome"},
       {"com.google.chrome", "Google Chrome", std::nullopt, true}},
      {"an X11 window class", {77, "Chromium", std::nullopt, "chromium"}, {"chromium", "Chromium", std::nullopt, true}},
      {"firefox on Linux", {77, "firefox", std::nullopt, "firefox-bin"}, {"firefox", "firefox", std::nullopt, true}},
      {"vivaldi on Linux", {77, "Vivaldi-stable", std::nullopt, "vivaldi-bin"},
       {"vivaldi-stable", "Vivaldi-stable", std::nullopt, true}},
      {"a native EMR", {77, "EMR Fixture", std::nullopt, "emr_fixture"}, {"emr fixture", "EMR Fixture", std::nullopt, false}},
      {"only the program", {77, std::nullopt, std::nullopt, "Oscar-Bin"}, {"oscar-bin", "app 77", std::nullopt, false}},
      {"nothing at all", {77, std::nullopt, std::nullopt, std::nullopt}, {"app 77", "app 77", std::nullopt, false}},
  };
  for (const auto& c : cases) {
    test::SimApp sim;
    sim.desktop.add_app(c.app);
    EXPECT_EQ(emr::emr_identity(sim.desktop, 77), c.expect) << c.name;
  }
  test::SimApp sim;
  // A process number with no running application gives the same fallback as an application without
  // any names, so callers get an identity in both cases.
  EXPECT_EQ(emr::emr_identity(sim.desktop, 78), (EmrIdentity{"app 78", "app 78", std::nullopt, false})) << "no process";
}

TEST(EmrIdentityOf, TheSiteOfABrowserComesFromItsDocument) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  const Case cases[] = {{"https://EMR.Clinic.example:8443/chart?id=4", "emr.clinic.example"},
                        {"http://10.0.0.5/emr", "10.0.0.5"},
                        {"file:///home/chart.html", std::nullopt},
                        {"about:blank", std::nullopt},
                        {"not an address", std::nullopt}};
  for (const auto& c : cases) {
    test::SimApp sim;
    auto& d = sim.desktop;
    d.set_permission(platform::Permission::Accessibility, true);
    d.add_app({77, "Chromium", std::nullopt, "chromium"});
    // The document sits below a group in the front window.
    auto doc = d.add_element(77, {{"AXRole", std::string("AXWebArea")}, {"AXURL", std::string(c.url)}});
    auto group = d.add_element(77, {{"AXRole", std::string("AXGroup")}, {"AXChildren", std::vector<platform::AxElement>{doc}}});
    auto win = d.add_element(77, {{"AXRole", std::string("AXWindow")}, {"AXChildren", std::vector<platform::AxElement>{group}}});
    // The tree is built from the inside out because each parent needs its children's elements.
    // This last link hangs it on the application; without it nothing leads from process 77 to the
    // web area.
    d.set_attribute(d.ax_application(77), "AXFocusedWindow", win);
    EXPECT_EQ(emr::emr_identity(d, 77).host, c.host) << c.url;
  }
}

// The window's own document goes first, and a blank one counts as missing. Then the address of a
// web area below the window is read, in full and not cut down to a host as in the identity.
TEST(WindowDocument, TheFrontWindowsDocumentOrItsWebAddress) {
  struct Case {
    const char* name;
    std::optional<std::string> window_document;  // the window's own "AXDocument"
    std::optional<std::string> web_address;      // a web area below a group
    bool focused;                                // else only listed in "AXWindows"
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"window_document_first", "file:///charts/ada.chart", "https://emr.example/a", true, "file:///charts/ada.chart"},
      {"blank_window_document_reads_the_web_area", "", "https://emr.example/a", true, "https://emr.example/a"},
      {"web_area_of_a_listed_window", std::nullopt, "https://emr.example/b", false, "https://emr.example/b"},
      {"nothing_to_read", std::nullopt, std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimApp sim;
    auto& d = sim.desktop;
    d.set_permission(platform::Permission::Accessibility, true);
    std::vector<platform::AxElement> below;
    if (c.web_address)
      below.push_back(d.add_element(77, {{"AXRole", std::string("AXWebArea")}, {"AXURL", *c.web_address}}));
    auto group = d.add_element(77, {{"AXRole", std::string("AXGroup")}, {"AXChildren", below}});
    auto win = d.add_element(77, {{"AXRole", std::string("AXWindow")},
                                  {"AXChildren", std::vector<platform::AxElement>{group}}});
    // An absent value leaves the attribute unset, which is a different case from setting it to an
    // empty string. The table covers both.
    if (c.window_document) d.set_attribute(win, "AXDocument", *c.window_document);
    // Exactly one of the two attributes is set, so the listed case shows that the window list is
    // consulted when the application reports no focused window.
    if (c.focused)
      d.set_attribute(d.ax_application(77), "AXFocusedWindow", win);
    else
      d.set_attribute(d.ax_application(77), "AXWindows", std::vector<platform::AxElement>{win});
    EXPECT_EQ(emr::window_document(d, 77), c.expected);
  }
  test::SimApp sim;
  EXPECT_EQ(emr::window_document(sim.desktop, 78), std::nullopt) << "no window";
}

// The gate compares the application and then the site, both without regard to letter case. A site
// is demanded whenever the approval holds one, whatever its browser flag says, and a site that
// could not be read counts as a different one. A browser approval without a site counts as no
// approval, even against an identity equal to it in every field.
TEST(EmrGateOf, TheVerdicts) {
  const EmrIdentity oscar{"com.oscar.emr", "Oscar", std::nullopt, false};
  const EmrIdentity chrome_on{"com.google.chrome", "Chrome", "emr.example", true};
  // This identity stands on both sides of the table: as the current window its missing site gives
  // OtherHost, and as the approval it gives NoApproval.
  const EmrIdentity chrome_unread{"com.google.chrome", "Chrome", std::nullopt, true};
  struct Case {
    const char* name;
    std::optional<EmrIdentity> approved;
    EmrIdentity current;
    EmrGate gate;
  };
  const Case cases[] = {
      {"no approval", std::nullopt, oscar, EmrGate::NoApproval},
      {"same app", oscar, oscar, EmrGate::Allowed},
      {"app in other letter case", EmrIdentity{"COM.Google.Chrome", "Chrome", "emr.example", true},
       chrome_on, EmrGate::Allowed},
      {"other app", oscar, chrome_on, EmrGate::OtherApp},
      {"app that only starts alike", EmrIdentity{"com.oscar.emr2", "Oscar", std::nullopt, false}, oscar,
       EmrGate::OtherApp},
      {"approved site, site not read", chrome_on, chrome_unread, EmrGate::OtherHost},
      {"other site", chrome_on, EmrIdentity{"com.google.chrome", "Chrome", "mail.example", true}, EmrGate::OtherHost},
      {"same site in other letter case", chrome_on, EmrIdentity{"com.google.chrome", "Chrome", "EMR.example", true},
       EmrGate::Allowed},
      {"a browser approval without a site asks again", chrome_unread, chrome_on, EmrGate::NoApproval},
      {"a browser approval without a site, site not read", chrome_unread, chrome_unread, EmrGate::NoApproval},
      {"a site approval of another platform's app", EmrIdentity{"com.oscar.emr", "Oscar", "x.example", false}, oscar,
       EmrGate::OtherHost},
  };
  for (const auto& c : cases) EXPECT_EQ(emr::emr_gate(c.approved, c.current), c.gate) << c.name;

  // The text is built from the approved identity and not from the one in front, since it tells the
  // user where to go. The site is appended to the name only when the approval has one, as the
  // Oscar text below shows.
  auto [title, detail] = emr::gate_refusal_text(chrome_on, EmrGate::OtherHost);
  EXPECT_EQ(title, "Open your Chrome chart first");
  EXPECT_EQ(detail, "Chrome is open on another site. Send to EMR reads only your EMR: Chrome · emr.example. Nothing was read.");
  EXPECT_EQ(emr::gate_refusal_text(oscar, EmrGate::OtherApp).second,
            "Send to EMR reads only your EMR: Oscar. Nothing was read. To use another app, choose Change EMR window in "
            "the tray menu.");
}

// The application starts signed in as acct-1, which is why the first store can be read back after
// switching to acct-2 and returning.
TEST(Approvals, OnePerAccountAndNothingWhileSignedOut) {
  test::EmrApp a;
  const EmrIdentity oscar{"com.oscar.emr", "Oscar", std::nullopt, false};
  const EmrIdentity web{"org.mozilla.firefox", "Firefox", "emr.example", true};
  emr::store_emr_approval(a.handle, oscar);
  a.sign_in("acct-2");
  emr::store_emr_approval(a.handle, web);
  EXPECT_EQ(emr::load_emr_approval(a.handle), web);
  a.sign_in("acct-1");
  EXPECT_EQ(emr::load_emr_approval(a.handle), oscar);
  // Storing again replaces the account's entry and moves it to the end of the list. The order was
  // acct-1, acct-2 and becomes acct-2, acct-1, still with two entries.
  emr::store_emr_approval(a.handle, web);
  auto list = settings::settings_snapshot(a.handle).emr.approved;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].account, "acct-2");
  EXPECT_EQ(list[1], (settings::EmrApproval{"acct-1", "org.mozilla.firefox", "Firefox", std::string("emr.example"), true}));

  a.sign_in(std::nullopt);
  EXPECT_EQ(emr::load_emr_approval(a.handle), std::nullopt);
  // Both a new approval and a clearing are tried without an account. Neither may touch the entries
  // of the two accounts, so the whole list is compared with the one taken before signing out.
  emr::store_emr_approval(a.handle, oscar);
  emr::store_emr_approval(a.handle, std::nullopt);
  EXPECT_EQ(settings::settings_snapshot(a.handle).emr.approved, list);
}

// Each menu item runs twice in a fresh application: signed out, where the stored approval must
// survive, and then signed in, where the same call must remove it. The second half proves that the
// first was refused because of the missing account.
TEST(Approvals, ForgetAndChangeWhileSignedOutSaySoAndChangeNothing) {
  for (const char* item : {"forget", "change"}) {
    SCOPED_TRACE(item);
    test::EmrApp a;
    emr::store_emr_approval(a.handle, EmrIdentity{"com.oscar.emr", "Oscar", std::nullopt, false});
    a.sign_in(std::nullopt);
    std::string(item) == "forget" ? emr::forget_approved_app(a.handle) : emr::change_approved_app(a.handle);
    EXPECT_TRUE(a.logged("status: Sign in to MIVO first"));
    EXPECT_FALSE(a.logged("status: EMR window forgotten · the next send asks again"));
    EXPECT_FALSE(a.logged("emr: approved app cleared (change)"));
    EXPECT_EQ(settings::settings_snapshot(a.handle).emr.approved.size(), 1u);
    // An empty phase means that no card was opened, so the signed-out change stops before the
    // choose card it brings up below.
    EXPECT_EQ(a.card().phase, "");

    a.sign_in("acct-1");
    std::string(item) == "forget" ? emr::forget_approved_app(a.handle) : emr::change_approved_app(a.handle);
    EXPECT_TRUE(settings::settings_snapshot(a.handle).emr.approved.empty());
    if (std::string(item) == "forget") {
      EXPECT_TRUE(a.logged("emr: approved app forgotten"));
      EXPECT_TRUE(a.logged("status: EMR window forgotten · the next send asks again"));
    } else {
      EXPECT_TRUE(a.logged("emr: approved app cleared (change)"));
      EXPECT_EQ(a.card().phase, "choose");
    }
  }
}

// ---- the choosing phase and its watcher

struct Watcher : testing::Test {
  test::EmrApp a;
  Watcher() {
    // The approval matches the EMR application of the simulated desktop, so a run started by the
    // watcher passes the gate and does not stop at the approve card.
    emr::store_emr_approval(a.handle, EmrIdentity{"com.oscar.emr", "Oscar", std::nullopt, false});
    a.answer_visit({{"visitId", "visit_a1"}, {"note", "Plan: rest"}});
    // This program has to be in front at the start; otherwise the first poll would find the EMR at
    // once and the tests could not observe the waiting.
    a.desktop.set_frontmost(a.desktop.own_pid());
  }
  // Moves the simulated clock by the default step, which wakes a watcher sleeping on it. No real
  // time has to pass for a poll.
  void next_poll() { a.tick(); }
};

TEST_F(Watcher, ChoosingTurnsIntoARunWhenTheEmrComesToTheFront) {
  app::emr_action(a.handle, "chooseWait", std::nullopt);
  EXPECT_EQ(a.card().phase, "choosing");
  EXPECT_EQ(a.card().title, "Click your EMR chart now…");
  EXPECT_TRUE(a.shell.window("emr-review")->focused);
  // Two polls go by with this program in front, which must not count as a find. Only the third
  // sees the EMR.
  next_poll();
  next_poll();
  a.desktop.set_frontmost(test::kEmrPid);
  next_poll();
  ASSERT_TRUE(a.await([&] { return a.placed().size() == 1; }));
  EXPECT_EQ(a.placed()[0].window.owner_pid, test::kEmrPid);
}

TEST_F(Watcher, AfterThirtySecondsTheChooseCardIsBack) {
  app::emr_action(a.handle, "chooseWait", std::nullopt);
  // The polls add up to the limit: the default step, 29 s and 750 ms make 30 s if the default is
  // 250 ms. The check in between shows that the card does not give up early.
  next_poll();
  a.tick(29s);
  EXPECT_EQ(a.card().phase, "choosing");
  a.tick(750ms);  // 30 s in all
  ASSERT_TRUE(a.await_phase("choose"));
  EXPECT_EQ(a.card().title, "Which window is your EMR?");
  EXPECT_TRUE(a.placed().empty());
}

TEST_F(Watcher, AnyOtherCardEndsIt) {
  app::emr_action(a.handle, "chooseWait", std::nullopt);
  // The watcher must already be asleep on the clock before the card is closed, so that the close
  // reaches one that is truly waiting and not one that has yet to start.
  ASSERT_TRUE(a.await([&] { return a.clock.sleepers() == 1; }));
  app::emr_action(a.handle, "close", std::nullopt);
  // The EMR comes to the front after the close, so a watcher that was still alive would start a
  // run on the next poll. The sleeper count falling to zero shows that it has ended and is not
  // just idle.
  a.desktop.set_frontmost(test::kEmrPid);
  next_poll();
  ASSERT_TRUE(a.await([&] { return a.clock.sleepers() == 0; }));
  EXPECT_TRUE(a.placed().empty());
  EXPECT_EQ(a.card().phase, "closed");
}

TEST_F(Watcher, ItKeepsPollingWhileARunIsBusy) {
  // While this flag is set no new run may start, so the watcher finds the EMR below but has to
  // hold on to it.
  a.emr().busy.store(true);  // a run is finishing
  app::emr_action(a.handle, "chooseWait", std::nullopt);
  a.desktop.set_frontmost(test::kEmrPid);
  next_poll();
  next_poll();
  EXPECT_TRUE(a.placed().empty());
  a.emr().busy.store(false);
  // The clinician has moved on meanwhile: the find is kept.
  a.desktop.set_frontmost(a.desktop.own_pid());
  // The EMR is no longer in front, so a run can only come from the process number the watcher kept
  // from the busy polls.
  next_poll();
  next_poll();  // the run brings the EMR back first
  ASSERT_TRUE(a.await([&] { return a.placed().size() == 1; }));
  EXPECT_EQ(a.placed()[0].window.owner_pid, test::kEmrPid);
}

TEST(WatcherAfterChooseOther, TheRejectedWindowIsPassedOverUntilAnotherComesToTheFront) {
  test::EmrApp a;
  // An application without a usable window, to come in between.
  a.desktop.add_app({700, std::string("Tiny"), std::string("com.tiny"), std::nullopt});
  // set_windows replaces the whole list, so the existing windows are read first and the new one is
  // added to them.
  auto windows = a.desktop.onscreen_windows();
  windows.push_back(window("Tiny", 700, 12, 120, 90));
  a.desktop.set_windows(windows);
  a.answer_visit({{"visitId", "visit_a1"}, {"note", "Plan: rest"}});
  // No approval is stored in this test, so the send stops at the approve card. Rejecting that
  // window there is what makes the watcher skip it.
  emr::send_to_emr(a.handle, test::kEmrPid);
  ASSERT_TRUE(a.await_phase("approve"));
  app::emr_action(a.handle, "chooseOther", std::nullopt);
  EXPECT_EQ(a.card().phase, "choosing");
  // The rejected run has to finish first. A run that was still busy would hold the watcher back
  // and the polls below would prove nothing.
  ASSERT_TRUE(a.await_idle());
  auto poll = [&] { a.tick(); };
  // Counts the exact log line written for each approval question. The count tells a repeated
  // question from the first one, which the card's phase alone could not.
  auto questions = [&] {
    size_t n = 0;
    for (const auto& l : a.log_lines()) n += l == "emr: asking to approve com.oscar.emr (site read: false)";
    return n;
  };
  // Oscar is still in front: it is not asked about again.
  poll();
  poll();
  EXPECT_EQ(a.card().phase, "choosing");
  EXPECT_EQ(questions(), 1u);
  // This program's own card in front does not count as another application.
  a.desktop.set_frontmost(a.desktop.own_pid());
  // The poll is needed while this program is in front, as the watcher sees only what is there at
  // each poll. Without it the change of front would go unnoticed and the check would be empty.
  poll();
  a.desktop.set_frontmost(test::kEmrPid);
  poll();
  EXPECT_EQ(questions(), 1u);
  // Another application came to the front: Oscar counts again.
  a.desktop.set_frontmost(700);
  // Process 700 has only a 120 by 90 window, too small to be chosen, so it lifts the rejection of
  // Oscar without starting a run of its own.
  poll();
  a.desktop.set_frontmost(test::kEmrPid);
  poll();
  ASSERT_TRUE(a.await_phase("approve"));
  EXPECT_EQ(questions(), 2u);
}

// ---- the window check

TEST(WindowCheck, TheLine) {
  test::SimApp sim;
  auto& d = sim.desktop;
  paste::reset_last_other_front_pid();
  // With no windows and nothing in front each part is still printed, so the line keeps its shape:
  // the window list is just empty between its label and the semicolon.
  EXPECT_EQ(emr::window_check_line(d), "emr window check: in front none; chosen: none; windows: ; identity: none");

  d.add_app({501, std::string("EMR Fixture"), std::nullopt, std::string("emr_fixture")});
  d.set_windows({window("EMR Fixture", 501, 5)});
  d.set_frontmost(501);
  EXPECT_EQ(emr::window_check_line(d),
            "emr window check: in front EMR Fixture; chosen: EMR Fixture; windows: EMR Fixture [ok] <- chosen; "
            "identity: app emr fixture · site not read");

  // This program in front: its name, and no window taken on a guess.
  d.add_app({d.own_pid(), std::string("MIVO Desktop"), std::nullopt, std::nullopt});
  // The fixture's window is still on screen and marked ok, but it is not chosen, and without a
  // chosen window there is no identity to report.
  d.set_frontmost(d.own_pid());
  EXPECT_EQ(emr::window_check_line(d),
            "emr window check: in front MIVO Desktop; chosen: none; windows: EMR Fixture [ok]; identity: none");
}

}  // namespace
