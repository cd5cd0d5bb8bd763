// Waiting on a condition until a deadline of an auto-advancing test clock: an
// answer from another thread still counts when that thread is slow to run, and a
// wait nobody answers ends at its deadline.
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock_wait.h"

using namespace mivo;
using namespace std::chrono_literals;

namespace {

struct ClockWait : testing::Test {
  platform::ManualClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  bool answered = false;

  void SetUp() override { platform::set_clock(&clock); }
  void TearDown() override { platform::set_clock(nullptr); }

  std::thread answer_after(std::chrono::milliseconds real_delay) {
    return std::thread([this, real_delay] {
      std::this_thread::sleep_for(real_delay);
      std::lock_guard l(mutex);
      answered = true;
      cv.notify_all();
    });
  }
  bool wait(platform::MonoTime deadline) {
    std::unique_lock l(mutex);
    return platform::wait_until_on_clock(cv, l, deadline, [&] { return answered; });
  }
};

TEST_F(ClockWait, AutoAdvancingAnAnswerFromASlowThreadStillCounts) {
  clock.set_auto_advance(true);
  // A loaded machine: the answering thread runs far later than one poll.
  std::thread t = answer_after(200ms);
  EXPECT_TRUE(wait(clock.now() + 60s));
  EXPECT_LT(clock.now(), platform::MonoTime(60s)) << "the clock jumped to the deadline first";
  t.join();
}

TEST_F(ClockWait, AutoAdvancingAWaitNobodyAnswersEndsAtItsDeadline) {
  clock.set_auto_advance(true);
  EXPECT_FALSE(wait(clock.now() + 60s));
  EXPECT_GE(clock.now(), platform::MonoTime(60s));
}

}  // namespace
