/*
 * Follows the rows of a FactCube through slicing by filter, pricing and placing in a time zone,
 * and folding into reports, and then checks how finished views are cached and carried over a
 * refresh. The early tests build small cubes with CubeBuilder and compare with numbers worked out
 * by hand. The later ones compare a cached or carried view with one made anew from the same cube.
 * There the order of calls matters: the earlier view has to be folded before another is made from
 * it, or there is nothing to carry.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Analytics/SessionAggregator.h"
#include "Cube/CubeAggregator.h"
#include "Cube/QuarterHours.h"
#include "CubeTestSupport.h"
#include "Foundation/PriceBook.h"
#include "Foundation/Pricer.h"

namespace quendar::core {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

const PriceBook& book() { return PriceBook::defaults(); }

// Where a view's entries lie: the same for views that share their table.
const CubeAggregator::Entry* firstEntryOf(const CubeAggregator& view) { return view.entries().begin().operator->(); }

// Turns selected row pointers into positions in the cube, so a failed check prints numbers and not
// addresses. The run variable starts at 0 for each row, so no lookup depends on the one before it.
std::vector<size_t> rowIndices(const FactCube& cube, const std::vector<const FactCube::Row*>& selected) {
    std::vector<size_t> indices;
    for (const FactCube::Row* row : selected) {
        size_t run = 0;
        indices.push_back(cube.rows().indexOf(row, run));
    }
    return indices;
}

// ---- slice ----

struct SliceCase {
    const char* name;
    UsageFilter filter;
    // Positions in the order the rows were added; the slice has to return its rows in that same
    // order.
    std::vector<size_t> expected;
};

TEST(FactCubeSlice, NameSetsAdmitByExactTextAndEmptySetsAdmitNothing) {
    const int64_t t = utcMillis(2026, 3, 2, 10);
    CubeBuilder builder;
    builder.add({.millis = t, .model = "claude-opus-4", .project = "alpha", .branch = "main", .effort = "high", .entrypoint = "cli"});
    // This row has an empty branch and neither effort nor entry point, so it is the one that a
    // name set holding the empty text must find.
    builder.add({.millis = t, .model = "claude-sonnet-4", .project = "beta", .branch = ""});
    builder.add({.millis = t, .model = "claude-haiku-4", .project = "alpha", .branch = "dev", .effort = "low", .entrypoint = "vscode"});
    const FactCube cube = builder.build();
    // Wide enough for the three rows, so the name sets alone decide what is admitted.
    const InstantInterval all{utcMillis(2026, 3, 1), utcMillis(2026, 3, 3)};

    // Lets a case change one field and leave the others unset. Unset and empty are opposites here:
    // a set that is absent admits any name, and a set without names admits none.
    auto with = [](auto setter) {
        UsageFilter filter;
        setter(filter);
        return filter;
    };
    const std::vector<SliceCase> cases = {
        {"no sets", UsageFilter{}, {0, 1, 2}},
        {"one model", with([](UsageFilter& f) { f.models = NameSet{"claude-opus-4"}; }), {0}},
        {"empty models", with([](UsageFilter& f) { f.models = NameSet{}; }), {}},
        {"unknown model", with([](UsageFilter& f) { f.models = NameSet{"never"}; }), {}},
        {"model case differs", with([](UsageFilter& f) { f.models = NameSet{"Claude-Opus-4"}; }), {}},
        {"project", with([](UsageFilter& f) { f.projects = NameSet{"alpha"}; }), {0, 2}},
        {"empty branch text", with([](UsageFilter& f) { f.branches = NameSet{""}; }), {1}},
        {"empty branches", with([](UsageFilter& f) { f.branches = NameSet{}; }), {}},
        {"no effort", with([](UsageFilter& f) { f.efforts = NameSet{""}; }), {1}},
        {"effort or none", with([](UsageFilter& f) { f.efforts = NameSet{"high", ""}; }), {0, 1}},
        {"entry point", with([](UsageFilter& f) { f.entrypoints = NameSet{"vscode"}; }), {2}},
        {"no entry point", with([](UsageFilter& f) { f.entrypoints = NameSet{""}; }), {1}},
        {"empty entry points", with([](UsageFilter& f) { f.entrypoints = NameSet{}; }), {}},
        {"all sets together", with([](UsageFilter& f) {
             // Rows 0 and 2 pass the model, project, branch and entry point sets; the effort "low"
             // leaves row 2. A row has to pass each of the sets, so row 1 is already out by its
             // model.
             f.models = NameSet{"claude-opus-4", "claude-haiku-4"};
             f.projects = NameSet{"alpha"};
             f.branches = NameSet{"main", "dev"};
             f.efforts = NameSet{"low"};
             f.entrypoints = NameSet{"vscode", "cli"};
         }),
         {2}},
    };
    for (const SliceCase& c : cases) EXPECT_EQ(rowIndices(cube, cube.slice(c.filter, all)), c.expected) << c.name;
}

TEST(FactCubeSlice, IntervalIsRoundedOutwardToWholeQuarterHours) {
    CubeBuilder builder;
    // One row in each of the quarters 10, 11 and 12, so the positions 0, 1 and 2 below stand for
    // those quarters.
    for (int64_t quarter : {10, 11, 12}) builder.add({.millis = quarter * kQuarter});
    const FactCube cube = builder.build();
    const UsageFilter none;
    // The start lies inside quarter 11 and is taken back to its beginning. The end falls exactly
    // on quarter 12 and is exclusive, so only the middle row is left.
    EXPECT_EQ(rowIndices(cube, cube.slice(none, {11 * kQuarter + 1, 12 * kQuarter})), (std::vector<size_t>{1}));
    // One millisecond before quarter 11 brings in quarter 10, and one past the start of quarter 12
    // brings in the whole of it.
    EXPECT_EQ(rowIndices(cube, cube.slice(none, {11 * kQuarter - 1, 12 * kQuarter + 1})), (std::vector<size_t>{0, 1, 2}));
    // The largest possible end means an open interval: rounding it up must not overflow and leave
    // the slice empty.
    EXPECT_EQ(rowIndices(cube, cube.slice(none, {11 * kQuarter, INT64_MAX})), (std::vector<size_t>{1, 2}));
    EXPECT_TRUE(cube.slice(none, {13 * kQuarter, 20 * kQuarter}).empty());
}

TEST(FactCubeSlice, ToolRowsPassTheSameTests) {
    CubeBuilder builder;
    NameInterner& interner = builder.interner;
    FactCube::Names opus;
    // The effort of this set of names stays unset, so the empty text in the first filter has to
    // match it, while the second set has the effort "high".
    opus.model = interner.intern("claude-opus-4");
    FactCube::Names haiku;
    haiku.model = interner.intern("claude-haiku-4");
    haiku.effort = interner.intern("high");
    builder.tool(5 * kQuarter, opus, false, interner.intern("Read"), NameInterner::none, 1, RawMeasure{})
        .tool(5 * kQuarter, haiku, false, interner.intern("Edit"), NameInterner::none, 1, RawMeasure{});
    const FactCube cube = builder.build();
    UsageFilter filter;
    filter.efforts = NameSet{""};
    const auto selected = cube.toolSlice(filter, {0, 100 * kQuarter});
    ASSERT_EQ(selected.size(), 1u);
    // The address is compared: the slice points into the cube's own tool rows and does not hand
    // out copies.
    EXPECT_EQ(selected[0], &cube.toolRows()[0]);
    // The effort set has to go before the model is set. The Haiku row has an effort, so both sets
    // together would admit nothing.
    filter.efforts.reset();
    filter.models = NameSet{"claude-haiku-4"};
    EXPECT_EQ(cube.toolSlice(filter, {0, 100 * kQuarter}).size(), 1u);
    EXPECT_TRUE(cube.toolSlice(filter, {6 * kQuarter, 100 * kQuarter}).empty());
}

// ---- building and totals ----

TEST(CubeAggregator, EmptySliceGivesZeroReportsOfTheRangeShape) {
    // The cube has a row, but in January, so the emptiness below comes from the range and not from
    // an empty cube.
    const FactCube cube = CubeBuilder().add({.millis = utcMillis(2026, 1, 1)}).build();
    const DateRange range(day(2026, 3, 1), day(2026, 3, 3));
    const CubeAggregator aggregator(cube, filterFor(range), ZoneClock(), book());
    EXPECT_TRUE(aggregator.entries().empty());
    EXPECT_EQ(aggregator.total(), UsageMeasure::zero());
    EXPECT_EQ(aggregator.subagentTotal(), UsageMeasure::zero());
    EXPECT_TRUE(aggregator.activeDates().empty());
    const auto daily = aggregator.daily();
    // Reports that have the shape of the range keep it: three days, 24 hours and 168 cells of
    // zeros, while lists by name are empty.
    ASSERT_EQ(daily.size(), 3u);
    for (const DailyUsage& d : daily) EXPECT_EQ(d.usage, UsageMeasure::zero());
    EXPECT_EQ(daily.front().date, day(2026, 3, 1));
    EXPECT_EQ(daily.back().date, day(2026, 3, 3));
    EXPECT_TRUE(aggregator.byModel().empty());
    EXPECT_TRUE(aggregator.byAgentType().empty());
    const HourlyProfile calendar = aggregator.hourly(HourlyAveraging::calendarDays, std::nullopt, PeakHours());
    EXPECT_EQ(calendar.buckets.size(), 24u);
    EXPECT_EQ(calendar.dayCount, 3);
    // No turns and no cost, so the shares must come out as 0 and not as zero divided by zero.
    EXPECT_EQ(calendar.peakTurnShare, 0);
    EXPECT_EQ(calendar.peakCostShare, 0);
    for (const HourlyBucket& bucket : calendar.buckets) EXPECT_EQ(bucket.averageTurns, 0);
    // Without a day that has turns the divisor for active days is 0, where the calendar days of
    // the range still number 3.
    EXPECT_EQ(aggregator.hourly(HourlyAveraging::activeDays, std::nullopt, PeakHours()).dayCount, 0);
    const auto grid = aggregator.weekdayHourGrid();
    ASSERT_EQ(grid.size(), 168u);
    EXPECT_TRUE(std::all_of(grid.begin(), grid.end(), [](const auto& c) { return c.usage == UsageMeasure::zero(); }));
    EXPECT_EQ(aggregator.sessionCount(), 0);
    EXPECT_TRUE(aggregator.sessionFacts().empty());
    EXPECT_TRUE(aggregator.agentRunCounts().empty());
    EXPECT_TRUE(aggregator.agentRuns().empty());
}

TEST(CubeAggregator, PricesEachRowByItsModelAndCountsUnpricedTurnsAsUncosted) {
    const int64_t t = utcMillis(2026, 3, 2, 9);
    const FactCube cube = CubeBuilder()
                              .add({.millis = t, .model = "claude-opus-4-5", .turns = 2, .input = 1000000})
                              .add({.millis = t, .session = "s2", .model = "mystery", .turns = 3, .input = 500})
                              .add({.millis = t + kDay, .model = "mystery", .turns = 4, .input = 700})
                              .build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 3, 1), day(2026, 3, 5))), ZoneClock(), book());
    ASSERT_EQ(aggregator.entries().size(), 3u);
    EXPECT_DOUBLE_EQ(aggregator.entries()[0].usage().cost, 5.0);  // 1M input tokens at $5
    EXPECT_EQ(aggregator.entries()[0].usage().uncostedTurns, 0);
    // Both rows of the unpriced model: their cost is 0 and each of their turns counts as uncosted,
    // so a report can tell "free" from "price unknown".
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(aggregator.entries()[i].usage().cost, 0);
        EXPECT_EQ(aggregator.entries()[i].usage().uncostedTurns, aggregator.entries()[i].usage().turns);
    }
    const UsageMeasure total = aggregator.total();
    EXPECT_EQ(total.turns, 9);
    // The uncosted turns are the 3 and 4 of the unknown model; the 2 Opus turns have a price.
    EXPECT_EQ(total.uncostedTurns, 7);
    EXPECT_DOUBLE_EQ(total.cost, 5.0);
    // The first and the third row both use the builder's default session, so three rows make two
    // sessions.
    EXPECT_EQ(aggregator.sessionCount(), 2);

    auto byModel = aggregator.byModel();
    // Sorted here by name so the checks can use fixed positions without relying on the order in
    // which byModel returns its groups.
    std::sort(byModel.begin(), byModel.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(byModel.size(), 2u);
    EXPECT_EQ(byModel[0].name, "claude-opus-4-5");
    EXPECT_EQ(byModel[0].usage.turns, 2);
    EXPECT_EQ(byModel[1].name, "mystery");
    EXPECT_EQ(byModel[1].usage.turns, 7);
    EXPECT_EQ(byModel[1].usage.tokens.input, 1200);
}

TEST(CubeAggregator, GroupedSkipsRowsWithoutAKey) {
    const int64_t t = utcMillis(2026, 3, 2, 9);
    const FactCube cube = CubeBuilder()
                              .add({.millis = t, .effort = "high", .turns = 1})
                              .add({.millis = t, .session = "s2", .effort = "high", .turns = 2})
                              .add({.millis = t, .session = "s3", .turns = 4})
                              .build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 3, 2))), ZoneClock(), book());
    const auto pairs = aggregator.grouped([](const FactCube::Row&, const FactCube::Names& names) -> std::optional<int32_t> {
        // A negative id means the row has no effort. Returning no key drops the row from the
        // groups instead of collecting it under an empty name, so its 4 turns appear nowhere.
        if (names.effort < 0) return std::nullopt;
        return names.effort;
    });
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].name, "high");
    EXPECT_EQ(pairs[0].usage.turns, 3);
}

TEST(CubeAggregator, SubagentTotalAndAgentTypesCountOnlySubagentRows) {
    const int64_t t = utcMillis(2026, 3, 2, 9);
    const FactCube cube = CubeBuilder()
                              .add({.millis = t, .isSubagent = true, .agent = "a1", .turns = 1})
                              .add({.millis = t, .isSubagent = true, .agent = "a2", .turns = 2})  // no metadata
                              .add({.millis = t, .isSubagent = true, .turns = 4})                 // no agent id
                              .add({.millis = t, .agent = "a1", .turns = 8})                      // main thread
                              .agentMeta("a1", {.type = "Explore"})
                              .build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 3, 2))), ZoneClock(), book());
    // The subagent flag decides and not the agent id: 1 + 2 + 4 turns count, while the 8 turns of
    // the main thread are left out although they carry the id a1.
    EXPECT_EQ(aggregator.subagentTotal().turns, 7);
    EXPECT_EQ(aggregator.total().turns, 15);
    auto types = aggregator.byAgentType();
    std::sort(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(types.size(), 2u);
    // Explore has 1 turn and not 9, for the same reason: the row of the main thread with that
    // agent id is not added.
    EXPECT_EQ(types[0].name, "Explore");
    EXPECT_EQ(types[0].usage.turns, 1);
    EXPECT_EQ(types[1].name, "unknown");
    // An agent without metadata and a subagent row without an agent id end up in the same group, 2
    // + 4 turns.
    EXPECT_EQ(types[1].usage.turns, 6);
}

// ---- days, hours and zones ----

TEST(CubeAggregator, DailyHasEveryDayOfTheRange) {
    const FactCube cube = CubeBuilder().add({.millis = utcMillis(2026, 3, 2, 12), .turns = 5}).build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 3, 1), day(2026, 3, 3))), ZoneClock(), book());
    const auto daily = aggregator.daily();
    ASSERT_EQ(daily.size(), 3u);
    EXPECT_EQ(daily[0].usage, UsageMeasure::zero());
    EXPECT_EQ(daily[1].date, day(2026, 3, 2));
    EXPECT_EQ(daily[1].usage.turns, 5);
    EXPECT_EQ(daily[2].usage, UsageMeasure::zero());
    // Days without turns are filled in by the daily report but not listed among the active dates.
    EXPECT_EQ(aggregator.activeDates(), (std::set<LocalDate>{day(2026, 3, 2)}));
}

TEST(CubeAggregator, RowsTakeTheLocalDayAndHourOfTheirQuarterStart) {
    // 20:00 UTC is 01:00 of the next day five hours east.
    const FactCube cube = CubeBuilder().add({.millis = utcMillis(2026, 3, 2, 20, 10)}).build();
    const ZoneClock east(*TimeZone::fixed(5 * 3600));
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 3, 1), day(2026, 3, 5))), east, book());
    ASSERT_EQ(aggregator.entries().size(), 1u);
    // The row lies in the quarter that begins at 20:00 UTC. Adding five hours moves it to the next
    // local day, so its date and its hour must come from the same shifted instant.
    EXPECT_EQ(aggregator.entries()[0].date(), day(2026, 3, 3));
    EXPECT_EQ(aggregator.entries()[0].hour, 1);
}

struct ZoneCase {
    const char* zone;
    // Expected (weekday, hour) of the two rows, and their days.
    int firstWeekday, firstHour, secondWeekday, secondHour;
    LocalDate firstDay, secondDay;
};

TEST(CubeAggregator, DailyHourlyAndGridFollowTheZoneIncludingHalfHourOffsets) {
    // Monday 2026-03-02 18:15 and 18:45 UTC: in Kolkata (+05:30) Monday 23:45 and Tuesday 00:15.
    const FactCube cube = CubeBuilder()
                              .add({.millis = utcMillis(2026, 3, 2, 18, 15), .turns = 1, .output = 10})
                              .add({.millis = utcMillis(2026, 3, 2, 18, 45), .turns = 2, .output = 20})
                              .build();
    const std::vector<ZoneCase> cases = {
        {"UTC", 1, 18, 1, 18, day(2026, 3, 2), day(2026, 3, 2)},
        {"Asia/Kolkata", 1, 23, 2, 0, day(2026, 3, 2), day(2026, 3, 3)},
    };
    const DateRange range(day(2026, 3, 2), day(2026, 3, 3));
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.zone);
        const CubeAggregator aggregator(cube, filterFor(range), zoneClock(c.zone), book());
        ASSERT_EQ(aggregator.entries().size(), 2u);

        const auto daily = aggregator.daily();
        ASSERT_EQ(daily.size(), 2u);
        // Works out how many turns belong to the first day: both rows in UTC, so 3, and only the
        // first row in Kolkata, so 1. The second day gets what is left of the 3.
        const int64_t firstDayTurns = (c.firstDay == range.start() ? 1 : 0) + (c.secondDay == range.start() ? 2 : 0);
        EXPECT_EQ(daily[0].usage.turns, firstDayTurns);
        EXPECT_EQ(daily[1].usage.turns, 3 - firstDayTurns);

        // Calendar days over two days: every average is half the hour's total.
        const HourlyProfile hourly = aggregator.hourly(HourlyAveraging::calendarDays, std::nullopt, PeakHours());
        EXPECT_EQ(hourly.timeZoneIdentifier, c.zone);
        EXPECT_EQ(hourly.dayCount, 2);
        int64_t bucketTurns = 0;
        for (const HourlyBucket& bucket : hourly.buckets) {
            bucketTurns += bucket.total.turns;
            EXPECT_DOUBLE_EQ(bucket.averageTurns, static_cast<double>(bucket.total.turns) / 2.0);
            EXPECT_DOUBLE_EQ(bucket.averageOutputTokens, static_cast<double>(bucket.total.tokens.output) / 2.0);
        }
        EXPECT_EQ(bucketTurns, 3);
        // At least and not exactly, because in UTC both rows fall in hour 18 and its bucket holds
        // 3 turns. The grid below checks the exact numbers.
        EXPECT_GE(hourly.buckets[static_cast<size_t>(c.firstHour)].total.turns, 1);
        EXPECT_GE(hourly.buckets[static_cast<size_t>(c.secondHour)].total.turns, 2);

        const auto grid = aggregator.weekdayHourGrid();
        ASSERT_EQ(grid.size(), 168u);
        // The cells run through the 24 hours of Monday, which is weekday 1, before Tuesday begins,
        // so cell 24 is Tuesday at midnight.
        EXPECT_EQ(grid[24].weekday, 2);
        EXPECT_EQ(grid[24].hour, 0);
        for (const WeekdayHourCell& cell : grid) {
            // Adds up what the case puts in this cell. In UTC the two rows meet in one cell and
            // make 3; in Kolkata they lie in two cells on two weekdays. Any other cell has to be
            // zero.
            int64_t expected = 0;
            if (cell.weekday == c.firstWeekday && cell.hour == c.firstHour) expected += 1;
            if (cell.weekday == c.secondWeekday && cell.hour == c.secondHour) expected += 2;
            EXPECT_EQ(cell.usage.turns, expected) << cell.weekday << " " << cell.hour;
        }
    }
}

TEST(CubeAggregator, DayOfClocksGoingForwardCoversTwentyThreeHours) {
    // New York springs forward on 2026-03-08: local 02:00 does not exist.
    CubeBuilder builder;
    // Forty-eight rows, one an hour, cover more than the local day on both sides. The day in New
    // York runs from 05:00 UTC to 04:00 UTC of the next, so 23 of them are admitted.
    for (int64_t hour = 0; hour < 48; ++hour) builder.add({.millis = utcMillis(2026, 3, 8) + hour * kHour});
    const FactCube cube = builder.build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 3, 8))), zoneClock("America/New_York"), book());
    EXPECT_EQ(aggregator.entries().size(), 23u);
    std::set<int> hours;
    for (const auto& entry : aggregator.entries()) {
        EXPECT_EQ(entry.date(), day(2026, 3, 8));
        hours.insert(entry.hour);
    }
    EXPECT_EQ(hours.size(), 23u);
    EXPECT_FALSE(hours.contains(2));
}

// A date before 1970 has a negative day number, and a plain remainder by seven would then be
// negative too and lead to a cell outside the grid. The Monday row checks that weekdays come out
// right on that side of the epoch.
TEST(CubeAggregator, GridPlacesDaysBeforeAndAfterTheEpochOnTheirWeekdays) {
    const FactCube cube = CubeBuilder()
                              .add({.millis = utcMillis(1970, 1, 1, 5), .turns = 1})
                              .add({.millis = utcMillis(1969, 12, 29, 7), .turns = 2})
                              .build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(1969, 12, 28), day(1970, 1, 2))), ZoneClock(), book());
    const auto grid = aggregator.weekdayHourGrid();
    EXPECT_EQ(grid[3 * 24 + 5].usage.turns, 1);  // Thursday 05:00
    EXPECT_EQ(grid[3 * 24 + 5].weekday, 4);
    EXPECT_EQ(grid[0 * 24 + 7].usage.turns, 2);  // Monday 07:00
    EXPECT_EQ(grid[0 * 24 + 7].weekday, 1);
    // The entries follow the order of the rows and not of time, so the earlier date, added second,
    // stands second.
    EXPECT_EQ(aggregator.entries()[1].date(), day(1969, 12, 29));
}

TEST(CubeAggregator, HourlyDivisorsFollowTheAveragingAndTheElapsedRange) {
    CubeBuilder builder;
    // Three days with the same hour and the same usage, which gives hour 9 a total of 18 turns and
    // 180 output tokens.
    for (int64_t d : {3, 10, 20}) builder.add({.millis = utcMillis(2026, 4, static_cast<int>(d), 9), .turns = 6, .output = 60});
    const FactCube cube = builder.build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 4, 1), day(2026, 4, 30))), ZoneClock(), book());

    const HourlyProfile active = aggregator.hourly(HourlyAveraging::activeDays, std::nullopt, PeakHours());
    // Only days with turns count here, so the divisor is 3 and not the 30 days of April.
    EXPECT_EQ(active.dayCount, 3);
    EXPECT_DOUBLE_EQ(active.buckets[9].averageTurns, 6.0);   // 18 / 3
    EXPECT_DOUBLE_EQ(active.buckets[9].averageOutputTokens, 60.0);
    EXPECT_EQ(active.buckets[9].total.turns, 18);

    // The elapsed range sets the divisor and nothing else: the row of the 20th lies after it and
    // still counts in the total.
    const HourlyProfile elapsed =
        aggregator.hourly(HourlyAveraging::calendarDays, DateRange(day(2026, 4, 1), day(2026, 4, 10)), PeakHours());
    EXPECT_EQ(elapsed.dayCount, 10);
    EXPECT_DOUBLE_EQ(elapsed.buckets[9].averageTurns, 1.8);  // all 18 turns count, over 10 days

    // The shortest range has one day, which leaves the average equal to the total.
    const HourlyProfile oneDay = aggregator.hourly(HourlyAveraging::calendarDays, DateRange(day(2026, 4, 3)), PeakHours());
    EXPECT_EQ(oneDay.dayCount, 1);
    EXPECT_DOUBLE_EQ(oneDay.buckets[9].averageTurns, 18.0);
}

TEST(CubeAggregator, HourlyMarksPeakHoursOfTheElapsedDays) {
    // The cube is empty on purpose: which hours are peak follows from the days and the zone alone,
    // not from any usage.
    const FactCube cube;
    // A Monday-to-Sunday week of January seen from UTC: peak runs 13:00 to 19:00 on five days.
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 1, 5), day(2026, 1, 11))), ZoneClock(), book());
    const HourlyProfile profile = aggregator.hourly(HourlyAveraging::calendarDays, std::nullopt, PeakHours());
    for (const HourlyBucket& bucket : profile.buckets) {
        // The peak ends at 19:00, so the last peak bucket is 18. The weekend has no peak, which
        // makes the share of each peak hour 5 days in 7.
        const bool peak = bucket.hour >= 13 && bucket.hour <= 18;
        EXPECT_EQ(bucket.isPeak, peak) << bucket.hour;
        EXPECT_DOUBLE_EQ(bucket.peakShare, peak ? 5.0 / 7.0 : 0.0) << bucket.hour;
    }
    // Friday and Saturday: peak on one day of two, which still counts as a peak hour.
    const HourlyProfile half =
        aggregator.hourly(HourlyAveraging::calendarDays, DateRange(day(2026, 1, 9), day(2026, 1, 10)), PeakHours());
    EXPECT_DOUBLE_EQ(half.buckets[13].peakShare, 0.5);
    EXPECT_TRUE(half.buckets[13].isPeak);
    EXPECT_FALSE(half.buckets[12].isPeak);
}

TEST(CubeAggregator, PeakSplitSharesTurnsAndCost) {
    // Monday 2026-01-05 14:00 UTC is 06:00 in Los Angeles (peak); 20:00 UTC is noon (not peak).
    const int64_t peak = utcMillis(2026, 1, 5, 14);
    const int64_t offPeak = utcMillis(2026, 1, 5, 20);
    const DateRange range(day(2026, 1, 5));
    {
        const FactCube unpriced = CubeBuilder()
                                      .add({.millis = peak, .model = "mystery", .turns = 1})
                                      .add({.millis = offPeak, .model = "mystery", .turns = 3})
                                      .build();
        const CubeAggregator aggregator(unpriced, filterFor(range), ZoneClock(), book());
        const auto split = aggregator.peakSplit(PeakHours());
        // One of the four turns is in the peak. The cost of all of them is zero, so the cost share
        // has nothing to divide by and must be 0.
        EXPECT_DOUBLE_EQ(split.turnShare, 0.25);
        EXPECT_EQ(split.costShare, 0.0);
    }
    const FactCube priced = CubeBuilder()
                                .add({.millis = peak, .turns = 1, .input = 3000000})
                                .add({.millis = offPeak, .turns = 1, .input = 1000000})
                                .build();
    const CubeAggregator aggregator(priced, filterFor(range), ZoneClock(), book());
    const auto split = aggregator.peakSplit(PeakHours());
    // Turns are even, one against one, but the input is 3 to 1, so the cost share is 0.75 where
    // the turn share is 0.5. The hourly profile has to give the same two numbers.
    EXPECT_DOUBLE_EQ(split.turnShare, 0.5);
    EXPECT_DOUBLE_EQ(split.costShare, 0.75);
    const HourlyProfile profile = aggregator.hourly(HourlyAveraging::calendarDays, std::nullopt, PeakHours());
    EXPECT_DOUBLE_EQ(profile.peakTurnShare, 0.5);
    EXPECT_DOUBLE_EQ(profile.peakCostShare, 0.75);
}

// ---- one session ----

TEST(CubeAggregator, SessionViewIsPlacedInUtcAcrossMidnight) {
    // The local zone of the process is set to Tokyo while the view is made. There both rows would
    // fall on 2 March, at 8 and 9 in the morning, so a view that used the local zone would have
    // the wrong range and hours. The tzset call makes the C library take up the change.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    const FactCube cube = CubeBuilder()
                              .add({.millis = utcMillis(2026, 3, 1, 23, 50), .session = "s1", .turns = 1})
                              .add({.millis = utcMillis(2026, 3, 2, 0, 20), .session = "s1", .isSubagent = true, .turns = 2})
                              .add({.millis = utcMillis(2026, 3, 5), .session = "other", .turns = 4})
                              .build();
    const CubeAggregator aggregator(cube, "s1", book());
    // Set to UTC before the checks, so the view has to keep the zone it was given when it was
    // made.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(aggregator.range(), DateRange(day(2026, 3, 1), day(2026, 3, 2)));
    ASSERT_EQ(aggregator.entries().size(), 2u);
    EXPECT_EQ(aggregator.entries()[0].hour, 23);
    EXPECT_EQ(aggregator.entries()[1].hour, 0);
    // The subagent row belongs to the session and is counted, 1 + 2; the 4 turns of the other
    // session are not.
    EXPECT_EQ(aggregator.total().turns, 3);
    EXPECT_EQ(aggregator.clock().timeZone().secondsFromGmt(0), 0);
}

TEST(CubeAggregator, SessionViewOfAnUnknownSessionIsEmpty) {
    const FactCube cube = CubeBuilder().add({.millis = utcMillis(2026, 3, 1), .session = "s1"}).build();
    const CubeAggregator aggregator(cube, "nope", book());
    EXPECT_TRUE(aggregator.entries().empty());
    // With no rows to span, the range falls back to the single day of the epoch, so the daily
    // report still has one day, of zero.
    EXPECT_EQ(aggregator.range(), DateRange(day(1970, 1, 1)));
    ASSERT_EQ(aggregator.daily().size(), 1u);
    EXPECT_EQ(aggregator.daily()[0].usage, UsageMeasure::zero());
}

TEST(CubeAggregator, KeepsItsCubeWhenTheCallerDropsIt) {
    auto cube = std::make_unique<FactCube>(CubeBuilder().add({.millis = utcMillis(2026, 3, 2), .turns = 7}).build());
    const CubeAggregator aggregator(*cube, filterFor(DateRange(day(2026, 3, 2))), ZoneClock(), book());
    // The entries lead back to rows of the cube. Once the caller's cube is gone, the view itself
    // has to keep those rows alive, or the reads below would go to freed memory.
    cube.reset();
    EXPECT_EQ(aggregator.entries()[0].row().measure.turns(), 7);
    EXPECT_EQ(aggregator.sessionFacts().size(), 1u);
}

TEST(CubeAggregator, LargeCubesArePricedAndPlacedInRowOrder) {
    // Enough rows to be taken in several parts; the filter leaves out whole stretches, so some
    // parts admit nothing, and the zone changes its offset inside the range.
    const ZoneClock clock = zoneClock("Europe/Berlin");
    CubeBuilder builder;
    const int32_t mine = builder.interner.intern("mine");
    const int32_t other = builder.interner.intern("other");
    const char* models[] = {"claude-opus-4", "claude-sonnet-4", "unpriced-model"};
    std::vector<FactCube::Names> sets;
    for (const char* model : models) {
        FactCube::Names names;
        names.model = builder.interner.intern(model);
        names.project = builder.interner.intern("alpha");
        names.branch = builder.interner.intern("main");
        sets.push_back(names);
    }
    const int64_t start = utcMillis(2026, 3, 20);
    constexpr int rowCount = 300000;
    for (int i = 0; i < rowCount; ++i) {
        RawMeasure measure;
        measure.turns = 1;
        // The token counts change from row to row, so an entry priced from a neighbouring row
        // would show up as a wrong cost.
        measure.tokens.input = 1000 + i % 977;
        measure.tokens.output = i % 313;
        // Rows 100000 to 199999 fall in May, outside the filter's range.
        const int64_t millis = i >= 100000 && i < 200000 ? utcMillis(2026, 5, 1) + (i % 96) * kQuarter
                                                         : start + (i % 1500) * kQuarter;
        // Only the first and the last row belong to the session "mine", which is what the session
        // view at the end needs.
        const bool ends = i == 0 || i == rowCount - 1;
        builder.addRow(millis, ends ? mine : other, -1, sets[static_cast<size_t>(i % 3)], measure);
    }
    const FactCube cube = builder.build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 3, 20), day(2026, 4, 30))), clock, book());

    Pricer pricer(book());
    // Counts the entries seen so far. The rows are walked in order and the stretch in May is
    // skipped, so each admitted row must be the next entry: a gap, a repeat or two parts put
    // together in the wrong order fails at once.
    size_t next = 0;
    for (size_t index = 0; index < cube.rows().size(); ++index) {
        if (index >= 100000 && index < 200000) continue;
        const FactCube::Row& row = cube.rows()[index];
        ASSERT_LT(next, aggregator.entries().size());
        const CubeAggregator::Entry& entry = aggregator.entries()[next++];
        ASSERT_EQ(&entry.row(), &row) << index;
        const int64_t instant = QuarterHours::start(row.quarterHour);
        // The expected values are computed here with a Pricer and the clock, apart from the view.
        // Equality is exact even for the cost, as both sides should do the same calculation on the
        // same numbers.
        const std::optional<PriceRates>& rates = pricer.rates(cube.interner().name(cube.names(row).model));
        EXPECT_EQ(entry.isCosted, rates.has_value());
        EXPECT_EQ(entry.cost, rates ? PriceBook::cost(row.measure.tokens(), *rates) : 0.0);
        EXPECT_EQ(entry.day, clock.localDate(instant).daysSinceEpoch());
        EXPECT_EQ(entry.hour, clock.localHour(instant));
    }
    // There are no entries beyond the rows that were expected.
    EXPECT_EQ(next, aggregator.entries().size());

    // A session's view spans the days of its first and its last row, which lie in the first
    // and the last part.
    const CubeAggregator session(cube, "mine", book());
    ASSERT_EQ(session.entries().size(), 2u);
    // The last row has index 299999, whose remainder by 1500 is 1499. That many quarters after 20
    // March end on 4 April. The day is worked out in UTC and not in Berlin time, since a session's
    // view is placed in UTC.
    const LocalDate lastDay = ZoneClock(TimeZone::utc()).localDate(start + (rowCount - 1) % 1500 * kQuarter);
    EXPECT_EQ(session.range(), DateRange(day(2026, 3, 20), lastDay));
}

// ---- session facts and counts ----

TEST(CubeAggregator, SessionFactsGroupBySessionModelProjectBranchAndSubagentFlag) {
    const int64_t t = utcMillis(2026, 3, 2, 9);
    const FactCube cube = CubeBuilder()
                              .add({.millis = t, .turns = 1, .firstMillis = t + 5, .lastMillis = t + 9})
                              .add({.millis = t + kQuarter, .turns = 2, .firstMillis = t + kQuarter, .lastMillis = t + kQuarter + 7})
                              .add({.millis = t, .isSubagent = true, .agent = "a", .turns = 4})
                              .add({.millis = t, .branch = "dev", .turns = 8})
                              .add({.millis = t, .model = "claude-haiku-4", .turns = 16})
                              .build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 3, 2))), ZoneClock(), book());
    auto facts = aggregator.sessionFacts();
    ASSERT_EQ(facts.size(), 4u);
    // The turns are chosen so that each possible sum is different: the facts have 3, 4, 8 and 16
    // turns, and sorting by them gives fixed positions whatever the order of the facts.
    std::sort(facts.begin(), facts.end(), [](const auto& a, const auto& b) { return a.usage.turns < b.usage.turns; });
    // The first two rows agree in all five keys and merge: 1 + 2 turns, the earliest first instant
    // and the latest last one. The other rows differ from them in one key each, the subagent flag,
    // the branch or the model, and stay apart.
    EXPECT_EQ(facts[0].fact, (SessionFact{"s1", "claude-opus-4", "alpha", "main", false, t + 5, t + kQuarter + 7}));
    EXPECT_EQ(facts[0].usage.turns, 3);
    EXPECT_TRUE(facts[1].fact.isSubagent);
    EXPECT_EQ(facts[2].fact.branch, "dev");
    EXPECT_EQ(facts[3].fact.model, "claude-haiku-4");
    EXPECT_EQ(aggregator.sessionCount(), 1);
}

TEST(CubeAggregator, LargeSessionFoldsSumEachFactInEntryOrder) {
    // Enough entries for the sums to be shared out among threads on both sides of the refresh
    // quarter; costs of many sizes, so any other order of adding shows in the last bits.
    CubeBuilder builder;
    std::vector<FactCube::Names> sets;
    for (const char* model : {"claude-opus-4", "claude-sonnet-4", "claude-haiku-4"})
        for (const char* branch : {"main", "dev"})
            for (const bool isSubagent : {false, true}) {
                // Three models, two branches and both values of the flag make 12 sets of names.
                // The project follows the flag, so it adds no further combinations.
                FactCube::Names names;
                names.model = builder.interner.intern(model);
                names.project = builder.interner.intern(isSubagent ? "alpha" : "beta");
                names.branch = builder.interner.intern(branch);
                names.isSubagent = isSubagent;
                sets.push_back(names);
            }
    std::vector<int32_t> sessions;
    for (int i = 0; i < 700; ++i) sessions.push_back(builder.interner.intern(std::to_string(i)));
    const int64_t start = utcMillis(2026, 1, 1);
    constexpr int rowCount = 300000;
    constexpr int rowsPerQuarter = 40;
    for (int i = 0; i < rowCount; ++i) {
        RawMeasure measure;
        measure.turns = 1 + i % 3;
        // Multiplied in 64 bits, because the largest index times 7919 no longer fits in 32. The
        // remainders spread the token counts, and so the costs, over many sizes.
        measure.tokens.input = 1 + int64_t{i} * 7919 % 100003;
        measure.tokens.output = int64_t{i} * 104729 % 7001;
        measure.tokens.cacheRead = i % 11 * 123457;
        // Forty rows go into each quarter hour, a millisecond apart. The 300000 rows fill 7500
        // quarters, about 78 days from 1 January, which the filter's year covers.
        const int64_t millis = start + i / rowsPerQuarter * kQuarter + i % rowsPerQuarter;
        // The later half, after the refresh quarter, brings sessions of its own.
        const size_t sessionCount = i < rowCount / 2 ? sessions.size() / 2 : sessions.size();
        builder.addRow(millis, sessions[static_cast<size_t>(i / 3 + i % 7) % sessionCount], -1,
                       sets[static_cast<size_t>(i * 5 + i / 1000) % sets.size()], measure);
    }
    // Half of the 7500 quarters, so the refresh quarter begins exactly at row 150000. The number
    // of rows kept further down relies on this.
    const int64_t refreshFrom = quarterOf(start) + rowCount / rowsPerQuarter / 2;
    const FactCube cube(builder.rows, builder.toolRows, builder.interner, builder.keys, builder.agents, {}, refreshFrom, 0);
    const UsageFilter filter = filterFor(DateRange(day(2026, 1, 1), day(2026, 12, 31)));
    const CubeAggregator aggregator(cube, filter, ZoneClock(), book());
    ASSERT_EQ(aggregator.entries().size(), static_cast<size_t>(rowCount));

    // What one pass over the entries makes, facts in order of first appearance.
    std::vector<PricedSessionFact> expected;
    // Maps the five keys of a fact to its position in the expected list, so the list itself can
    // stay in order of first appearance.
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t, bool>, size_t> indexOf;
    for (const CubeAggregator::Entry& entry : aggregator.entries()) {
        const FactCube::Row& row = entry.row();
        const FactCube::Names& names = cube.names(row);
        // The position offered is the present size of the list, which is where the push below puts
        // the new fact. With a known key nothing is inserted and the old position comes back.
        const auto [found, isNew] =
            indexOf.try_emplace({row.session, names.model, names.project, names.branch, names.isSubagent}, expected.size());
        if (isNew) {
            const NameInterner& text = cube.interner();
            expected.push_back({SessionFact{std::string(text.name(row.session)), std::string(text.name(names.model)), std::string(text.name(names.project)),
                                            std::string(text.name(names.branch)), names.isSubagent, INT64_MAX, INT64_MIN},
                                UsageMeasure::zero()});
        }
        PricedSessionFact& fact = expected[found->second];
        // New facts start with the largest first instant and the smallest last one, so the first
        // row replaces both and no special case is needed.
        fact.fact.firstMillis = std::min(fact.fact.firstMillis, row.firstMillis());
        fact.fact.lastMillis = std::max(fact.fact.lastMillis, row.lastMillis());
        // Added strictly in entry order. Sums of floating-point costs depend on the order, and the
        // comparison below allows no tolerance, so a fold shared out among threads must still give
        // the sum of this loop.
        fact.usage.addPriced(row.measure.raw(), entry.isCosted, entry.cost);
    }
    // Makes sure the data really spread over many facts; with a handful of them the comparison
    // would say little about large folds.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(aggregator.sessionFacts(), expected);

    // A view carried over a refresh goes on from the state this fold had at the refresh quarter:
    // a kept fact changes after it, and a new one comes.
    CubeBuilder after = builder;
    const size_t kept = rowCount / 2;
    // Drops the rows from the refresh quarter on, as a refresh reads those again, and puts two
    // others in their place.
    after.rows.resize(kept);
    RawMeasure measure;
    measure.turns = 1;
    measure.tokens.input = 12345;
    const int64_t refreshMillis = refreshFrom * kQuarter;
    // The first new row uses the session and the names of row 0, so it adds to a fact that already
    // exists. The second brings a session name that the interner has not seen before.
    after.addRow(refreshMillis, sessions[0], -1, sets[0], measure)
        .addRow(refreshMillis + kQuarter, after.interner.intern("fresh"), -1, sets[1], measure);
    // The cube is tied to the earlier one with the number of leading rows the two have in common.
    // That number has to match the resize above, since the carried view builds on it.
    const FactCube refreshed =
        FactCube(after.rows, after.toolRows, after.interner, after.keys, after.agents, {}, refreshFrom, 0).extending(cube, kept);
    // The carried view is given no clock, just the earlier view, the new cube, the filter and the
    // prices. The fresh view next to it is the measure for its facts.
    const CubeAggregator carried(aggregator, refreshed, filter, book());
    const CubeAggregator fresh(refreshed, filter, ZoneClock(), book());
    EXPECT_EQ(carried.sessionFacts(), fresh.sessionFacts());
}

TEST(CubeAggregator, AFoldAskedOnSeveralThreadsAtOnceIsMadeOnce) {
    const CubeAggregator aggregator(CubeBuilder().add({.millis = utcMillis(2026, 3, 2)}).build(),
                                    filterFor(DateRange(day(2026, 3, 2))), ZoneClock(), book());
    // A type of its own, declared inside the test: what a view remembers is found by its type, so
    // this fold cannot meet another one.
    struct Fold {
        int value = 0;
    };
    // Tells whether a remembered value still holds. It accepts any value here, so a second make
    // could not be blamed on a refusal.
    const auto always = [](const Fold&) { return true; };
    std::atomic<int> made = 0;
    std::vector<std::shared_ptr<const Fold>> folds(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < folds.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread writes its own element of the vector, so the results need no lock; the
            // counter is shared and therefore atomic.
            folds[i] = aggregator.remembered<Fold>(always, [&] {
                ++made;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the others ask meanwhile
                return Fold{7};
            });
        });
    // The joins come before the counter and the results are read, so the threads are done with
    // both.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(made, 1);
    // Shared pointers are compared, so the four threads must have been given one and the same
    // object and not four equal ones.
    for (const auto& fold : folds) EXPECT_EQ(fold, folds.front());

    // A make that fails leaves the fold to the next asker, who makes it.
    struct Other {
        int value = 0;
    };
    const auto current = [](const Other&) { return true; };
    // The exception reaches the caller, and nothing is remembered from the failed attempt: the
    // next call runs its own make and gets 3.
    EXPECT_THROW(aggregator.remembered<Other>(current, []() -> Other { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(aggregator.remembered<Other>(current, [] { return Other{3}; })->value, 3);
}

TEST(CubeAggregator, SessionFactOfAnIdOutsideTheInternerHasTheEmptyName) {
    CubeBuilder builder;
    builder.add({.millis = utcMillis(2026, 3, 2)});
    // Overwrites the branch id of the first set of names with one that this small interner has not
    // given out. Looking up its name must give an empty text and not read past the table.
    builder.setName(0, &FactCube::Names::branch, 999);
    const FactCube cube = builder.build();
    const CubeAggregator aggregator(cube, filterFor(DateRange(day(2026, 3, 2))), ZoneClock(), book());
    ASSERT_EQ(aggregator.sessionFacts().size(), 1u);
    EXPECT_EQ(aggregator.sessionFacts()[0].fact.branch, "");
}

TEST(CubeAggregator, AgentRunCountsCountDistinctSubagentsPerSession) {
    const int64_t t = utcMillis(2026, 3, 2, 9);
    CubeBuilder builder;
    for (const char* agent : {"a", "b", "c", "a", "b"})
        builder.add({.millis = t, .session = "s1", .isSubagent = true, .agent = std::string(agent)});
    // The same agent in another quarter hour is another row but not another run.
    builder.add({.millis = t + kQuarter, .session = "s1", .isSubagent = true, .agent = "a"});
    builder.add({.millis = t, .session = "s2"});
    const CubeAggregator aggregator(builder.build(), filterFor(DateRange(day(2026, 3, 2))), ZoneClock(), book());
    const auto counts = aggregator.agentRunCounts();
    // Session s2 has no subagents and is missing from the result, not listed with 0, although it
    // counts as a session below.
    EXPECT_EQ(counts.size(), 1u);
    // Six subagent rows name the three agents a, b and c.
    EXPECT_EQ(counts.at("s1"), 3);
    EXPECT_EQ(aggregator.sessionCount(), 2);
}

TEST(SessionFacts, UniqueInOrderKeepsFirstOccurrences) {
    EXPECT_EQ(uniqueInOrder({"b", "a", "b", "c", "a"}), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(uniqueInOrder({}).empty());
}

// ---- placing quarters ----

TEST(QuarterPlacer, AgreesWithTheZoneClockAcrossOffsetChanges) {
    // The zones differ in kind: New York and London move by an hour, Lord Howe by half an hour,
    // and Kolkata keeps an offset that is not a whole number of hours.
    for (const char* zone : {"America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "Europe/London", "UTC"}) {
        SCOPED_TRACE(zone);
        const ZoneClock clock = zoneClock(zone);
        QuarterPlacer placer(clock);
        const int64_t first = QuarterHours::of(utcMillis(2025, 12, 25));
        // A year of quarters, visited out of order so the per-day memo is exercised both ways.
        for (int64_t step = 0; step < 366 * 96; step += 7) {
            // Each step moves 7 * 37 = 259 quarters on, more than two days, and wraps at the end
            // of the 366 days. So the day changes from one visit to the next, mostly forwards and
            // now and then far back. As 37 shares no factor with 366 * 96, no quarter comes up
            // twice by stepping.
            const int64_t quarter = first + (step * 37) % (366 * 96);
            const int64_t instant = quarter * kQuarter;
            const QuarterPlacer::Place place = placer.place(quarter);
            // The clock is the slow and plain way to the same answer. ASSERT ends the test at the
            // first difference instead of reporting thousands.
            ASSERT_EQ(place.day, clock.localDate(instant).daysSinceEpoch()) << instant;
            ASSERT_EQ(place.hour, clock.localHour(instant)) << instant;
            // Rows of one quarter follow one another: the repeat is answered from memory.
            const QuarterPlacer::Place again = placer.place(quarter);
            ASSERT_EQ(again.day, place.day);
            ASSERT_EQ(again.hour, place.hour);
        }
    }
}

// ---- the aggregator cache ----

struct CachedQuery {
    // The three things that may differ between queries of one cube, each of which has to keep
    // cached views apart.
    UsageFilter filter;
    ZoneClock clock;
    PriceBook book;
};

// What every report folds from an aggregator, to compare a cached one with a fresh build.
void expectSameFolds(const CubeAggregator& cached, const CubeAggregator& fresh) {
    EXPECT_EQ(cached.totals(), fresh.totals());
    EXPECT_EQ(cached.daily(), fresh.daily());
    // Models and agent types are compared without regard to order, unlike the other folds, which
    // must agree element by element.
    EXPECT_THAT(cached.byModel(), UnorderedElementsAreArray(fresh.byModel()));
    EXPECT_THAT(cached.byAgentType(), UnorderedElementsAreArray(fresh.byAgentType()));
    EXPECT_EQ(cached.agentRuns(), fresh.agentRuns());
    EXPECT_EQ(cached.sessionFacts(), fresh.sessionFacts());
    EXPECT_EQ(cached.weekdayHourGrid(), fresh.weekdayHourGrid());
    EXPECT_EQ(cached.cube().titles(), fresh.cube().titles());
    EXPECT_EQ(cached.cube().agents(), fresh.cube().agents());
}

TEST(AggregatorCache, ReusesAnAggregatorOnlyForTheSameRowsFilterZoneAndBook) {
    // At 20:40 UTC it is already 02:10 on 2 March in Kolkata but still the afternoon of 1 March in
    // New York, so the zone of a query changes the days its report shows.
    const int64_t t = utcMillis(2026, 3, 1, 20, 40);
    CubeBuilder builder;
    builder.add({.millis = t, .session = "s1", .model = "claude-opus-4", .output = 1000000});
    builder.add({.millis = t + 3 * kHour, .session = "s2", .model = "claude-haiku-4", .isSubagent = true, .agent = "a",
                 .output = 500000});
    builder.agentMeta("a", FactCube::AgentMeta{"explore"});
    const FactCube cube = builder.build();

    PriceBook dearer = PriceBook::defaults();
    // Doubles the output rates. The rows and the filter stay the same, so only the costs tell this
    // query from the first one, and a cache that ignored the price book would be caught by the
    // totals.
    for (PriceEntry& entry : dearer.entries) entry.rates.output *= 2;
    const UsageFilter march(DateRange(day(2026, 3, 1), day(2026, 3, 31)));
    UsageFilter opusOnly = march;
    opusOnly.models = NameSet{"claude-opus-4"};
    const std::vector<CachedQuery> queries = {
        {march, ZoneClock(), book()},
        {march, zoneClock("Asia/Kolkata"), book()},     // half-hour offset: the evening turn is a day later
        {march, zoneClock("America/New_York"), book()},
        {march, ZoneClock(), dearer},
        {opusOnly, ZoneClock(), book()},
        {UsageFilter(DateRange(day(2026, 3, 2))), ZoneClock(), book()},
    };

    // Room for as many views as there are queries, so none is dropped between the first round and
    // the second.
    AggregatorCache cache(static_cast<size_t>(queries.size()));
    // Only addresses are kept from the first round, not the views. They stay meaningful because
    // the cache holds on to the entries behind them.
    std::vector<const CubeAggregator::Entry*> firstEntries;
    for (const CachedQuery& query : queries)
        firstEntries.push_back(firstEntryOf(cache.aggregator(cube, query.filter, query.clock, query.book)));
    // Asked again in another order: each query gets its own aggregator back, equal to a fresh one.
    for (size_t index = queries.size(); index-- > 0;) {
        SCOPED_TRACE(index);
        const CachedQuery& query = queries[index];
        const CubeAggregator cached = cache.aggregator(cube, query.filter, query.clock, query.book);
        const CubeAggregator fresh(cube, query.filter, query.clock, query.book);
        // The query for 2 March admits no row, as both turns fall on 1 March in UTC. It has no
        // first entry whose address could be compared, but its folds are compared all the same.
        if (!fresh.entries().empty()) {
            // The same address shows that the view came from the cache; equal folds alone could
            // also come from making it again.
            EXPECT_EQ(firstEntryOf(cached), firstEntries[index]);
        }
        expectSameFolds(cached, fresh);
        EXPECT_EQ(cached.clock(), query.clock);
        EXPECT_EQ(cached.range(), query.filter.range);
    }
}

TEST(AggregatorCache, NeverServesAnAggregatorOfOlderRowsOrTitles) {
    const UsageFilter march(DateRange(day(2026, 3, 1), day(2026, 3, 31)));
    CubeBuilder builder;
    builder.add({.millis = utcMillis(2026, 3, 2), .session = "s1", .output = 1000});
    const FactCube before = builder.build();
    AggregatorCache cache;
    // Held to the end of the test, so the last check can show that a view handed out earlier still
    // answers from its own rows.
    const CubeAggregator old = cache.aggregator(before, march, ZoneClock(), book());
    EXPECT_EQ(old.totals().usage.turns, 1);

    // A reload: new rows, even where the old ones may have been.
    builder.add({.millis = utcMillis(2026, 3, 3), .session = "s2", .output = 2000});
    const FactCube after = builder.build();
    const CubeAggregator reloaded = cache.aggregator(after, march, ZoneClock(), book());
    expectSameFolds(reloaded, CubeAggregator(after, march, ZoneClock(), book()));
    EXPECT_EQ(reloaded.totals().usage.turns, 2);

    // A refresh that keeps the rows and names but brings new titles and agent metadata: the
    // entries are reused over the new cube, and what was looked up in the old titles is not.
    const auto oldTitles = reloaded.titlesById();
    FactCube::Titles titles{{"s1", SessionTitles{"Renamed", std::nullopt}}};
    FactCube::Agents agents{{"a", FactCube::AgentMeta{"plan"}}};
    // Shares the rows, tool rows, names and keys of the cube before and brings just new agents and
    // titles. Because the row table is the same object, the cached entries still fit; with copied
    // rows they would not.
    const FactCube retitled(after.sharedRows(), after.sharedToolRows(), after.sharedInterner(), after.sharedKeys(),
                            std::make_shared<const FactCube::Agents>(agents), std::make_shared<const FactCube::Titles>(titles),
                            0, 1);
    const CubeAggregator refreshed = cache.aggregator(retitled, march, ZoneClock(), book());
    // The entries were taken over and not made again, so they lie at the same address as before.
    EXPECT_EQ(firstEntryOf(refreshed), firstEntryOf(reloaded));
    expectSameFolds(refreshed, CubeAggregator(retitled, march, ZoneClock(), book()));
    // The titles by session must be looked up in the new cube. Had they been carried along with
    // the entries, the name "Renamed" would be missing here.
    EXPECT_EQ(refreshed.titlesById()->byId, CubeAggregator(retitled, march, ZoneClock(), book()).titlesById()->byId);
    // The aggregator handed out before keeps its own cube.
    EXPECT_TRUE(reloaded.cube().titles().empty());
    EXPECT_EQ(reloaded.titlesById()->byId, oldTitles->byId);
    EXPECT_EQ(old.totals().usage.turns, 1);
}

TEST(AggregatorCache, KeepsOnlyItsCapacity) {
    const FactCube cube = CubeBuilder().add({.millis = utcMillis(2026, 3, 2)}).build();
    AggregatorCache cache(2);
    // The queries differ only in the last day of their range. The one row is on 2 March, so it
    // lies in each of them and each view has a first entry to compare.
    const auto upTo = [&](int64_t dayOfMonth) {
        return cache.aggregator(cube, UsageFilter(DateRange(day(2026, 3, 1), day(2026, 3, dayOfMonth))), ZoneClock(), book());
    };
    // Held here, so a new aggregator's entries can never take their place in memory.
    const CubeAggregator second = upTo(2);
    const CubeAggregator third = upTo(3);
    // Found in the cache, and asking for it also makes it the one used last. That leaves the view
    // to the 3rd as the oldest for the next step.
    EXPECT_EQ(firstEntryOf(upTo(2)), firstEntryOf(second));
    upTo(4);  // drops the least recently used: the one to the 3rd
    EXPECT_EQ(firstEntryOf(upTo(2)), firstEntryOf(second));
    // This view had been dropped and is made again. The old one is still held above, so the new
    // entries must lie at another address.
    EXPECT_NE(firstEntryOf(upTo(3)), firstEntryOf(third));
}

}  // namespace
}  // namespace quendar::core

namespace quendar::core {
namespace {

// A view carried over a refresh folds its session facts on from the earlier view's fold; what it
// gives is what a view made anew gives, fact for fact, also where ids read as the same text.
TEST(CubeAggregator, SessionFactsCarriedOverARefreshEqualNewOnes) {
    const int64_t t = utcMillis(2026, 3, 2, 9);
    // Three hours after the first row: the first four rows lie before this quarter and are kept,
    // the rest lie in it or after it and are read again.
    const int64_t refreshFrom = quarterOf(t + 3 * kHour);
    // The session table's projects, sessions per model and costliest session, taken over from
    // the earlier view's table where no fact changed, are a fresh table's too: with the new
    // session small and costliest, the costliest session's fact grown or not.
    const auto expectSameTables = [](const CubeAggregator& carried, const CubeAggregator& fresh) {
        const std::shared_ptr<const SessionTable> kept = carried.sessionTable();
        const std::shared_ptr<const SessionTable> made = fresh.sessionTable();
        EXPECT_EQ(kept->projects(), made->projects());
        EXPECT_EQ(kept->sessionsByModel(), made->sessionsByModel());
        // The costliest session is asked for without titles and without any further choice, so
        // both tables answer the same plain question.
        EXPECT_EQ(kept->costliest(SessionTitleMap(), {}, {}), made->costliest(SessionTitleMap(), {}, {}));
    };
    // The first value decides whether the first row's model is the empty text, which is also how
    // an id outside the interner reads. The other two set the input of the new session and of the
    // row that makes s1 grow, and with them which session costs the most.
    for (const auto& [emptyInterned, newInput, grownInput] :
         {std::tuple{true, 9, 2}, std::tuple{false, 9, 2}, std::tuple{false, 900, 2}, std::tuple{false, 9, 50},
          std::tuple{false, 900, 50}}) {
        SCOPED_TRACE(std::to_string(emptyInterned) + " " + std::to_string(newInput) + " " + std::to_string(grownInput));
        CubeBuilder builder;
        builder.add({.millis = t, .session = "s1", .model = emptyInterned ? "" : "opus", .input = 10})
            .add({.millis = t + kQuarter, .session = "s2", .isSubagent = true, .agent = "a1", .input = 5})
            .add({.millis = t + kHour, .session = "s3", .input = 7})
            .add({.millis = t + 2 * kHour, .session = "s1", .model = "opus", .input = 20})
            // From here on the rows a refresh reads again.
            .add({.millis = t + 3 * kHour, .session = "s2", .input = 3})
            .add({.millis = t + 4 * kHour, .session = "s1", .model = "opus", .input = 2});
        // The third row loses its session id. Such rows still make facts, and their id must not be
        // confused with that of a name that reads as empty.
        builder.rows[2].session = NameInterner::none;  // a session without an id, kept
        const size_t kept = 4;
        // The cubes in this test are made with the same refresh quarter, so views of one can go on
        // from views of the other.
        const auto cubeOf = [&](const CubeBuilder& rows) {
            return FactCube(rows.rows, rows.toolRows, rows.interner, rows.keys, rows.agents, {}, refreshFrom, 0);
        };
        const FactCube before = cubeOf(builder);
        // The refresh's rows: one changed, the kept sessions and new ones go on, a new name.
        CubeBuilder after = builder;
        // Cuts the rows back to the four kept ones; what follows stands for the same stretch of
        // time read a second time.
        after.rows.resize(kept);
        after.add({.millis = t + 3 * kHour, .session = "s2", .input = 4})
            .add({.millis = t + 4 * kHour, .session = "s1", .model = "opus", .input = grownInput})
            .add({.millis = t + 4 * kHour, .session = "s4", .model = "sonnet", .project = "new", .input = newInput})
            .add({.millis = t + 5 * kHour, .session = "s3", .input = 1})
            .add({.millis = t + 5 * kHour, .session = "s2", .isSubagent = true, .agent = "a1", .input = 1});
        // The second row from the end is the later one of s3. It loses its id too, so the fact
        // without a session, which began among the kept rows, goes on after the refresh.
        after.rows[after.rows.size() - 2].session = NameInterner::none;
        const FactCube refreshed = cubeOf(after).extending(before, kept);

        const UsageFilter filter(DateRange(day(2026, 3, 2)));
        const CubeAggregator earlier(before, filter, ZoneClock(), book());
        ASSERT_FALSE(earlier.sessionFacts().empty());  // folded, so the later view goes on from it
        // The table and the three answers below are asked for now, so the earlier view holds them
        // when the next view is made from it. Otherwise the carried table would have nothing to
        // take over and the comparison would test less.
        const std::shared_ptr<const SessionTable> earlierTable = earlier.sessionTable();
        earlierTable->projects();
        earlierTable->sessionsByModel();
        ASSERT_TRUE(earlierTable->costliest(SessionTitleMap(), {}, {}));
        const CubeAggregator carried(earlier, refreshed, filter, book());
        const CubeAggregator fresh(refreshed, filter, ZoneClock(), book());
        EXPECT_EQ(carried.sessionFacts(), fresh.sessionFacts());
        EXPECT_EQ(carried.sessionFactTable()->facts.size(), fresh.sessionFactTable()->facts.size());
        expectSameTables(carried, fresh);
        // Another view carried from the same one, whose index of keys the first took over.
        const CubeAggregator carriedTwice(earlier, refreshed, filter, book());
        EXPECT_EQ(carriedTwice.sessionFacts(), fresh.sessionFacts());

        // And on again from the carried view's own fold.
        CubeAggregator again(carried, cubeOf(after).extending(refreshed, kept), filter, book());
        EXPECT_EQ(again.sessionFacts(), fresh.sessionFacts());
        expectSameTables(again, fresh);
    }
}

// Facts no later row touched stay where the earlier view's table holds them, in its chunks; the
// carried table is still fact for fact a fresh one, over two refreshes.
TEST(CubeAggregator, CarriedSessionFactsShareTheChunksNoLineChanged) {
    const int64_t t = utcMillis(2026, 3, 2, 9);
    const int64_t refreshFrom = quarterOf(t + 3 * kHour);
    // Three full chunks and a part of a fourth, so there are chunks that the later rows touch and
    // others that they do not.
    constexpr int keptSessions = 3 * static_cast<int>(SessionFactTable::Facts::chunkFacts) + 40;
    CubeBuilder builder;
    // Each row opens a session of its own, one second after the last. Facts stand in order of
    // first appearance, so session "k300" is the fact at position 300, which the checks at the end
    // rely on.
    for (int index = 0; index < keptSessions; ++index)
        builder.add({.millis = t + index * 1000, .session = "k" + std::to_string(index), .input = index + 1});
    const size_t kept = builder.rows.size();
    // This row lies after the refresh quarter and is not among the kept ones, so the fact of k3 is
    // folded on again at each refresh.
    builder.add({.millis = t + 4 * kHour, .session = "k3", .input = 5});
    const auto cubeOf = [&](const CubeBuilder& rows) {
        return FactCube(rows.rows, rows.toolRows, rows.interner, rows.keys, rows.agents, {}, refreshFrom, 0);
    };
    const FactCube before = cubeOf(builder);
    // A line for a kept session of the third chunk, and a new session.
    CubeBuilder after = builder;
    after.add({.millis = t + 5 * kHour, .session = "k600", .input = 7})
        .add({.millis = t + 5 * kHour, .session = "new", .input = 3});
    const FactCube refreshed = cubeOf(after).extending(before, kept);
    CubeBuilder later = after;
    // Raises the cost of k3 far above the rest, so the costliest session is another one after the
    // second refresh and cannot simply be taken over.
    later.add({.millis = t + 6 * kHour, .session = "k3", .input = 100000});
    const FactCube refreshedAgain = cubeOf(later).extending(refreshed, kept);

    const UsageFilter filter(DateRange(day(2026, 3, 2)));
    const CubeAggregator earlier(before, filter, ZoneClock(), book());
    // Held as a shared pointer, so the earlier chunks stay alive for the comparison of places
    // below. Asking for it also makes the fold that the carried view goes on from.
    const std::shared_ptr<const SessionFactTable> earlierFacts = earlier.sessionFactTable();
    earlier.sessionTable()->projects();
    ASSERT_TRUE(earlier.sessionTable()->costliest(SessionTitleMap(), {}, {}));
    // Compares a view with a new one over the same cube, in its facts as well as in the three
    // answers of the session table.
    const auto expectFresh = [&](const CubeAggregator& view, const FactCube& cube) {
        const CubeAggregator fresh(cube, filter, ZoneClock(), book());
        EXPECT_EQ(view.sessionFacts(), fresh.sessionFacts());
        EXPECT_EQ(view.sessionTable()->projects(), fresh.sessionTable()->projects());
        EXPECT_EQ(view.sessionTable()->sessionsByModel(), fresh.sessionTable()->sessionsByModel());
        EXPECT_EQ(view.sessionTable()->costliest(SessionTitleMap(), {}, {}),
                  fresh.sessionTable()->costliest(SessionTitleMap(), {}, {}));
    };
    const CubeAggregator carried(earlier, refreshed, filter, book());
    expectFresh(carried, refreshed);
    const CubeAggregator carriedAgain(carried, refreshedAgain, filter, book());
    expectFresh(carriedAgain, refreshedAgain);
    const SessionFactTable::Facts& facts = carried.sessionFactTable()->facts;
    // Facts 3 and 600 got rows after the refresh quarter, so they must lie in new chunks: changing
    // them in place would alter the table that the earlier view still uses. Fact 300 had none and
    // is shared.
    EXPECT_FALSE(facts.sameAt(3, earlierFacts->facts));
    EXPECT_TRUE(facts.sameAt(300, earlierFacts->facts));
    EXPECT_FALSE(facts.sameAt(600, earlierFacts->facts));
    // Sharing goes on over the second refresh: the fact still lies in the chunk of the very first
    // view.
    EXPECT_TRUE(carriedAgain.sessionFactTable()->facts.sameAt(300, earlierFacts->facts));
}

// Entries of the rows a refresh kept in place stay in the earlier view's chunks; the carried
// table is entry for entry a fresh one, over two refreshes, and folds as one.
TEST(CubeAggregator, CarriedEntriesShareTheChunksBeforeTheRefresh) {
    const int64_t t = utcMillis(2026, 3, 2);
    const int64_t refreshFrom = quarterOf(t + 20 * kHour);
    constexpr size_t chunk = CubeAggregator::Entries::chunkEntries;
    // Two full chunks and 100 entries more. The full ones can be shared whole, while the third is
    // only partly filled when the refresh adds to it.
    const size_t kept = 2 * chunk + 100;
    CubeBuilder builder;
    // The model and the input change with the index, so an entry carried to the wrong position
    // would show in its cost or in the session facts.
    for (size_t index = 0; index < kept; ++index)
        builder.add({.millis = t + static_cast<int64_t>(index) * 1000, .session = "s" + std::to_string(index % 50),
                     .model = index % 3 == 0 ? "sonnet" : "opus", .input = static_cast<int64_t>(index % 7) + 1});
    builder.add({.millis = t + 21 * kHour, .session = "s1", .input = 5});
    const auto cubeOf = [&](const CubeBuilder& rows) {
        return FactCube(rows.rows, rows.toolRows, rows.interner, rows.keys, rows.agents, {}, refreshFrom, 0);
    };
    // A refresh as the reader makes it: the kept rows stay where they stood in the earlier cube's
    // table, and the rows read again follow in a table of their own.
    const auto refreshOf = [&](const FactCube& earlier, const CubeBuilder& rows) {
        // Made first as an ordinary cube, to take the names, the keys and the rows after the kept
        // ones from it. Its copies of the kept rows are not used.
        const FactCube made = cubeOf(rows);
        auto set = std::make_shared<FactCube::RowSet>();
        FactCube::RowSet::Run keptRun = earlier.rows().runs().front();
        // The first run of the earlier cube is cut to the kept rows. The run still leads to the
        // earlier table, so these rows keep their addresses and the carried entries can go on
        // pointing to them.
        keptRun.count = kept;
        set->append(keptRun);
        // The rows read again are copied into a table of their own and follow as the second run,
        // so positions in the set go on from the kept rows without a gap.
        set->append(std::make_shared<const FactCube::Rows>(made.rows().at(kept), made.rows().end()));
        return FactCube(set, made.sharedToolRows(), made.sharedInterner(), made.sharedKeys(),
                        std::make_shared<const FactCube::Agents>(), std::make_shared<const FactCube::Titles>(), refreshFrom, 0)
            .extending(earlier, kept);
    };
    const FactCube before = cubeOf(builder);
    CubeBuilder after = builder;
    after.add({.millis = t + 22 * kHour, .session = "s2", .input = 7});
    const FactCube refreshed = refreshOf(before, after);
    CubeBuilder later = after;
    later.add({.millis = t + 23 * kHour, .session = "s3", .model = "sonnet", .input = 9});
    // Made from the refreshed cube, whose first run is still the one of the first cube. So the
    // kept rows have the same addresses after two refreshes.
    const FactCube refreshedAgain = refreshOf(refreshed, later);

    const UsageFilter filter(DateRange(day(2026, 3, 2)));
    const auto expectFresh = [&](const CubeAggregator& view, const FactCube& cube) {
        const CubeAggregator fresh(cube, filter, ZoneClock(), book());
        ASSERT_EQ(view.entries().size(), fresh.entries().size());
        size_t index = 0;
        for (const CubeAggregator::Entry& entry : view.entries()) {
            const CubeAggregator::Entry& made = fresh.entries()[index++];
            // The addresses of the rows are compared and not their contents: both views read the
            // same cube, so an entry that still pointed into an older table would fail.
            ASSERT_EQ(&entry.row(), &made.row()) << index;
            ASSERT_EQ(entry.cost, made.cost) << index;
            ASSERT_EQ(entry.day, made.day) << index;
            ASSERT_EQ(entry.hour, made.hour) << index;
        }
        EXPECT_EQ(view.totals(), fresh.totals());
        EXPECT_EQ(view.daily(), fresh.daily());
        EXPECT_EQ(view.sessionFacts(), fresh.sessionFacts());
    };
    const CubeAggregator earlier(before, filter, ZoneClock(), book());
    // Totals and session facts are folded before the next view is made, so the carried view can go
    // on from them and is checked for it.
    earlier.totals();
    earlier.sessionFacts();
    const CubeAggregator carried(earlier, refreshed, filter, book());
    expectFresh(carried, refreshed);
    const CubeAggregator carriedAgain(carried, refreshedAgain, filter, book());
    expectFresh(carriedAgain, refreshedAgain);
    const CubeAggregator::Entries& entries = carriedAgain.entries();
    // Positions 0 and 2 * chunk - 1 are the ends of the two full chunks, which stay shared with
    // the first view. Position 2 * chunk opens the third chunk, where new entries join the 100
    // kept ones, so that chunk is a new one.
    EXPECT_TRUE(entries.sameAt(0, earlier.entries()));
    EXPECT_TRUE(entries.sameAt(2 * chunk - 1, earlier.entries()));
    EXPECT_FALSE(entries.sameAt(2 * chunk, earlier.entries()));
}

// At rest only the views asked for last stay, each handed over to be trimmed; another is made
// again when asked and answers as before.
TEST(AggregatorCache, KeepsTheViewsAskedForLastAndMakesTheOthersAgain) {
    CubeBuilder builder;
    builder.add({.millis = utcMillis(2026, 3, 2), .session = "s1", .model = "claude-opus-4", .output = 1000});
    builder.add({.millis = utcMillis(2026, 3, 20), .session = "s2", .model = "claude-haiku-4", .output = 2000});
    const FactCube cube = builder.build();
    // March covers both rows, and the two shorter ranges one row each, so each of the three views
    // has a first entry to tell it by.
    const UsageFilter march(DateRange(day(2026, 3, 1), day(2026, 3, 31)));
    const UsageFilter early(DateRange(day(2026, 3, 1), day(2026, 3, 10)));
    const UsageFilter late(DateRange(day(2026, 3, 11), day(2026, 3, 31)));

    AggregatorCache cache;
    const CubeAggregator::Entry* marchEntries = firstEntryOf(cache.aggregator(cube, march, ZoneClock(), book()));
    const CubeAggregator earlyView = cache.aggregator(cube, early, ZoneClock(), book());  // its entries stay alive
    const CubeAggregator::Entry* lateEntries = firstEntryOf(cache.aggregator(cube, late, ZoneClock(), book()));
    // Asking again moves March ahead of the late view in the order of use, which leaves the early
    // one as the oldest of the three.
    EXPECT_EQ(firstEntryOf(cache.aggregator(cube, march, ZoneClock(), book())), marchEntries) << "asked last now";

    std::vector<DateRange> trimmed;
    cache.keepRecent(2, [&](const CubeAggregator& view) { trimmed.push_back(view.range()); });
    // The views that stay are handed over with the one asked for last in front. The early view is
    // not among them: it is dropped, not trimmed.
    EXPECT_EQ(trimmed, (std::vector {march.range, late.range}));
    EXPECT_EQ(firstEntryOf(cache.aggregator(cube, march, ZoneClock(), book())), marchEntries);
    EXPECT_EQ(firstEntryOf(cache.aggregator(cube, late, ZoneClock(), book())), lateEntries);
    const CubeAggregator again = cache.aggregator(cube, early, ZoneClock(), book());
    // The old early view is still held, so its entries keep their address, and a different one
    // proves that the view was made again.
    EXPECT_NE(firstEntryOf(again), firstEntryOf(earlyView));
    expectSameFolds(again, CubeAggregator(cube, early, ZoneClock(), book()));
}

TEST(CubeAggregator, AForgottenFoldIsMadeAgainWhenNextAsked) {
    CubeBuilder builder;
    builder.add({.millis = utcMillis(2026, 3, 2), .session = "s1", .output = 1000});
    const CubeAggregator view(builder.build(), UsageFilter(DateRange(day(2026, 3, 1), day(2026, 3, 31))), ZoneClock(),
                              book());
    int made = 0;
    const auto ask = [&] {
        // The value made is the number of makes so far, so the answer itself tells whether it was
        // remembered or made anew: the second ask still gives 1.
        return view.remembered<int>([](const int&) { return true; }, [&] { return ++made; });
    };
    EXPECT_EQ(*ask(), 1);
    EXPECT_EQ(*ask(), 1);
    // Forgetting goes by type. After it the next ask finds nothing and makes the value 2, although
    // the check would have accepted the old one.
    view.forget<int>();
    view.forget<double>();  // nothing of that type: nothing happens
    EXPECT_EQ(*ask(), 2);
}

}  // namespace
}  // namespace quendar::core
