/*
 * Checks what a DemoQuery computes from three inputs: a universe of sessions and turns, a
 * UsageFilter and a price list. A test opens a session on the fixture and then adds turns, which
 * belong to the session opened last, before shared() hands the universe to the query. The query
 * settles its day range from the filter and the universe's present, 18 November 2026, so the
 * machine's date plays no part. Its turns() applies the filter, and that list is then passed back
 * into daily, modelShare, totalCost or optionalCost, which work on the turns they are given.
 */
#include "Demo/DemoQuery.h"

#include <gtest/gtest.h>

#include "Demo/DemoGenerator.h"
#include "Demo/DemoPricing.h"
#include "support/DemoFixture.h"
#include "support/ScopedEnvironment.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// UTC is the default zone, so a caller names one only when the days must be counted elsewhere.
UsageFilter withRange(const DateRangeSelection& range, TimeZoneChoice zone = TimeZoneChoice::utc) {
    UsageFilter filter;
    filter.range = range;
    filter.timeZone = zone;
    return filter;
}

}  // namespace

// An inverted range is put in order after its days are rolled: 30 February 2026 becomes 2 March,
// so 4 March to 30 February reads as 2 to 4 March. The present is a Wednesday, hence a week from
// Monday the 16th to Sunday the 22nd. This week and this month run on past today, while last7 ends
// today and counts it. All time starts at the day of the earliest turn, here 3 October.
TEST(DemoQuery, ResolvesRangesAgainstTheUniversesPresent) {
    DemoFixture fixture(kDemoNow);
    fixture.session("a");
    fixture.turn(utcMillis(2026, 10, 3, 10));
    const auto universe = fixture.shared();
    struct Case {
        UsageFilter filter;
        ResolvedRange expected;
    };
    const Case cases[] = {
        {customFilter({2026, 11, 10}, {2026, 11, 2}), {{2026, 11, 2}, {2026, 11, 10}}},
        {customFilter({2026, 12, 1}, {2027, 1, 5}), {{2026, 12, 1}, {2027, 1, 5}}},  // not clamped to today
        // A hand-edited impossible day lands where the calendar rolls it, not at 1970.
        {customFilter({2026, 2, 30}, {2026, 3, 4}), {{2026, 3, 2}, {2026, 3, 4}}},
        {customFilter({2026, 3, 4}, {2026, 2, 30}), {{2026, 3, 2}, {2026, 3, 4}}},
        {presetFilter(RangePreset::thisWeek), {{2026, 11, 16}, {2026, 11, 22}}},
        {presetFilter(RangePreset::thisMonth), {{2026, 11, 1}, {2026, 11, 30}}},
        {presetFilter(RangePreset::last7), {{2026, 11, 12}, {2026, 11, 18}}},
        {presetFilter(RangePreset::allTime), {{2026, 10, 3}, {2026, 11, 18}}},
    };
    for (const Case& c : cases) {
        const DemoQuery query(universe, c.filter, simplePrices());
        EXPECT_EQ(query.range(), c.expected) << c.expected;
    }
    // Both ends roll to 2 March, which leaves a range of one day. daily gives that day a row even
    // though it is handed no turns.
    const DemoQuery impossible(universe, customFilter({2026, 2, 30}, {2026, 2, 30}), simplePrices());
    EXPECT_EQ(impossible.daily({}).size(), 1u);

    // With no turn to start from, all time shrinks to today alone instead of an empty or inverted
    // range.
    const DemoQuery empty(std::make_shared<const DemoUniverse>(DemoUniverse::empty(kDemoNow, {})),
                          presetFilter(RangePreset::allTime), simplePrices());
    EXPECT_EQ(empty.range(), (ResolvedRange{{2026, 11, 18}, {2026, 11, 18}}));
}

// A range is half open in time: the second before midnight on 31 October is in, midnight itself
// belongs to November. Counting the end inclusively would put the midnight turn in two months.
TEST(DemoQuery, TakesTurnsFromTheStartOfTheFirstDayUpToTheNextMidnight) {
    DemoFixture fixture(kDemoNow);
    fixture.session("a");
    fixture.turn(utcMillis(2026, 10, 31, 23, 59, 59));
    fixture.turn(utcMillis(2026, 11, 1));  // midnight between October and November
    fixture.turn(utcMillis(2026, 11, 2));
    const auto universe = fixture.shared();
    const DemoQuery query(universe, customFilter({2026, 10, 1}, {2026, 10, 31}), simplePrices());

    EXPECT_EQ(query.turns().size(), 1u);
    // allTurns takes its own range and ignores the one in the filter, so this October query can
    // still return the turn of 1 November.
    EXPECT_EQ(query.allTurns({{2026, 10, 1}, {2026, 10, 31}}).size(), 1u);
    EXPECT_EQ(query.allTurns({{2026, 11, 1}, {2026, 11, 1}}).size(), 1u);
    // Each turn lands in exactly one plan month.
    double paid = 0;
    int64_t months = 0;
    for (const PlanMonth& month : query.planMonths(PlanSettings{})) {
        paid += month.apiValue;
        ++months;
    }
    // The right side spans the five plan months, so a turn dropped or counted twice at a month's
    // edge would make the two sums differ. The months are not cut to the query's October range
    // either.
    EXPECT_DOUBLE_EQ(paid, query.totalCost(query.allTurns({{2026, 7, 1}, {2026, 11, 30}})));
    EXPECT_EQ(months, 5);  // July (the first generated day's month) through November
}

// The haiku turn sits in a sonnet session, so the model test shows that each turn's own model is
// compared, not its session's.
TEST(DemoQuery, NarrowsByModelsProjectsAndBranches) {
    DemoFixture fixture(kDemoNow);
    fixture.session("web", "main", sonnet);
    fixture.turn(kDemoNow - 3600000);
    fixture.turn(kDemoNow - 3500000, tokens(1, 1), haiku);
    fixture.session("web", "fix", sonnet);
    fixture.turn(kDemoNow - 3400000);
    fixture.session("api", "main", opus5);
    fixture.turn(kDemoNow - 3300000);
    const auto universe = fixture.shared();

    // Each call starts from a fresh filter, so one edit cannot leak into the next count.
    auto count = [&](auto edit) {
        UsageFilter filter = presetFilter(RangePreset::today);
        edit(filter);
        return DemoQuery(universe, filter, simplePrices()).turns().size();
    };
    EXPECT_EQ(count([](UsageFilter&) {}), 4u);
    // An empty set of models means no model at all, while an unset one means no restriction.
    // Projects and branches differ: left empty, as in the first count, they let everything
    // through.
    EXPECT_EQ(count([](UsageFilter& f) { f.models = NameSet{}; }), 0u);
    EXPECT_EQ(count([](UsageFilter& f) { f.models = NameSet{"claude-haiku-5-5"}; }), 1u);
    EXPECT_EQ(count([](UsageFilter& f) { f.projects = {"web"}; }), 3u);
    EXPECT_EQ(count([](UsageFilter& f) { f.branches = {"main"}; }), 3u);
    // Different fields narrow together: web has three turns and main has three, but two are in
    // both.
    EXPECT_EQ(count([](UsageFilter& f) { f.projects = {"web"}, f.branches = {"main"}; }), 2u);
    EXPECT_EQ(count([](UsageFilter& f) { f.projects = {"nowhere"}; }), 0u);
}

// Patterns are trimmed for matching, so the first row matches sonnet and the later duplicate with
// its 9s is never used. Prices are per million tokens: a million of each of the five kinds costs 1
// + 2 + 3 + 4 + 5 = 15.
TEST(DemoQuery, PricesEachModelByTheFirstRowWithTheMatchingTrimmedPattern) {
    DemoFixture fixture(kDemoNow);
    fixture.session("a", "main", sonnet);
    fixture.turn(kDemoNow - 1000, tokens(1000000, 1000000, 1000000, 1000000, 1000000));
    fixture.turn(kDemoNow - 900, tokens(1000000, 0), nova);
    const auto universe = fixture.shared();
    const UsageFilter filter = presetFilter(RangePreset::today);

    const std::vector<PriceEntry> prices = {price("  sonnet\n", 1, 2, 3, 4, 5), price("sonnet", 9, 9, 9, 9, 9)};
    const DemoQuery query(universe, filter, prices);
    // rates() and models() share their indexes, so a model's number finds its price in one and its
    // details in the other. A model without a matching row has an empty rate.
    ASSERT_TRUE(query.rates()[sonnet]);
    EXPECT_EQ(query.rates()[sonnet]->pattern, "  sonnet\n");  // the row as it was given
    EXPECT_FALSE(query.rates()[haiku]);
    EXPECT_TRUE(query.models()[sonnet].isCosted);
    EXPECT_FALSE(query.models()[fable].isCosted);
    const DemoTurns turns = query.turns();
    EXPECT_DOUBLE_EQ(*query.cost(*turns[0]), 1 + 2 + 3 + 4 + 5);
    EXPECT_EQ(query.cost(*turns[1]), std::nullopt);
    // totalCost counts the unpriced nova turn as 0, while optionalCost keeps "no price known"
    // apart from a real cost of 0. It is empty when none of its turns has a price, and so for no
    // turns too.
    EXPECT_DOUBLE_EQ(query.totalCost(turns), 15);
    EXPECT_EQ(query.optionalCost({turns[1]}), std::nullopt);
    EXPECT_EQ(query.optionalCost({}), std::nullopt);
    EXPECT_EQ(query.totalCost({}), 0);

    const DemoQuery unpriced(universe, filter, {});
    EXPECT_EQ(unpriced.totalCost(unpriced.turns()), 0);
    for (const ModelInfo& model : unpriced.models()) EXPECT_FALSE(model.isCosted);

    // The starting list prices every model but the two without a built-in price.
    const DemoQuery defaults(universe, filter, DemoPricing::defaults());
    for (int model : {opus55, opus5, sonnet, haiku, fable}) EXPECT_TRUE(defaults.models()[model].isCosted) << model;
    EXPECT_FALSE(defaults.models()[nova].isCosted);
}

// The previous period has the same length and ends the day before the range starts. Last 90 would
// need days from 23 May, before the first generated day, so it has no comparison. The ten days
// from 1 August need 22 to 31 July, which just fits, but the 17 days from 25 July would need 8
// July. The fixture has no turns, so the generated days decide and not the data.
TEST(DemoQuery, ComparesOnlyWithPeriodsInsideTheGeneratedDays) {
    DemoFixture fixture(kDemoNow);
    const auto universe = fixture.shared();  // first day 2026-07-22
    EXPECT_FALSE(DemoQuery(universe, presetFilter(RangePreset::allTime), {}).comparison());
    EXPECT_FALSE(DemoQuery(universe, presetFilter(RangePreset::last90), {}).comparison());
    const auto last30 = DemoQuery(universe, presetFilter(RangePreset::last30), {}).comparison();
    ASSERT_TRUE(last30);
    EXPECT_EQ(last30->previous, (ResolvedRange{{2026, 9, 20}, {2026, 10, 19}}));
    EXPECT_TRUE(DemoQuery(universe, customFilter({2026, 8, 1}, {2026, 8, 10}), {}).comparison());
    EXPECT_FALSE(DemoQuery(universe, customFilter({2026, 7, 25}, {2026, 8, 10}), {}).comparison());
}

TEST(DemoQuery, CountsDaysInTheFiltersZone) {
    // Set before anything is built, so the local zone is New York on every machine that runs the
    // test.
    ScopedEnvironment zone("TZ", "America/New_York");
    DemoFixture fixture(kDemoNow);
    fixture.session("a");
    fixture.turn(utcMillis(2026, 11, 18, 2), tokens(10, 5, 100));  // 21:00 on the 17th in New York
    const auto universe = fixture.shared();

    const std::vector<DailyUsage> utcDays = DemoQuery(universe, presetFilter(RangePreset::last7), {}).daily(
        DemoQuery(universe, presetFilter(RangePreset::last7), {}).turns());
    ASSERT_EQ(utcDays.size(), 7u);
    EXPECT_EQ(utcDays.back().turns, 1);
    // The total takes in the cache tokens as well: 10 + 5 + 100.
    EXPECT_EQ(utcDays.back().tokens.total(), 115);

    const DemoQuery local(universe, withRange(DateRangeSelection::preset(RangePreset::last7), TimeZoneChoice::local),
                          {});
    const std::vector<DailyUsage> localDays = local.daily(local.turns());
    EXPECT_EQ(local.today(), (CalendarDay{2026, 11, 18}));
    // The seven days run from the 12th to the 18th, so index 5 is the 17th. Today is the 18th in
    // both zones, and just the turn moves; the day it leaves keeps its row with 0 turns.
    EXPECT_EQ(localDays[5].day, (CalendarDay{2026, 11, 17}));
    EXPECT_EQ(localDays[5].turns, 1);
    EXPECT_EQ(localDays.back().turns, 0);
}

// Shares are taken of input plus output: 60 for sonnet and 20 for haiku, so 60 / 80 = 0.75. The
// 5000s would swamp this if they counted. Nova has neither input nor output, yet keeps a slice
// with 0 tokens, so a model that was used does not vanish from the list.
TEST(DemoQuery, SharesInputAndOutputTokensByModel) {
    DemoFixture fixture(kDemoNow);
    fixture.session("a", "main", sonnet);
    fixture.turn(kDemoNow - 1000, tokens(30, 30, 5000, 5000));
    fixture.turn(kDemoNow - 900, tokens(10, 10), haiku);
    fixture.turn(kDemoNow - 800, tokens(0, 0, 900), nova);
    const auto universe = fixture.shared();
    const DemoQuery query(universe, presetFilter(RangePreset::today), simplePrices());
    const std::vector<ModelShareSlice> slices = query.modelShare(query.turns());
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].model.id, "claude-sonnet-5-5");
    EXPECT_EQ(slices[0].tokens, 60);
    EXPECT_DOUBLE_EQ(slices[0].share, 0.75);
    EXPECT_DOUBLE_EQ(slices[1].share, 0.25);
    EXPECT_EQ(slices[2].tokens, 0);
    EXPECT_EQ(slices[2].cost, std::nullopt);
    EXPECT_TRUE(query.modelShare({}).empty());
}

// The index is the fraction times (size - 1), rounded, and the fraction is held between 0 and 1,
// so -1 gives the first value and 7 the last. An empty list gives 0 instead of reading past its
// end.
TEST(DemoQuery, PicksTheNearestRank) {
    const std::vector<double> four = {1, 2, 3, 4};
    EXPECT_EQ(DemoQuery::percentile(four, 0.5), 3);  // round(1.5) = 2
    EXPECT_EQ(DemoQuery::percentile(four, -1), 1);
    EXPECT_EQ(DemoQuery::percentile(four, 7), 4);
    EXPECT_EQ(DemoQuery::percentile({9}, 0.3), 9);
    EXPECT_EQ(DemoQuery::percentile({}, 0.5), 0);
}
