// The save queue: saves in the order asked, those asked for before quit still land, and quit never
// waits for good on a save that cannot end.
#include "Support/SaveQueue.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Foundation/Cancellation.h"
#include "Support/GuiTask.h"

using quendar::app::SaveQueue;
using quendar::app::isCancellation;
using quendar::app::detail::failureOf;
using quendar::app::test::waitUntil;

TEST(SaveQueue, SavesRunInOrderAndQuitStopsOneThatNeverAnswers) {
    std::vector<int> order;
    std::mutex mutex;
    std::atomic<bool> hanging = false;
    std::atomic<bool> sawStop = false;
    std::atomic<bool> laterRan = false;
    QFuture<void> hung;
    QFuture<void> later;
    {
        SaveQueue queue;
        for (int index = 0; index < 3; ++index)
            queue.run([&, index](std::stop_token) {
                std::lock_guard lock(mutex);
                order.push_back(index);
            });
        // A provider that never answers unless its token stops.
        hung = queue.run([&](std::stop_token stop) {
            std::mutex wait;
            std::condition_variable_any never;
            std::unique_lock lock(wait);
            hanging = true;
            never.wait(lock, stop, [] { return false; });
            sawStop = stop.stop_requested();
            throw quendar::core::OperationCancelled();
        });
        later = queue.run([&](std::stop_token) { laterRan = true; });
        ASSERT_TRUE(waitUntil([&] { return hanging.load(); }));
    }  // quit: the queue goes
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(isCancellation(failureOf(hung)));
    EXPECT_FALSE(laterRan) << "a save still waiting once the grace is over does not start";
    EXPECT_TRUE(isCancellation(failureOf(later)));
}
