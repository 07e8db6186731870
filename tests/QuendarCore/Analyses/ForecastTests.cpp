/*
 * Verifies the projection of a month's spending from its daily rows. Spending so far divided by
 * the elapsed days gives a daily rate, which is extended over the remaining days. The spread of
 * the completed days then sets a band around the result. The tests feed rows, today's date and the
 * elapsed fraction of today to Forecaster::forecast and recompute the expected numbers, including
 * the point from which a projection is offered at all.
 */
#include "Analyses/Forecast.h"

#include <cmath>

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;
using json::Json;

namespace {

// Cost and turns are set independently, so a row can carry cost with zero turns, which the
// reliability test needs.
DailyUsage forecastRow(LocalDate date, double cost, int64_t turns = 1) {
    DailyUsage r;
    r.date = date;
    r.usage.cost = cost;
    r.usage.turns = turns;
    return r;
}

DailyUsage forecastRow(const char* date, double cost, int64_t turns = 1) { return forecastRow(day(date), cost, turns); }

// Takes the day number as written on a calendar: 1 gives April 1, hence the subtraction.
LocalDate april(int dayOfMonth) { return day("2026-04-01").adding(dayOfMonth - 1); }

}  // namespace

TEST(Forecast, WorkedExample) {
    // April has 30 days; today is the 3rd, a quarter gone.
    const MonthForecast f = Forecaster::forecast(
        {forecastRow("2026-04-03", 1), forecastRow("2026-04-01", 4), forecastRow("2026-04-02", 6)}, day("2026-04-03"), 0.25);
    EXPECT_EQ(f.month, DateRange(day("2026-04-01"), day("2026-04-30")));
    EXPECT_EQ(f.spentSoFar, 11);
    EXPECT_EQ(f.elapsedDays, 2.25);
    EXPECT_EQ(f.remainingDays, 27.75);
    EXPECT_NEAR(f.dailyRate, 4.8889, 5e-5);
    EXPECT_NEAR(f.projected, 146.6667, 5e-5);
    EXPECT_NEAR(f.low, 137.1190, 5e-5);
    EXPECT_NEAR(f.high, 156.2144, 5e-5);
    EXPECT_EQ(f.daysWithData, 2);
    EXPECT_FALSE(f.isReliable);
    // The numbers are filled in even when unreliable; only these accessors hold them back and give
    // a reason instead.
    EXPECT_FALSE(f.projection());
    EXPECT_FALSE(f.likelyRange());
    EXPECT_EQ(f.unreliableReason(), "A projection needs at least 3 days with usage this month (so far: 2).");
}

TEST(Forecast, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<DailyUsage> rows;
        const char* today;
        double fraction;
        double spent, elapsed, remaining, rate, projected, low, high;
    };
    std::vector<DailyUsage> tenDays;
    for (int d = 1; d <= 10; ++d) tenDays.push_back(forecastRow(april(d), 10));
    // Today's 5 over half a day matches the 10 a day before it: 105 / 10.5 = 10, and 10 x 19.5 +
    // 105 = 300. The ten completed days are equal, so the band has no width.
    tenDays.push_back(forecastRow("2026-04-11", 5));
    const double nan = std::nan("");
    // The floor of 1/24 keeps the rate finite at the very start of a month: 2 / (1/24) = 48 a day.
    // NAN as low marks a row whose band is not checked.
    const Case cases[] = {
        {"no rows", {}, "2026-04-10", 0.5, 0, 9.5, 20.5, 0, 0, 0, 0},
        {"other months and later days ignored", {forecastRow("2026-03-31", 50), forecastRow("2026-04-11", 50), forecastRow("2026-05-01", 50)},
         "2026-04-10", 0.5, 0, 9.5, 20.5, 0, 0, 0, 0},
        {"start of the month counts 1/24", {forecastRow("2026-04-01", 2)}, "2026-04-01", 0, 2, 1.0 / 24, 30 - 1.0 / 24, 48,
         48 * (30 - 1.0 / 24) + 2, NAN, NAN},
        {"NaN fraction counts 1/24", {forecastRow("2026-04-01", 2)}, "2026-04-01", nan, 2, 1.0 / 24, 30 - 1.0 / 24, 48,
         48 * (30 - 1.0 / 24) + 2, NAN, NAN},
        {"fraction above 1 counts 1, last day", {forecastRow("2026-04-30", 3)}, "2026-04-30", 1.7, 3, 30, 0, 0.1, 3, 3, 3},
        {"steady spend has no spread", tenDays, "2026-04-11", 0.5, 105, 10.5, 19.5, 10, 300, 300, 300},
    };
    for (const Case& c : cases) {
        const MonthForecast f = Forecaster::forecast(c.rows, day(c.today), c.fraction);
        EXPECT_DOUBLE_EQ(f.spentSoFar, c.spent) << c.what;
        EXPECT_DOUBLE_EQ(f.elapsedDays, c.elapsed) << c.what;
        EXPECT_DOUBLE_EQ(f.remainingDays, c.remaining) << c.what;
        EXPECT_DOUBLE_EQ(f.dailyRate, c.rate) << c.what;
        EXPECT_DOUBLE_EQ(f.projected, c.projected) << c.what;
        // NaN equals nothing, itself included, so these comparisons would fail if they were not
        // skipped.
        if (!std::isnan(c.low)) {
            EXPECT_DOUBLE_EQ(f.low, c.low) << c.what;
            EXPECT_DOUBLE_EQ(f.high, c.high) << c.what;
        }
    }
}

TEST(Forecast, BandUsesTheRateForOneCompletedDayAndNeverDropsLowBelowSpend) {
    // One completed row: the spread is the daily rate (10 / 1.5).
    const MonthForecast one = Forecaster::forecast({forecastRow("2026-04-01", 10)}, day("2026-04-02"), 0.5);
    const double rate = 10 / 1.5;
    const double band = std::sqrt(28.5) * rate * 1.2816;
    EXPECT_DOUBLE_EQ(one.high, band + (rate * 28.5 + 10));
    EXPECT_DOUBLE_EQ(one.low, std::max(rate * 28.5 - band, 0.0) + 10);

    // Late in the month with a wide spread the band exceeds what lies ahead: low is what was spent.
    std::vector<DailyUsage> spiky = {forecastRow("2026-04-01", 100)};
    for (int d = 2; d <= 28; ++d) spiky.push_back(forecastRow(april(d), 0));
    const MonthForecast wide = Forecaster::forecast(spiky, day("2026-04-29"), 0.5);
    EXPECT_GT(wide.high - wide.projected, wide.projected - wide.spentSoFar);
    EXPECT_EQ(wide.low, 100);
}

TEST(Forecast, ReliableFromThreeCompletedDaysWithTurns) {
    const std::vector<DailyUsage> rows = {forecastRow("2026-04-01", 1), forecastRow("2026-04-02", 7, 0), forecastRow("2026-04-03", 1),
                                          forecastRow("2026-04-04", 1)};
    // The day without turns still enters the spread but not the count; today never counts.
    const MonthForecast notYet = Forecaster::forecast(rows, day("2026-04-04"), 0.5);
    EXPECT_EQ(notYet.daysWithData, 2);
    EXPECT_DOUBLE_EQ(notYet.high - notYet.projected,
                     std::sqrt(notYet.remainingDays) * *Forecaster::standardDeviation({1, 7, 1}) * 1.2816);

    const MonthForecast reliable = Forecaster::forecast(rows, day("2026-04-05"), 0.5);
    EXPECT_EQ(reliable.daysWithData, 3);
    EXPECT_TRUE(reliable.isReliable);
    EXPECT_EQ(reliable.projection(), reliable.projected);
    EXPECT_EQ(reliable.likelyRange(), std::pair(reliable.low, reliable.high));
    EXPECT_FALSE(reliable.unreliableReason());
}

TEST(Forecast, StandardDeviationIsTheSampleOne) {
    // Fewer than two values give no deviation, because the divisor is the count minus one.
    EXPECT_FALSE(Forecaster::standardDeviation({}));
    EXPECT_FALSE(Forecaster::standardDeviation({4}));
    EXPECT_DOUBLE_EQ(*Forecaster::standardDeviation({4, 6}), std::sqrt(2.0));
    // The mean is 5 and the squared differences sum to 32, divided by 7 for eight values.
    EXPECT_DOUBLE_EQ(*Forecaster::standardDeviation({2, 4, 4, 4, 5, 5, 7, 9}), std::sqrt(32.0 / 7));
}

TEST(Forecast, JsonHoldsTheTenFieldsAndRequiresThem) {
    const MonthForecast f = Forecaster::forecast({forecastRow("2026-04-01", 4)}, day("2026-04-03"), 0.25);
    const Json encoded = f;
    // The ten are the stored fields. The projection, likely range and reason are derived from them
    // and are not written.
    EXPECT_EQ(encoded.size(), 10u);
    EXPECT_EQ(encoded["month"], Json::parse(R"({"start":"2026-04-01","end":"2026-04-30"})"));
    EXPECT_EQ(encoded.get<MonthForecast>(), f);
    Json missing = encoded;
    missing.erase("isReliable");
    EXPECT_THROW(missing.get<MonthForecast>(), json::DecodeError);
}
