/*
 * Checks that a record registered with a handle is found again by its type alone, with its value
 * intact.
 */
#include <gtest/gtest.h>

#include "app/handle.h"
#include "platform/json.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"

using namespace mivo::platform;

TEST(Skeleton, HandleFindsRegisteredRecord) {
  sim::SimShell shell("/tmp/mivo-test-home");
  sim::SimDesktop desktop;
  mivo::app::Handle h(shell, desktop);
  struct R { int v = 3; };
  h.manage(std::make_unique<R>());
  EXPECT_EQ(h.state<R>().v, 3);
}
