/*
 * Checks the cache figures and the menu bar figures of the demo query against sums that can be
 * done by hand. Cache results mix a priced and an unpriced model: tokens and hit rates count both,
 * while money comes from the priced one alone. Menu bar results are taken relative to the
 * fixture's clock and ignore the filter's dates and projects. Fixtures are filled first, then
 * shared with a query that computes the whole result in one call.
 */
#include "Demo/DemoQuery.h"

#include <gtest/gtest.h>

#include "support/DemoFixture.h"

using namespace quendar::app;
using namespace quendar::app::test;

TEST(DemoCacheQuery, PricesReadsAndWritesOfPricedTurnsOnly) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet);
    fixture.turn(utcMillis(2026, 11, 16, 9), tokens(1000000, 0, 3000000, 2000000, 1000000));
    fixture.turn(utcMillis(2026, 11, 16, 10), tokens(0, 5));  // no input and no reads: rate 0, not absent
    fixture.session("api", "main", nova);
    fixture.turn(utcMillis(2026, 11, 18, 9), tokens(1000000, 0, 1000000, 4000000));
    const auto universe = fixture.shared();

    // input 1, read 0.5, write 5m 1.25, write 1h 2 per million tokens.
    const CacheData data = DemoQuery(universe, customFilter({2026, 11, 15}, {2026, 11, 18}), simplePrices()).cacheData();
    // Reads divided by reads plus input: 3 + 1 million read against 1 + 1 million input. Cache
    // writes do not enter the rate.
    EXPECT_DOUBLE_EQ(data.hitRate.current, 4.0 / 6);
    // 3 million priced reads at 1 - 0.5 dollars saved per million; the unpriced model's reads add
    // nothing.
    EXPECT_DOUBLE_EQ(data.savedByReads, 1.5);
    // This is the extra paid over the plain input rate, whereas writeSpend below is the full
    // price: 2 * 1.25 + 1 * 2 = 4.5.
    EXPECT_DOUBLE_EQ(data.spentOnWrites, 0.25 * 2 + 1.0 * 1);
    EXPECT_DOUBLE_EQ(data.writeSpend, 2.5 + 2);
    EXPECT_DOUBLE_EQ(data.write5mCost, 2.5);
    EXPECT_DOUBLE_EQ(data.write1hCost, 2);
    EXPECT_EQ(data.readTokens, 4000000);
    EXPECT_EQ(data.write5mTokens, 6000000);
    EXPECT_EQ(data.write1hTokens, 1000000);
    ASSERT_EQ(data.trend.size(), 4u);
    // A day without turns has no rate at all, and each day of the range still gets a point.
    EXPECT_EQ(data.trend[0], (CacheDayPoint{{2026, 11, 15}, std::nullopt, 0}));
    EXPECT_EQ(data.trend[1].hitRate, 0.75);
    EXPECT_EQ(data.trend[3].hitRate, 0.5);
    EXPECT_EQ(data.trend[3].saved, 0);

    ASSERT_EQ(data.byModel.size(), 2u);
    EXPECT_EQ(data.byModel[0].id, "claude-sonnet-5-5");
    // The row keeps its rate and token counts without a price; its money fields are 0 and the last
    // flag says it was not costed.
    EXPECT_EQ(data.byModel[1], (CacheBreakdownRow{"nova-coder-2", "nova-coder-2", 0.5, 1000000, 1000000, 4000000, 0,
                                                  0, false}));
    ASSERT_EQ(data.byProject.size(), 2u);
    EXPECT_EQ(data.byProject[1].id, "api");
    EXPECT_TRUE(data.byProject[1].isCosted);
    EXPECT_EQ(data.hitRate.previous, std::nullopt);  // the previous days hold no turns

    // A read rate above the input rate gives a negative saving; equal savings order by name.
    const CacheData odd = DemoQuery(universe, customFilter({2026, 11, 15}, {2026, 11, 18}),
                                    {price("sonnet", 1, 1, 3)})
                              .cacheData();
    // With reads at 3 and input at 1 dollar per million, 3 million reads save 3 * (1 - 3) = -6.
    // The sign is kept, not cut off at 0.
    EXPECT_DOUBLE_EQ(odd.savedByReads, -6);
    const CacheData unpriced = DemoQuery(universe, customFilter({2026, 11, 15}, {2026, 11, 18}), {}).cacheData();
    // With no prices the names decide, in plain text order: the capital S comes before the lower
    // case n.
    EXPECT_EQ(unpriced.byModel[0].name, "Sonnet 5.5");
    EXPECT_EQ(unpriced.byModel[1].name, "nova-coder-2");

    const CacheData empty = DemoQuery(universe, customFilter({2026, 10, 1}, {2026, 10, 2}), simplePrices()).cacheData();
    // Over a whole empty range the rate is 0, unlike the missing rate of a single empty day.
    EXPECT_EQ(empty.hitRate.current, 0);
    EXPECT_TRUE(empty.byModel.empty() && empty.byProject.empty());
    EXPECT_EQ(empty.trend.size(), 2u);
}

TEST(DemoMenuBarQuery, ChainsFiveHourWindowsFromTheLastTenHours) {
    const int64_t window = 5 * kHourMillis;
    struct Case {
        std::vector<int64_t> agesSeconds;  // before now
        std::optional<int64_t> startAge;
        int64_t turns;
    };
    // Ages are in seconds, oldest first, and 18,000 is five hours. A window runs from its first
    // turn up to, but not including, five hours later. With 30000, 12000 and 60, the second turn
    // is exactly 18,000 after the first and opens a window that the third joins. At 12001 it is
    // still inside the first window, so the turn at 60 opens its own.
    const Case cases[] = {
        {{18000}, std::nullopt, 0},           // the latest turn exactly five hours ago: no window
        {{17999}, 17999, 1},
        {{36000, 20000, 100}, 100, 1},        // exactly ten hours ago is outside the look-back
        {{30000, 12000, 60}, 12000, 2},       // 18,000 s after the window's first turn starts a new one
        {{30000, 12001, 60}, 60, 1},
    };
    for (const Case& c : cases) {
        DemoFixture fixture(kDemoNow);
        fixture.session("web");
        for (int64_t age : c.agesSeconds) fixture.turn(kDemoNow - age * 1000, tokens(1000000, 0));
        // The filter covers just the 1st, far from the turns, so a window found here proves that
        // the range is ignored.
        const MenuBarData data = DemoQuery(fixture.shared(), customFilter({2026, 11, 1}, {2026, 11, 1}), simplePrices())
                                     .menuBar(BudgetSettings{});
        if (!c.startAge) {
            EXPECT_EQ(data.window, std::nullopt);
            continue;
        }
        ASSERT_TRUE(data.window) << c.agesSeconds.size();
        EXPECT_EQ(data.window->start, kDemoNow - *c.startAge * 1000);
        EXPECT_EQ(data.window->end, data.window->start + window);
        // Each turn has a million tokens and costs one dollar, so both sums give the number of
        // turns in the window.
        EXPECT_EQ(data.window->tokens, c.turns * 1000000);
        EXPECT_DOUBLE_EQ(data.window->cost, static_cast<double>(c.turns));
    }
}

TEST(DemoMenuBarQuery, SetsTodayAgainstATypicalDayOverEveryTurn) {
    DemoFixture fixture(kDemoNow);  // 15:42
    fixture.session("web", "main", sonnet);
    // Six of the fourteen days before today cost 2 dollars: the median of 8 zeros and 6 twos is 0.
    for (int back = 1; back <= 6; ++back)
        fixture.turn(utcMillis(2026, 11, 18 - back, 8), tokens(2000000, 0));
    fixture.turn(utcMillis(2026, 11, 1, 7), tokens(1000000, 0));
    fixture.turn(utcMillis(2026, 11, 18, 8), tokens(3000000, 0));
    fixture.session("api", "main", haiku);
    fixture.turn(utcMillis(2026, 11, 18, 9), tokens(1000000, 0));
    const auto universe = fixture.shared();
    UsageFilter narrowed = customFilter({2026, 1, 1}, {2026, 1, 2});
    // If this filter applied, the 3 dollars of web would be missing from today's 4.
    narrowed.projects = {"api"};
    const MenuBarData data =
        DemoQuery(universe, narrowed, simplePrices()).menuBar(BudgetSettings{5, std::nullopt, true, true});
    EXPECT_EQ(data.now, kDemoNow);
    EXPECT_DOUBLE_EQ(data.todayCost, 4);
    EXPECT_EQ(data.todayTurns, 2);
    // Today is left out of its own comparison: the fourteen days are the 4th to the 17th.
    EXPECT_EQ(data.typicalDayCost, 0);
    EXPECT_EQ(data.typicalByNow, 0);
    ASSERT_EQ(data.lastFourteenDays.size(), 14u);
    EXPECT_EQ(data.lastFourteenDays.back().day, (CalendarDay{2026, 11, 18}));
    // This list does include today, so it starts one day later than the days behind the median.
    EXPECT_EQ(data.lastFourteenDays.front().day, (CalendarDay{2026, 11, 5}));
    // The third figure is the month so far: 4 today, 6 * 2 on the days before and 1 on the 1st.
    EXPECT_EQ(data.budget, (BudgetSnapshot{4, 5, 4 + 12 + 1, std::nullopt}));

    // Seven paid days of the fourteen: median (0 + 2) / 2. Of the 30 days' 15 dollars, 13 were
    // spent before 15:42 of their day.
    fixture.turn(utcMillis(2026, 11, 11, 16), tokens(2000000, 0));
    // The universe is asked for again after the turn was added, so that this query sees it.
    const MenuBarData more = DemoQuery(fixture.shared(), narrowed, simplePrices()).menuBar(BudgetSettings{});
    EXPECT_DOUBLE_EQ(more.typicalDayCost, 1);
    // The typical day of 1 dollar is scaled by the share spent before this time of day. The 16:00
    // turn is the 2 dollars left out of the 13.
    EXPECT_DOUBLE_EQ(more.typicalByNow, 13.0 / 15);

    const MenuBarData free = DemoQuery(universe, narrowed, {}).menuBar(BudgetSettings{});
    // No spending at all makes the share 0 / 0, which has to come out as 0.
    EXPECT_EQ(free.typicalByNow, 0);
    EXPECT_EQ(free.todayCost, 0);
}
