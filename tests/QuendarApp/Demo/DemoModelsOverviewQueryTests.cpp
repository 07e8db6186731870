/*
 * Checks the figures DemoQuery computes for the models, overview and projects screens and for the
 * what-if calculation. A fixture is filled with turns of chosen sizes, frozen with shared() and
 * queried with a filter and a price list. At $1 per million input tokens for sonnet, costs can be
 * read straight from the token counts. Models missing from the price list have no cost, which is
 * kept apart from a cost of 0: their tokens, turns and sessions still count, but they add nothing
 * to spending.
 */
#include "Demo/DemoQuery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/DemoFixture.h"

using namespace quendar::app;
using namespace quendar::app::test;

TEST(DemoModelsQuery, RowsByCostWithUnpricedModelsLast) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet);
    fixture.turn(kDemoNow - kHourMillis, tokens(1000000, 0));
    fixture.turn(kDemoNow - kHourMillis, tokens(5000000, 0), nova);
    fixture.turn(kDemoNow - kHourMillis, tokens(0, 0), haiku);  // priced at 0: still before the unpriced
    fixture.turn(kDemoNow - kHourMillis, tokens(9000000, 0), fable);
    const ModelsData data = DemoQuery(fixture.shared(), presetFilter(RangePreset::today), simplePrices()).modelsData();
    ASSERT_EQ(data.rows.size(), 4u);
    EXPECT_EQ(data.rows[0].model.id, "claude-sonnet-5-5");
    EXPECT_EQ(data.rows[1].model.id, "claude-haiku-5-5");
    EXPECT_EQ(data.rows[1].cost, 0);
    EXPECT_EQ(data.rows[2].cost, std::nullopt);
    EXPECT_EQ(data.rows[3].cost, std::nullopt);
    // The share list goes by tokens and not by cost, so the unpriced model with 9 million tokens
    // leads here although it is among the last rows.
    EXPECT_EQ(data.share.front().model.id, "claude-fable-5");
    EXPECT_EQ(data.mixBucket, MixBucket::day);

    // A price typed as NaN keeps the sort a sound order.
    const ModelsData nan = DemoQuery(fixture.shared(), presetFilter(RangePreset::today),
                                     {price("sonnet", std::numeric_limits<double>::quiet_NaN()), price("haiku")})
                               .modelsData();
    // Comparisons with NaN are false, which breaks the strict weak ordering a standard sort
    // requires. The NaN cost must therefore have a fixed place, here behind haiku's cost of 0.
    EXPECT_EQ(nan.rows[0].model.id, "claude-haiku-5-5");
}

TEST(DemoModelsQuery, BucketsTheMixByDayUpToThreeWeeksThenByWeek) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet);
    fixture.turn(utcMillis(2026, 11, 4, 9), tokens(10, 5, 1000));  // Wednesday
    fixture.turn(utcMillis(2026, 11, 10, 9), tokens(1, 1), haiku);  // Tuesday of the next week
    const auto universe = fixture.shared();

    const ModelsData daily = DemoQuery(universe, customFilter({2026, 11, 4}, {2026, 11, 24}), simplePrices()).modelsData();
    EXPECT_EQ(daily.mixBucket, MixBucket::day);
    // 4 to 24 November is 21 days, the longest range split by day. Both models get a point on each
    // day, even where the count is zero. One more day, below, switches to weeks.
    EXPECT_EQ(daily.mix.size(), 21u * 2);

    const ModelsData weekly = DemoQuery(universe, customFilter({2026, 11, 4}, {2026, 11, 25}), simplePrices()).modelsData();
    EXPECT_EQ(weekly.mixBucket, MixBucket::week);
    // The first bucket starts with the range, on Wednesday the 4th, and later ones start on
    // Mondays. The value 15 is 10 + 5 tokens: the 1000 passed as the third argument isn't counted
    // in the mix.
    const std::vector<ModelMixPoint> expected = {
        {{2026, 11, 4}, "claude-sonnet-5-5", 15}, {{2026, 11, 4}, "claude-haiku-5-5", 0},
        {{2026, 11, 9}, "claude-sonnet-5-5", 0},  {{2026, 11, 9}, "claude-haiku-5-5", 2},
        {{2026, 11, 16}, "claude-sonnet-5-5", 0}, {{2026, 11, 16}, "claude-haiku-5-5", 0},
        {{2026, 11, 23}, "claude-sonnet-5-5", 0}, {{2026, 11, 23}, "claude-haiku-5-5", 0},
    };
    EXPECT_EQ(weekly.mix, expected);

    // The bucket follows the length of the range, 30 days here, even when there are no turns and
    // the lists are empty.
    const ModelsData empty = DemoQuery(universe, customFilter({2026, 10, 1}, {2026, 10, 30}), simplePrices()).modelsData();
    EXPECT_TRUE(empty.rows.empty() && empty.share.empty() && empty.mix.empty());
    EXPECT_EQ(empty.mixBucket, MixBucket::week);
}

TEST(DemoModelsQuery, MovesAnEvenSpreadOfTheFromModelsTurns) {
    // The sonnet turns have sizes that are powers of two, so each choice of moved turns has a
    // different sum and the scenario cost reveals which ones were moved.
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet);
    // Five Sonnet turns of 1, 2, 4, 8, 16 million input tokens and one unpriced Fable turn.
    for (int64_t millions : {1, 2, 4, 8, 16}) fixture.turn(kDemoNow - kHourMillis, tokens(millions * 1000000, 0));
    fixture.turn(kDemoNow - kHourMillis, tokens(1000000, 0), fable);
    const auto universe = fixture.shared();
    // Sonnet input costs 1 a million, Haiku 3.
    const DemoQuery query(universe, presetFilter(RangePreset::today), {price("sonnet"), price("haiku", 3)});
    struct Case {
        std::string from, to;
        double share;
        WhatIfResult expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Half of five turns rounds up to three. Moving 1, 2 and 8 million tokens from $1 to $3 adds 2
    // * 11, so 31 becomes 53. The share is held between 0 and 1: 1.7 moves all five turns and
    // gives 93, and NaN moves none. A move to the same model counts the turns but leaves the cost
    // alone.
    const Case cases[] = {
        {"claude-sonnet-5-5", "claude-haiku-5-5", 0.5, {31, 31 + 2 * (1 + 2 + 8), 3}},  // positions 0, 1, 3
        {"claude-sonnet-5-5", "claude-haiku-5-5", 0, {31, 31, 0}},
        {"claude-sonnet-5-5", "claude-haiku-5-5", 1.7, {31, 31 + 2 * 31, 5}},
        {"claude-sonnet-5-5", "claude-haiku-5-5", nan, {31, 31, 0}},
        {"claude-sonnet-5-5", "claude-sonnet-5-5", 1, {31, 31, 5}},
        {"claude-fable-5", "claude-haiku-5-5", 1, {31, 34, 1}},  // its cost was never in the actual
        {"claude-sonnet-5-5", "claude-fable-5", 1, {31, 31, 0}},  // the target has no price
        {"claude-sonnet-5-5", "gpt-x", 1, {31, 31, 0}},
    };
    for (const Case& c : cases) {
        // An unpriced source changes only the scenario: its 1 million tokens cost $3 on haiku, so
        // 31 becomes 34. If the target has no price or isn't known, nothing moves and both costs
        // stay at 31.
        const WhatIfResult result = query.whatIf(WhatIfScenario{c.from, c.to, c.share});
        EXPECT_DOUBLE_EQ(result.actualCost, c.expected.actualCost) << c.from << " " << c.to << " " << c.share;
        EXPECT_DOUBLE_EQ(result.scenarioCost, c.expected.scenarioCost) << c.from << " " << c.to << " " << c.share;
        EXPECT_EQ(result.movedTurns, c.expected.movedTurns) << c.from << " " << c.to << " " << c.share;
    }
}

TEST(DemoOverviewQuery, FillsHeadlinesDaysAndTopProjectsFromTheFilteredTurns) {
    DemoFixture fixture(kDemoNow);
    const char* projects[] = {"p1", "p2", "p3", "p4", "p5", "p6"};
    // The projects cost $1 to $6, $21 together, which also fixes their ranking.
    for (int i = 0; i < 6; ++i) {
        fixture.session(projects[i], "main", sonnet);
        fixture.turn(kDemoNow - kHourMillis, tokens((i + 1) * 1000000, 0));
    }
    fixture.session("p1", "main", nova);
    // This turn has no price, so its 1 + 2 + 3 + 4 + 5 = 15 tokens are what the overview reports
    // as uncosted.
    fixture.turn(kDemoNow - 2 * kHourMillis, tokens(1, 2, 3, 4, 5), nova);
    // Ten sonnet tokens cost $0.00001, which lifts the total to 21.00001. run(1) makes this turn
    // the sub-agent's, so it alone feeds the last headline.
    fixture.turn(kDemoNow - 2 * kHourMillis, tokens(10, 0, 0, 0, 0), sonnet);
    fixture.run(1);
    const auto universe = fixture.shared();

    const OverviewData data = DemoQuery(universe, presetFilter(RangePreset::last7), simplePrices()).overview(
        BudgetSettings{10, std::nullopt, false, false});
    EXPECT_EQ(data.uncostedTokens, 15);
    // The seven days include today, and the seven before them are the comparison. That earlier
    // week has no turns, so previous is 0 and not nullopt.
    EXPECT_EQ(data.comparison, (std::optional<RangeComparison>(RangeComparison{
                                   {{2026, 11, 12}, {2026, 11, 18}}, {{2026, 11, 5}, {2026, 11, 11}}})));
    ASSERT_EQ(data.headlines.size(), 8u);
    EXPECT_EQ(data.headlines[0].value.previous, 0);
    EXPECT_DOUBLE_EQ(data.headlines[0].value.current, 21.00001);
    EXPECT_EQ(data.headlines[1].value.current, 7);   // sessions
    EXPECT_EQ(data.headlines[2].value.current, 8);   // turns
    EXPECT_EQ(data.headlines[6].value.current, 9);   // cache writes of both lifetimes
    EXPECT_EQ(data.headlines[7].value.current, 10);  // the sub-agent's turn, all kinds
    EXPECT_EQ(data.days.size(), 7u);
    ASSERT_EQ(data.topProjects.size(), 5u);
    EXPECT_EQ(data.topProjects[0], (ProjectSummary{"p6", 1, 6000000, 6}));
    EXPECT_EQ(data.topProjects[4].name, "p2");  // p1 cost least
    EXPECT_EQ(data.budget, (BudgetSnapshot{21.00001, 10, 21.00001, std::nullopt}));

    // All time has no earlier period, so previous is nullopt rather than 0. The uncosted turn
    // belongs to p1 and drops out when the filter narrows to p3, but the budget ignores that
    // filter.
    UsageFilter narrowed = presetFilter(RangePreset::allTime);
    narrowed.projects = {"p3"};
    const OverviewData one = DemoQuery(universe, narrowed, simplePrices()).overview(BudgetSettings{});
    for (const HeadlineMetric& metric : one.headlines) EXPECT_EQ(metric.value.previous, std::nullopt);
    EXPECT_DOUBLE_EQ(one.headlines[0].value.current, 3);
    EXPECT_DOUBLE_EQ(one.budget.todaySpend, 21.00001);  // the budget always covers everything
    EXPECT_EQ(one.uncostedTokens, 0);
}

TEST(DemoProjectsQuery, RowsPerProjectAndBranchInTheirOrders) {
    DemoFixture fixture(kDemoNow);
    fixture.session("lab/kestrel-api", "main", sonnet);
    fixture.turn(kDemoNow - 3 * kHourMillis, tokens(1000000, 0));
    fixture.turn(kDemoNow - 5 * kHourMillis, tokens(1000000, 0));
    fixture.session("client/harbor-pay", "main", sonnet);
    fixture.turn(kDemoNow - 4 * kHourMillis, tokens(1000000, 0));
    fixture.session("client/harbor-pay", "feature/refunds", sonnet);
    fixture.turn(kDemoNow - 2 * kHourMillis, tokens(3000000, 0));
    fixture.session("lab/kestrel-api", "main", nova);
    fixture.turn(kDemoNow - kHourMillis, tokens(7, 0));
    const ProjectsData data = DemoQuery(fixture.shared(), presetFilter(RangePreset::today), simplePrices()).projectsData();

    // harbor-pay leads with 1 + 3 = $4 against $2 for kestrel-api. The latter's unpriced turn adds
    // no cost, yet it still counts as a turn, a session and the latest activity.
    ASSERT_EQ(data.projects.size(), 2u);
    EXPECT_EQ(data.projects[0].name, "client/harbor-pay");
    EXPECT_EQ(data.projects[0].sessions, 2);
    EXPECT_DOUBLE_EQ(data.projects[0].cost, 4);
    EXPECT_EQ(data.projects[1].sessions, 2);
    EXPECT_EQ(data.projects[1].turns, 3);
    EXPECT_EQ(data.projects[1].lastActive, kDemoNow - kHourMillis);

    // Branches aren't ranked by cost alone: harbor-pay's main at $1 stands before kestrel-api's
    // main at $2. Sessions on the same project and branch share a row, so the two kestrel-api
    // sessions form one.
    ASSERT_EQ(data.branches.size(), 3u);
    EXPECT_EQ(data.branches[0].branch, "feature/refunds");
    EXPECT_EQ(data.branches[1].branch, "main");
    EXPECT_EQ(data.branches[1].project, "client/harbor-pay");
    EXPECT_EQ(data.branches[2].project, "lab/kestrel-api");
    EXPECT_EQ(data.branches[2].sessions, 2);
    // The unpriced 7 tokens are included, so this total is larger than the 2 million tokens behind
    // the row's cost.
    EXPECT_EQ(data.branches[2].tokens, tokens(2000007, 0));
}
