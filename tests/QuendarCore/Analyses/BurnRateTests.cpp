/*
 * Pins down how a list of timed turns is cut into a chain of five-hour windows and what is
 * reported for the window that holds now. The helpers build millisecond times and single-turn
 * usages; each test hands these to currentWindow and checks the result's bounds, rates or JSON. A
 * window opens on the full hour of the first turn that no earlier window covers, and turns later
 * than now do not count. When now is past the last window's end there is no result.
 */
#include "Analyses/BurnRate.h"

#include <gtest/gtest.h>

#include "Foundation/JSONExport.h"

using namespace quendar::core;
using json::Json;

namespace {

constexpr int64_t hour = 3600000;
constexpr int64_t minute = 60000;
constexpr int64_t day0 = 1772323200000;  // 2026-03-01T00:00:00Z

// day0 is a UTC midnight, so whole hours given here fall exactly on the hour boundaries where
// windows open.
int64_t at(int64_t hours, int64_t minutes = 0, int64_t millis = 0) { return day0 + hours * hour + minutes * minute + millis; }

TimedUsage turn(int64_t millis, double cost = 1, int64_t input = 100) {
    UsageMeasure usage;
    usage.turns = 1;
    usage.cost = cost;
    usage.tokens.input = input;
    return TimedUsage{millis, usage};
}

std::optional<int64_t> startOf(const std::vector<TimedUsage>& turns, int64_t now) {
    auto window = BurnRateCalculator::currentWindow(turns, now);
    return window ? std::optional(window->start) : std::nullopt;
}

}  // namespace

TEST(BurnWindowChain, OpensOnTheHourOfTheFirstTurnAfterThePreviousWindow) {
    // The 9:30 turn opens 9:00 to 14:00, so 14:20 falls outside and opens 14:00 to 19:00, which
    // 14:40 joins. The cost is 1 + 2 = 3; elapsed and remaining are in seconds.
    const auto window = BurnRateCalculator::currentWindow({turn(at(14, 40), 2), turn(at(9, 30), 5), turn(at(14, 20), 1)}, at(15));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->start, at(14));
    EXPECT_EQ(window->end, at(19));
    EXPECT_EQ(window->usage.turns, 2);
    EXPECT_EQ(window->usage.cost, 3);
    EXPECT_EQ(window->elapsed, 3600);
    EXPECT_EQ(window->remaining, 14400);
}

TEST(BurnWindowChain, BoundaryCases) {
    struct Case {
        const char* what;
        std::vector<TimedUsage> turns;
        int64_t now;
        std::optional<int64_t> start;
    };
    // Start is inclusive and end exclusive. In the joining cases the second turn belongs to the
    // 10:00 window, so nothing is open at 15:30.
    const Case cases[] = {
        {"no turns", {}, at(12), std::nullopt},
        {"every turn after now", {turn(at(12, 0, 1))}, at(12), std::nullopt},
        {"a turn exactly at now is used", {turn(at(12, 30))}, at(12, 30), at(12)},
        {"just before the window end joins", {turn(at(10, 59, 59999)), turn(at(14, 59, 59999))}, at(15, 30), std::nullopt},
        {"just before the window end joins, open", {turn(at(10, 59, 59999)), turn(at(14, 59, 59999))}, at(14, 59, 59999), at(10)},
        {"exactly at the window end opens a new one", {turn(at(10, 59, 59999)), turn(at(15))}, at(15, 30), at(15)},
        {"closed exactly at its end", {turn(at(9, 10))}, at(14), std::nullopt},
        {"open one millisecond before its end", {turn(at(9, 10))}, at(13, 59, 59999), at(9)},
        {"negative times floor toward minus infinity", {turn(-1)}, 0, -hour},
    };
    for (const Case& c : cases) EXPECT_EQ(startOf(c.turns, c.now), c.start) << c.what;

    const auto last = BurnRateCalculator::currentWindow({turn(at(9, 10))}, at(13, 59, 59999));
    EXPECT_DOUBLE_EQ(last->remaining, 0.001);
}

TEST(BurnWindowRates, CountAtLeastOneMinuteElapsed) {
    // Only 30 seconds have passed, but the rates divide by a full minute: 0.5 a minute is 30 an
    // hour, and five hours of that is 150.
    const auto early = BurnRateCalculator::currentWindow({turn(at(9), 0.5, 1200)}, at(9) + 30000);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->elapsed, 30);
    EXPECT_DOUBLE_EQ(early->costPerHour, 30);  // 60 x cost
    EXPECT_DOUBLE_EQ(early->tokensPerMinute, 1200);
    EXPECT_DOUBLE_EQ(early->projectedCost, 150);  // 300 x cost

    const auto later = BurnRateCalculator::currentWindow({turn(at(9), 4, 100)}, at(11));
    EXPECT_DOUBLE_EQ(later->costPerHour, 2);
    EXPECT_DOUBLE_EQ(later->projectedCost, 10);
}

TEST(BurnWindowRates, IgnoreTheOrderOfTurns) {
    // At 7:00 the turn at 11:00 is still ahead. The 1:00 window takes 5:30 and ends at 6:00, where
    // the next turn opens its own.
    const std::vector<TimedUsage> forward = {turn(at(1)), turn(at(5, 30), 2), turn(at(6), 3), turn(at(11), 4)};
    const std::vector<TimedUsage> backward(forward.rbegin(), forward.rend());
    EXPECT_EQ(BurnRateCalculator::currentWindow(forward, at(7)), BurnRateCalculator::currentWindow(backward, at(7)));
    EXPECT_EQ(BurnRateCalculator::currentWindow(forward, at(7))->start, at(6));
}

TEST(BurnWindowJson, WritesDatesInTheEncodersForm) {
    const BurnWindow window = *BurnRateCalculator::currentWindow({turn(at(9, 10))}, at(10));
    const Json settingsForm = window;
    // The plain conversion writes a date as seconds from a shifted zero point, the export as ISO
    // text. Decoding must accept both forms.
    EXPECT_EQ(settingsForm["start"], (at(9) - 978307200000) / 1000.0);
    EXPECT_EQ(settingsForm.size(), 8u);
    EXPECT_EQ(settingsForm.get<BurnWindow>(), window);
    const Json exported = Json::parse(JSONExport::string(window));
    EXPECT_EQ(exported["end"], "2026-03-01T14:00:00Z");
    EXPECT_EQ(exported.get<BurnWindow>(), window);
}
