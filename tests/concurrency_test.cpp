#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/handle.h"
#include "platform/clock.h"
#include "platform/locked.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"
#include "platform/thread.h"

using namespace mivo::platform;
using namespace std::chrono_literals;

TEST(Locked, CopyReplaceExchange) {
  Locked<std::string> v(std::string("a"));
  EXPECT_EQ(v.get(), "a");
  v.set("b");
  EXPECT_EQ(v.exchange("c"), "b");
  EXPECT_EQ(v.with([](std::string& s) { return s.size(); }), 1u);
}

TEST(LockedDeathTest, ExceptionPoisonsAndNextLockTerminates) {
  EXPECT_DEATH(
      {
        Locked<int> v(1);
        try {
          v.with([](int&) -> void { throw std::runtime_error("boom"); });
        } catch (...) {
        }
        v.get();
      },
      "poisoned");
}

TEST(Locked, ReportPolicyDegradesInsteadOfDying) {
  Locked<int> log_lock(0, PoisonPolicy::Report);
  try {
    log_lock.with([](int&) -> void { throw std::runtime_error("disk"); });
  } catch (...) {
  }
  EXPECT_TRUE(log_lock.poisoned());
  bool ran = false;
  EXPECT_FALSE(log_lock.try_with([&](int&) { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(ManualClock, SleeperWakesOnlyWhenDeadlinePasses) {
  ManualClock clock;
  std::atomic<bool> woke{false};
  std::thread t([&] {
    clock.sleep_for(4s);
    woke = true;
  });
  ASSERT_TRUE(clock.await_sleepers(1));
  clock.advance(3999ms);
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(woke);
  clock.advance(1ms);
  t.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.now(), MonoTime(4s));
}

TEST(Time, Iso8601Utc) {
  EXPECT_EQ(iso8601_utc(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso8601_utc(1798705312123), "2026-12-31T08:21:52.123Z");
}

TEST(Thread, NamedWithStackSize) {
  char name[16] = {};
  size_t stack = 0;
  auto t = spawn_thread("a-very-long-thread-name", [&] {
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }, 8u << 20);
  ASSERT_TRUE(t);
  t->join();
  EXPECT_STREQ(name, "a-very-long-thr");  // 15 bytes is the system limit
  EXPECT_GE(stack, 8u << 20);
}

TEST(MainThreadCall, ReplyTimeoutAndFailedHandOff) {
  sim::SimShell shell("/tmp/mivo-core-test");
  auto ok = run_on_main_wait<int>(shell, [&] { return shell.on_main_thread() ? 7 : -1; }, 3s, "Paste timed out");
  EXPECT_EQ(ok.value(), 7);

  // A main thread busy past the time-out gives the caller's own text.
  std::atomic<bool> release{false};
  shell.run_on_main([&] {
    while (!release) std::this_thread::sleep_for(1ms);
  });
  auto late = run_on_main_wait<int>(shell, [] { return 1; }, 20ms, "Paste timed out");
  release = true;
  shell.drain();  // the late reply is dropped without harm
  EXPECT_EQ(late.error(), "Paste timed out");

  shell.fail_run_on_main("event loop closed");
  auto failed = run_on_main_wait<int>(shell, [] { return 1; }, 3s, "Paste timed out");
  EXPECT_EQ(failed.error(), "event loop closed");
}

TEST(RecordsDeathTest, LookupBeforeRegistrationIsFatal) {
  struct Unregistered {};
  EXPECT_DEATH(
      {
        sim::SimShell shell("/tmp/mivo-core-test");
        sim::SimDesktop desktop;
        mivo::core::Handle h(shell, desktop);
        h.state<Unregistered>();
      },
      "state not managed");
}

TEST(Records, RegisteredOnceInOrder) {
  sim::SimShell shell("/tmp/mivo-core-test");
  sim::SimDesktop desktop;
  mivo::core::Handle h(shell, desktop);
  struct A { int v = 1; };
  struct B {};
  h.manage(std::make_unique<A>());
  h.manage(std::make_unique<B>());
  EXPECT_EQ(h.state<A>().v, 1);
  EXPECT_EQ(h.records().order().at(0), std::type_index(typeid(A)));
  EXPECT_DEATH(h.manage(std::make_unique<A>()), "registered twice");
}
