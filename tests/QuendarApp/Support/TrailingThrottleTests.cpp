/*
 * Checks a throttle that runs the newest requested action and keeps its interval between the
 * starts of runs. Time comes from a manual clock that each test moves forward, so start times can
 * be compared exactly. A test requests recording actions, advances the clock, and then reads the
 * recorder's list of starts beside the throttle's own run count and last start.
 */
#include "Support/TrailingThrottle.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using quendar::app::Scheduler;
using quendar::app::TrailingThrottle;
using quendar::app::test::ManualScheduler;

namespace {

// Each action records when it started (seconds after the test's origin) and takes 0.5 s.
struct Recorder {
    ManualScheduler& clock;
    Scheduler::Instant origin;
    std::vector<std::pair<std::string, double>> starts;

    TrailingThrottle::Action action(std::string name, Scheduler::Duration takes = 500ms) {
        // The action keeps a pointer to this recorder, so the recorder must outlive the throttle;
        // the tests declare it first, which destroys it last.
        return [this, name, takes](std::stop_token token) {
            starts.emplace_back(name, std::chrono::duration<double>(clock.now() - origin).count());
            return clock.sleep(takes, token);
        };
    }
    void at(double seconds) {
        clock.advanceTo(origin + std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(seconds)));
    }
};

using Starts = std::vector<std::pair<std::string, double>>;

}  // namespace

TEST(TrailingThrottle, KeepsTheNewestRequestAndSpacesRunsStartToStart) {
    ManualScheduler clock;
    Recorder record {clock, clock.now(), {}};
    TrailingThrottle throttle(clock, 1s);

    throttle.request(record.action("A"));
    // Moving to the present time advances nothing but gives the requested action its chance to
    // start.
    record.at(0.0);
    EXPECT_EQ(throttle.runCount(), 1);
    record.at(0.2);
    throttle.request(record.action("B"));
    record.at(0.4);
    throttle.request(record.action("C"));
    record.at(0.8);
    throttle.request(record.action("D"));
    record.at(1.5);
    EXPECT_FALSE(throttle.hasDriver());  // D returned with nothing pending
    record.at(1.7);
    throttle.request(record.action("E"));
    record.at(9.0);
    throttle.request(record.action("F"));
    record.at(9.0);

    // A starts at 0.0 and ends at 0.5. B and C are replaced by D, which starts at 1.0, one second
    // after A's start and not after its end. E, requested at 1.7, waits for 2.0; F comes long
    // after that and starts at once.
    EXPECT_EQ(record.starts, (Starts {{"A", 0.0}, {"D", 1.0}, {"E", 2.0}, {"F", 9.0}}));
    EXPECT_EQ(throttle.runCount(), 4);
    EXPECT_EQ(throttle.lastStart(), record.origin + 9s);
}

TEST(TrailingThrottle, RequestsDuringALongRunGiveOneRunOfTheLastWhenItReturns) {
    ManualScheduler clock;
    Recorder record {clock, clock.now(), {}};
    TrailingThrottle throttle(clock, 1s);

    throttle.request(record.action("long", 3s));
    record.at(0.0);
    for (int index = 0; index < 10; ++index) throttle.request(record.action("r" + std::to_string(index)));
    record.at(5.0);

    // The interval was over at 1.0, but runs do not overlap, so r9 waits for the long run to
    // return at 3.0.
    EXPECT_EQ(record.starts, (Starts {{"long", 0.0}, {"r9", 3.0}}));
}

TEST(TrailingThrottle, CancelDuringTheWaitRunsNothingMoreAndKeepsTheRecord) {
    ManualScheduler clock;
    Recorder record {clock, clock.now(), {}};
    TrailingThrottle throttle(clock, 1s);

    throttle.request(record.action("A", 100ms));
    record.at(0.5);
    throttle.request(record.action("B"));
    record.at(0.6);  // waiting until 1.0
    throttle.cancel();
    EXPECT_FALSE(throttle.hasDriver());
    EXPECT_FALSE(throttle.hasPending());
    // Goes past 1.0, when B would have started without the cancel.
    record.at(3.0);

    EXPECT_EQ(record.starts, (Starts {{"A", 0.0}}));
    EXPECT_EQ(throttle.runCount(), 1);
    EXPECT_EQ(throttle.lastStart(), record.origin);
    EXPECT_EQ(clock.pendingSleeps(), 0);  // the cancelled wait ended at once

    throttle.cancel();  // on an idle throttle: nothing changes
    EXPECT_EQ(throttle.runCount(), 1);
}

TEST(TrailingThrottle, CancelDuringARunLetsItFinishAndTheNextDriverKeepsTheSpacing) {
    ManualScheduler clock;
    Recorder record {clock, clock.now(), {}};
    TrailingThrottle throttle(clock, 1s);
    std::stop_token seenByRunning;
    throttle.request([&](std::stop_token token) {
        seenByRunning = token;
        record.starts.emplace_back("A", 0.0);
        return clock.sleep(400ms, token);  // the action notices the cancellation itself
    });
    record.at(0.1);
    throttle.cancel();
    // The running action holds the token it was given, and cancel must reach that same token.
    EXPECT_TRUE(seenByRunning.stop_requested());
    throttle.request(record.action("B"));
    record.at(5.0);

    // B waits until 1.0 although the cancel came at 0.1: the last start survives a cancel, so
    // cancelling and asking again cannot shorten the interval.
    EXPECT_EQ(record.starts, (Starts {{"A", 0.0}, {"B", 1.0}}));
}
