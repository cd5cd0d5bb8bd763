/*
 * Pins down the behaviour of the simulated shell and desktop: access checks on commands, window
 * and shortcut records, pasteboard counting, and input that depends on a permission. Each test
 * drives one simulated object directly and reads its records back, with no application set up
 * around it.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"

using namespace mivo::platform;

TEST(SimShell, CommandsPassTheAccessCheckThenTheHandler) {
  sim::SimShell shell("/tmp/mivo-core-test");
  shell.create_window({.label = "settings", .url = "index.html"});
  // Allows one command from one local window. The refusal text is what the caller of invoke()
  // receives as its error.
  shell.set_access_check([](const CallOrigin& o, const std::string& cmd) -> Status {
    if (o.window_label == "settings" && o.local && cmd == "get_state") return {};
    return std::unexpected("Command " + cmd + " not allowed by ACL");
  });
  // Atomic because the handler increments it on a worker thread while the test thread reads it.
  std::atomic<int> handled{0};
  shell.set_command_handler([&](CommandCall call, Responder reply) {
    ++handled;
    EXPECT_FALSE(shell.on_main_thread());  // commands run on a worker
    reply(Json{{"cmd", call.command}});
  });
  EXPECT_EQ(shell.invoke("settings", "get_state").value()["cmd"], "get_state");
  EXPECT_EQ(shell.invoke("settings", "open_mivo").error(), "Command open_mivo not allowed by ACL");
  // Two commands were sent but one was handled, so a refused command never reaches the handler.
  EXPECT_EQ(handled, 1);
}

TEST(SimShell, RecordsWindowsEventsAndShortcuts) {
  sim::SimShell shell("/home/tester");
  ASSERT_TRUE(shell.create_window({.label = "main", .url = "status.html", .visible = false}));
  // A label can be in use only once; the second creation fails and the checks below still see the
  // first window.
  EXPECT_FALSE(shell.create_window({.label = "main"}).has_value());
  // A relative page name is resolved to the local page scheme, which is what makes it count as a
  // local page.
  EXPECT_EQ(shell.url("main").value(), "mivo-app://localhost/status.html");
  EXPECT_TRUE(is_local_page_url(shell.url("main").value()));
  EXPECT_FALSE(shell.is_visible("main").value());
  shell.focus("main");
  EXPECT_TRUE(shell.is_focused("main").value());
  shell.emit_all("mivo-settings", nullptr);
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].target, "*");

  shell.hold_shortcut_elsewhere("Control+Alt+V");
  EXPECT_FALSE(shell.register_shortcut("Control+Alt+V").has_value());
  EXPECT_TRUE(shell.register_shortcut("Control+Alt+E").has_value());
  std::vector<std::string> fired;
  shell.set_shortcut_handler([&](const std::string& acc, ShortcutState) { fired.push_back(acc); });
  shell.fire_shortcut("Control+Alt+E", ShortcutState::Pressed);
  shell.fire_shortcut("Control+Alt+V", ShortcutState::Pressed);  // not ours: never delivered
  EXPECT_EQ(fired, std::vector<std::string>{"Control+Alt+E"});

  EXPECT_EQ(shell.settings_folder("ai.mivo.desktop"), "/home/tester/Library/Application Support/ai.mivo.desktop");
  EXPECT_EQ(shell.log_folder("ai.mivo.desktop"), "/home/tester/Library/Logs/ai.mivo.desktop");
}

TEST(SimDesktop, PasteboardChangeCountAndInputRecord) {
  sim::SimDesktop d;
  int64_t start = d.pasteboard_change_count();
  d.pasteboard_clear();
  d.pasteboard_write({{{kPasteboardText, "note"}}});
  d.pasteboard_set_string(kPasteboardConcealed, "");
  // Clearing raises the count by one, and the two writes after it add nothing, so a clear with its
  // writes counts as one change.
  EXPECT_EQ(d.pasteboard_change_count(), start + 1);
  EXPECT_EQ(d.pasteboard_text(), "note");
  // Setting a string adds a second type to the item already written instead of starting a new
  // item.
  ASSERT_EQ(d.pasteboard().at(0).size(), 2u);

  d.external_copy({{{kPasteboardText, "theirs"}}});
  // A copy by another application is also one change, which brings the total to two.
  EXPECT_EQ(d.pasteboard_change_count(), start + 2);

  {
    auto s = d.open_input_session();
    ASSERT_TRUE(s);
    (*s)->key(keycode::kCommand, true);  // left held: closing the session releases it
  }
  // Read after the session's scope has closed, so the second event is the key release made by
  // closing it.
  auto posted = d.posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_TRUE(posted[0].down);
  EXPECT_FALSE(posted[1].down);

  // Withdrawing the permission blocks both routes: no session opens, and reading an attribute
  // fails even though the element has it.
  d.set_permission(Permission::Accessibility, false);
  EXPECT_FALSE(d.open_input_session().has_value());
  auto field = d.add_element(7, {{"AXValue", std::string("x")}});
  EXPECT_EQ(d.ax_attribute(field, "AXValue").error(), AxError::ApiDisabled);
}
