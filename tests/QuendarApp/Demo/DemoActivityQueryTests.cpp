/*
 * Runs the demo query's activity, agent, plan and forecast results over small hand-built
 * histories. A fixture takes a clock, then sessions, turns and runs in call order, and hands the
 * finished universe to a query together with a filter and prices. Sessions come before their
 * turns, and a run claims turns already added. The prices used make a million input tokens cost
 * one dollar, so token amounts can be read as dollars. Several tests pass a filter that would hide
 * the data, to show which results ignore it.
 */
#include "Demo/DemoQuery.h"

#include <gtest/gtest.h>

#include "support/DemoFixture.h"
#include "support/ScopedEnvironment.h"

using namespace quendar::app;
using namespace quendar::app::test;

TEST(DemoActivityQuery, PlacesPeakHoursByPacificTimeInTheFiltersZone) {
    const auto universe = DemoFixture(kDemoNow).shared();
    struct Case {
        const char* zone;
        TimeZoneChoice choice;
        std::set<int> expected;
    };
    const Case cases[] = {
        {"America/Los_Angeles", TimeZoneChoice::local, {5, 6, 7, 8, 9, 10}},
        {"America/New_York", TimeZoneChoice::local, {8, 9, 10, 11, 12, 13}},
        {"America/Los_Angeles", TimeZoneChoice::utc, {13, 14, 15, 16, 17, 18}},  // Pacific standard time
    };
    for (const Case& c : cases) {
        // Set before the query is built, so that local time is resolved in the case's zone. The
        // same six hours move with it: 5 Pacific is 8 in New York and, in winter, 13 in UTC.
        ScopedEnvironment zone("TZ", c.zone);
        const ActivityData data = DemoQuery(universe, customFilter({2026, 11, 1}, {2026, 11, 18}, c.choice), {}).activity();
        EXPECT_EQ(data.peakHours, c.expected) << c.zone;
    }
    ScopedEnvironment zone("TZ", "UTC");
    // The clock is moved to July, when Pacific time is seven hours behind UTC instead of eight, so
    // the peak begins at 5 + 7 = 12.
    DemoFixture summer(utcMillis(2026, 7, 1, 12));
    const ActivityData july = DemoQuery(summer.shared(), customFilter({2026, 7, 1}, {2026, 7, 1}), {}).activity();
    EXPECT_EQ(july.peakHours, (std::set<int>{12, 13, 14, 15, 16, 17}));
}

TEST(DemoActivityQuery, CountsHoursWeekdaysStreaksAndTheBusiestDay) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web");
    // The gap on the 11th and 12th keeps this day out of the later streak.
    fixture.turn(utcMillis(2026, 11, 10, 9), tokens(1, 100));  // Tuesday
    fixture.turn(utcMillis(2026, 11, 13, 9), tokens(1, 50));   // Friday, the 13th to the 17th active
    fixture.turn(utcMillis(2026, 11, 14, 23, 30), tokens(1, 1));
    fixture.turn(utcMillis(2026, 11, 15, 1));
    fixture.turn(utcMillis(2026, 11, 16, 1));
    fixture.turn(utcMillis(2026, 11, 17, 1));
    fixture.turn(utcMillis(2026, 11, 14, 2));  // two turns on the 14th (Saturday), the earliest busiest day
    fixture.turn(utcMillis(2026, 11, 15, 2));
    const auto universe = fixture.shared();

    // Today (the 18th) has no turn yet: the streak still counts back from yesterday.
    const ActivityData data = DemoQuery(universe, customFilter({2026, 11, 9}, {2026, 11, 18}), simplePrices()).activity();
    // Both ends of the range count: the 9th to the 18th is 10 days. Turns fall on six of them, the
    // 10th and the 13th to the 17th.
    EXPECT_EQ(data.calendarDays, 10);
    EXPECT_EQ(data.activeDays, 6);
    EXPECT_EQ(data.currentStreak, 5);
    EXPECT_EQ(data.longestStreak, 5);
    ASSERT_TRUE(data.busiestDay);
    // The 14th and the 15th have two turns each; the tie goes to the earlier day.
    EXPECT_EQ(data.busiestDay->day, (CalendarDay{2026, 11, 14}));
    EXPECT_EQ(data.busiestDay->turns, 2);
    ASSERT_EQ(data.hourly.size(), 24u);
    // The 150 is output alone, 100 + 50 from the two turns at nine; their input tokens are left
    // out.
    EXPECT_EQ(data.hourly[9], (HourlyActivity{9, 2, 150}));
    ASSERT_EQ(data.weekdayHour.size(), 168u);
    // Cells lie row by row at weekday * 24 + hour, with Monday as row 0, so Tuesday at nine is
    // cell 33. Hours without turns keep a cell with zero.
    EXPECT_EQ(data.weekdayHour[1 * 24 + 9], (WeekdayHourCell{1, 9, 1}));  // Tuesday 09:00
    EXPECT_EQ(data.weekdayHour[5 * 24 + 23].turns, 1);                    // Saturday 23:00
    EXPECT_EQ(data.weekdayHour.back(), (WeekdayHourCell{6, 23, 0}));
    // 53 whole weeks of 7 days, far more than the ten days of the filter.
    ASSERT_EQ(data.year.size(), 371u);
    EXPECT_EQ(data.year.front().day, (CalendarDay{2025, 11, 13}));
    EXPECT_EQ(data.year.back().day, (CalendarDay{2026, 11, 18}));

    // A range ending on an idle day before today has no current streak; streaks stop at its end.
    const ActivityData earlier = DemoQuery(universe, customFilter({2026, 11, 1}, {2026, 11, 12}), simplePrices()).activity();
    EXPECT_EQ(earlier.currentStreak, 0);
    // Of the active days just the 10th lies in this range; the run of five starts on the 13th,
    // after its end.
    EXPECT_EQ(earlier.longestStreak, 1);

    const ActivityData empty = DemoQuery(universe, customFilter({2026, 10, 1}, {2026, 10, 3}), simplePrices()).activity();
    EXPECT_EQ(empty.activeDays, 0);
    EXPECT_EQ(empty.calendarDays, 3);
    EXPECT_EQ(empty.busiestDay, std::nullopt);
    // A range without turns still has its full set of hours and days, so readers can index them
    // without a check.
    EXPECT_EQ(empty.hourly.size(), 24u);
    EXPECT_EQ(empty.year.size(), 371u);
}

TEST(DemoActivityQuery, SumsSubagentRunsByTypeAndListsEachRunOnce) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet);
    fixture.turn(kDemoNow - 30 * kHourMillis, tokens(1000000, 0));
    fixture.turn(kDemoNow - 26 * kHourMillis, tokens(1000000, 0));  // yesterday: outside the range below
    fixture.turn(kDemoNow - 5 * kHourMillis, tokens(1000000, 0));
    // The run takes the last two turns added, the ones 26 and 5 hours ago, so it starts before the
    // filtered day and ends inside it. The turn 30 hours ago stays outside any run.
    fixture.run(2, "Explore", "a-early");
    fixture.turn(kDemoNow - 4 * kHourMillis, tokens(2000000, 0), nova);
    fixture.run(1, "Plan", "a-late");
    fixture.turn(kDemoNow - 3 * kHourMillis, tokens(4000000, 0));
    const auto universe = fixture.shared();
    UsageFilter filter = customFilter({2026, 11, 18}, {2026, 11, 18});

    const AgentsData data = DemoQuery(universe, filter, simplePrices()).agentsData();
    ASSERT_EQ(data.runs.size(), 2u);
    // The later run comes first.
    EXPECT_EQ(data.runs[0].id, "a-late");
    EXPECT_EQ(data.runs[1].id, "a-early");
    EXPECT_EQ(data.runs[1].turns, 2);  // all its turns, also the one before the range
    // Its one turn used a model without a price, so the run has no cost. In the sum by type below,
    // the same turn adds 0.
    EXPECT_EQ(data.runs[0].cost, std::nullopt);
    ASSERT_EQ(data.byType.size(), 2u);
    EXPECT_EQ(data.byType[0], (AgentTypeUsage{"Plan", 1, 1, tokens(2000000, 0), 0}));
    // Sums by type count just what falls in the range: one turn and 1,000,000 tokens, although the
    // run listed above has two turns.
    EXPECT_EQ(data.byType[1], (AgentTypeUsage{"Explore", 1, 1, tokens(1000000, 0), 1}));
    // 1 + 2 + 4 million on the filtered day, of which the two runs used 1 + 2.
    EXPECT_EQ(data.totalTokens, 7000000);
    EXPECT_EQ(data.subagentTokens, 3000000);
    EXPECT_DOUBLE_EQ(data.tokenShare, 3.0 / 7);
    // The unpriced 2 million count toward the token share but not the cost: 1 dollar of 1 + 4.
    EXPECT_DOUBLE_EQ(data.costShare, 1.0 / 5);

    const AgentsData unpriced = DemoQuery(universe, filter, {}).agentsData();
    // Without prices the total cost is zero, and the share must be 0 instead of the result of 0 /
    // 0.
    EXPECT_EQ(unpriced.costShare, 0);
    EXPECT_GT(unpriced.tokenShare, 0);

    filter.models = NameSet{"claude-opus-5"};
    const AgentsData none = DemoQuery(universe, filter, simplePrices()).agentsData();
    EXPECT_TRUE(none.runs.empty() && none.byType.empty());
    EXPECT_EQ(none.tokenShare, 0);
    EXPECT_EQ(none.costShare, 0);
}

TEST(DemoActivityQuery, ComparesEachCalendarMonthWithThePlan) {
    // First generated day 2026-06-01, today 2026-09-28.
    DemoFixture fixture(utcMillis(2026, 9, 28, 12));
    fixture.session("web");
    fixture.turn(utcMillis(2026, 6, 30, 12), tokens(1000000, 0));
    // Midnight on the first belongs to the new month, so these 2 dollars go to July.
    fixture.turn(utcMillis(2026, 7, 1), tokens(2000000, 0));
    fixture.turn(utcMillis(2026, 9, 28, 1), tokens(4000000, 0));
    const auto universe = fixture.shared();
    ASSERT_EQ(fixture.universe().firstDay, (CalendarDay{2026, 6, 1}));
    // The filter covers two days of September, yet the months below run from the first generated
    // day to today.
    const DemoQuery query(universe, customFilter({2026, 9, 1}, {2026, 9, 2}), simplePrices());
    const std::vector<PlanMonth> months = query.planMonths(PlanSettings{SubscriptionPlan::pro, 20, ""});
    ASSERT_EQ(months.size(), 4u);
    EXPECT_EQ(months[0], (PlanMonth{{2026, 6, 1}, 1, 20, false}));
    EXPECT_EQ(months[1], (PlanMonth{{2026, 7, 1}, 2, 20, false}));
    // A month without turns keeps its place with a cost of 0.
    EXPECT_EQ(months[2], (PlanMonth{{2026, 8, 1}, 0, 20, false}));
    // The current month is partial because it has not ended. June is not, as its first day is also
    // the first generated one.
    EXPECT_EQ(months[3], (PlanMonth{{2026, 9, 1}, 4, 20, true}));

    DemoFixture midMonth(utcMillis(2026, 10, 1, 9));  // first generated day 2026-06-04
    const std::vector<PlanMonth> partial =
        DemoQuery(midMonth.shared(), customFilter({2026, 9, 1}, {2026, 9, 2}), {}).planMonths(PlanSettings{});
    // Here the data starts on the 4th, so the first month is partial too.
    EXPECT_TRUE(partial.front().isPartial);
    EXPECT_EQ(partial.back().monthStart, (CalendarDay{2026, 10, 1}));
    EXPECT_TRUE(partial.back().isPartial);
}

TEST(DemoActivityQuery, ForecastsTheMonthFromEveryTurn) {
    DemoFixture fixture(utcMillis(2026, 11, 10, 12));
    fixture.session("web", "main", sonnet);
    for (int day = 1; day <= 10; ++day) fixture.turn(utcMillis(2026, 11, day, 8), tokens(1000000, 0));
    fixture.session("api", "main", haiku);
    fixture.turn(utcMillis(2026, 11, 10, 9), tokens(1000000, 0));
    UsageFilter filter = customFilter({2026, 10, 1}, {2026, 10, 2});
    // Neither the October range nor the project may narrow the forecast: ten dollars from web plus
    // one from api make 11.
    filter.projects = {"web"};
    const MonthForecast forecast = DemoQuery(fixture.shared(), filter, simplePrices()).monthForecast();
    EXPECT_DOUBLE_EQ(forecast.monthToDate, 11);
    EXPECT_EQ(forecast.daysElapsed, 10);
    EXPECT_EQ(forecast.daysInMonth, 30);
    ASSERT_EQ(forecast.cumulative.size(), 10u);
    // Running totals have one entry per elapsed day, so index 3 is the fourth day, with 4 dollars
    // so far.
    EXPECT_DOUBLE_EQ(forecast.cumulative[3].amount, 4);
    EXPECT_TRUE(forecast.isReliable);
    EXPECT_GT(forecast.projected, 11);
}
