/*
 * Checks how a month's daily rows, the core's forecast, today's date and the budget settings are
 * joined into one context. Spending is summed from the rows, while the projection and its bounds
 * are taken over from the forecast. The days elapsed follow from today and the length of the month
 * from the forecast's range. Both tests use the same forecast and vary which days have a row.
 */
#include "Live/LiveMonthContext.h"

#include <gtest/gtest.h>

namespace quendar::app {
namespace {

DailyUsage monthDay(int d, double cost) { return DailyUsage{CalendarDay{2026, 3, d}, TokenCounts{}, cost, 1}; }

core::MonthForecast marchForecast() {
    core::MonthForecast forecast;
    forecast.month = core::DateRange(*core::LocalDate::make(2026, 3, 1), *core::LocalDate::make(2026, 3, 31));
    forecast.spentSoFar = 999;  // the rows' sum is shown instead
    forecast.projected = 120;
    forecast.low = 100;
    forecast.high = 140;
    forecast.daysWithData = 2;
    forecast.isReliable = false;
    return forecast;
}

TEST(LiveMonthContextTest, SumsTheMonthsRowsAndPicksTodaysSpend) {
    const BudgetSettings budgets{5.0, 100.0, true, false};
    // Today is the third, so 4.5 is today's spending and 2 + 0 + 4.5 = 6.5 the month's. The second
    // cost nothing but keeps its point in the running total, which stays at 2.
    const LiveMonthContext context =
        LiveMonthContext::make({monthDay(1, 2), monthDay(2, 0), monthDay(3, 4.5)}, marchForecast(), CalendarDay{2026, 3, 3}, budgets);

    EXPECT_EQ(context.snapshot, (BudgetSnapshot{4.5, 5.0, 6.5, 100.0}));
    EXPECT_EQ(context.forecast.monthToDate, 6.5);
    EXPECT_EQ(context.forecast.daysElapsed, 3);
    EXPECT_EQ(context.forecast.daysInMonth, 31);
    EXPECT_EQ(context.forecast.projected, 120);
    EXPECT_EQ(context.forecast.low, 100);
    EXPECT_EQ(context.forecast.high, 140);
    EXPECT_EQ(context.forecast.daysWithData, 2);
    EXPECT_FALSE(context.forecast.isReliable);
    EXPECT_EQ(context.forecast.cumulative,
              (std::vector<MonthForecast::CumulativePoint>{{CalendarDay{2026, 3, 1}, 2},
                                                           {CalendarDay{2026, 3, 2}, 2},
                                                           {CalendarDay{2026, 3, 3}, 6.5}}));
    EXPECT_EQ(context.days.size(), 3u);
}

TEST(LiveMonthContextTest, FirstDayOfTheMonthAndADayWithoutUse) {
    // Empty settings mean no limits, and the snapshot leaves them absent instead of showing a
    // budget of 0.
    const LiveMonthContext first = LiveMonthContext::make({monthDay(1, 3)}, marchForecast(), CalendarDay{2026, 3, 1}, {});
    EXPECT_EQ(first.forecast.daysElapsed, 1);
    EXPECT_EQ(first.forecast.cumulative.size(), 1u);
    EXPECT_EQ(first.snapshot.todaySpend, 3);
    EXPECT_EQ(first.snapshot.dailyBudget, std::nullopt);

    // Today has no row: nothing spent today, the month still sums the earlier days.
    const LiveMonthContext quiet = LiveMonthContext::make({monthDay(1, 3), monthDay(2, 1)}, marchForecast(), CalendarDay{2026, 3, 3}, {});
    EXPECT_EQ(quiet.snapshot.todaySpend, 0);
    EXPECT_EQ(quiet.snapshot.monthSpend, 4);
}

}  // namespace
}  // namespace quendar::app
