/*
 * Checks how notices travel from one broadcaster to several subscriptions. Each subscription has
 * its own queue, filled from the moment it subscribes and limited to the newest eight notices. A
 * subscription can end by leaving scope, by being cancelled or by losing its broadcaster, and a
 * reader must not stay blocked after that.
 */
#include "Service/ChangeBroadcaster.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quendar::core {
namespace {

// The number rides in turnsAdded, where drain() reads it back.
UsageChange numbered(int64_t n) {
    ScanSummary summary;
    summary.turnsAdded = n;
    return UsageChange::dataChanged(summary);
}

// Takes what is queued without waiting. Notices that carry no summary, such as a price change,
// show up as -1.
std::vector<int64_t> drain(ChangeSubscription& subscription) {
    std::vector<int64_t> seen;
    while (auto change = subscription.tryNext()) seen.push_back(change->summary() ? change->summary()->turnsAdded : -1);
    return seen;
}

TEST(ChangeBroadcasterTest, SubscribersReceiveLaterNoticesInOrder) {
    ChangeBroadcaster broadcaster;
    broadcaster.send(numbered(0));  // nobody listens: dropped

    ChangeSubscription first = broadcaster.subscribe();
    broadcaster.send(numbered(1));
    ChangeSubscription second = broadcaster.subscribe();
    broadcaster.send(numbered(2));
    broadcaster.send(UsageChange::pricesChanged());

    EXPECT_EQ(drain(first), (std::vector<int64_t>{1, 2, -1}));
    EXPECT_EQ(drain(second), (std::vector<int64_t>{2, -1}));
}

TEST(ChangeBroadcasterTest, SlowSubscriberKeepsTheNewestEight) {
    ChangeBroadcaster broadcaster;
    ChangeSubscription slow = broadcaster.subscribe();
    // Ten notices meet a queue of eight, so the oldest two, 1 and 2, are dropped.
    for (int64_t n = 1; n <= 10; ++n) broadcaster.send(numbered(n));
    EXPECT_EQ(drain(slow), (std::vector<int64_t>{3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(ChangeBroadcasterTest, CancelledSubscriptionIsRemovedAndWakesItsReader) {
    ChangeBroadcaster broadcaster;
    ChangeSubscription kept = broadcaster.subscribe();
    ChangeSubscription cancelled = broadcaster.subscribe();
    {
        ChangeSubscription dropped = broadcaster.subscribe();
        EXPECT_EQ(broadcaster.subscriberCount(), 3u);
    }
    EXPECT_EQ(broadcaster.subscriberCount(), 2u);

    // Starts out filled, so that an empty value afterwards proves next() returned nothing.
    std::optional<UsageChange> received = numbered(99);
    std::thread reader([&] { received = cancelled.next(); });
    // Makes it likely that the reader is already blocked in next() when the cancel arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancelled.cancel();
    reader.join();
    EXPECT_FALSE(received.has_value());
    EXPECT_EQ(broadcaster.subscriberCount(), 1u);

    broadcaster.send(numbered(5));
    EXPECT_FALSE(cancelled.tryNext().has_value());
    EXPECT_EQ(drain(kept), (std::vector<int64_t>{5}));
}

TEST(ChangeBroadcasterTest, BroadcasterGoingAwayEndsSubscriptionsAfterTheirQueue) {
    auto broadcaster = std::make_unique<ChangeBroadcaster>();
    ChangeSubscription subscription = broadcaster->subscribe();
    broadcaster->send(UsageChange::pricesChanged());
    broadcaster.reset();
    // Ended does not mean empty: the notice queued before the reset can still be read.
    EXPECT_TRUE(subscription.isEnded());
    EXPECT_EQ(subscription.next(), UsageChange::pricesChanged());
    EXPECT_FALSE(subscription.next().has_value());  // returns instead of waiting forever
}

}  // namespace
}  // namespace quendar::core
