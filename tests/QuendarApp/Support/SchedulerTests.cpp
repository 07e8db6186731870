/*
 * Checks the sleeps of TimerScheduler, which are futures: one may end late but not before its
 * deadline, and a stopped one ends as finished, not cancelled, so the caller has to look at its
 * token to know why it woke.
 */
#include "Support/Scheduler.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using quendar::app::TimerScheduler;
using quendar::app::test::waitUntil;

TEST(TimerScheduler, ASleepNeverEndsBeforeItsDeadline) {
    TimerScheduler scheduler;
    const auto deadline = scheduler.now() + 40ms;
    QFuture<void> sleep = scheduler.sleepUntil(deadline, {});
    EXPECT_FALSE(sleep.isFinished());
    ASSERT_TRUE(waitUntil([&] { return sleep.isFinished(); }));
    EXPECT_GE(scheduler.now(), deadline);
    EXPECT_FALSE(sleep.isCanceled());
}

TEST(TimerScheduler, AStoppedSleepEndsPromptly) {
    TimerScheduler scheduler;
    std::stop_source stop;
    QFuture<void> sleep = scheduler.sleep(1h, stop.get_token());
    // Lets pending events run first, so the stop meets a sleep already under way.
    QCoreApplication::processEvents();
    stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return sleep.isFinished(); }));
    EXPECT_FALSE(sleep.isCanceled());

    // Already stopped, or already due: over at once.
    EXPECT_TRUE(scheduler.sleep(1h, stop.get_token()).isFinished());
    EXPECT_TRUE(scheduler.sleepUntil(scheduler.now() - 1s, {}).isFinished());
}
