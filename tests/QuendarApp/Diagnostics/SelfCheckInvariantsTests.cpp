// What the screen records of one filter must agree on, over small hand-made records in UTC.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Diagnostics/SelfCheckInvariants.h"

namespace quendar::app {
namespace {

namespace Invariants = SelfCheckInvariants;

// Builds small usage records by hand and checks that the screen invariants accept matching figures
// and name the one that is off. The totals come from an overview's days and are then passed to the
// check groups, which hold each screen's record against them. A test either runs whole groups on
// empty records or damages a single value and picks out one result by name. All days are in UTC,
// so day lengths don't depend on the machine.
const core::ZoneClock kUtc{core::TimeZone::utc()};
const CalendarDay kDay1{2026, 3, 1};
const CalendarDay kDay3{2026, 3, 3};

DailyUsage dayOf(CalendarDay day, double cost, int64_t turns, TokenCounts tokens = {}) {
    return DailyUsage{day, tokens, cost, turns};
}

// Three days of usage with headlines that match them.
OverviewData sampleOverview() {
    // The headlines are the sums of the days: cost 2.5 + 0 + 10 = 12.5, turns 1 + 0 + 2 = 3, input
    // 10 + 20 = 30, and cache writes 1 + 2 = 3 from the last two token counts. A change to a day
    // has to be carried over to them.
    OverviewData data;
    data.range = {kDay1, kDay3};
    // The middle day has no usage but must be present, because the days have to cover the range
    // without a gap.
    data.days = {dayOf(kDay1, 2.5, 1, {10, 5, 0, 1, 2}), dayOf({2026, 3, 2}, 0, 0), dayOf(kDay3, 10, 2, {20, 5, 0, 0, 0})};
    const std::pair<HeadlineKind, double> figures[] = {
        {HeadlineKind::cost, 12.5}, {HeadlineKind::turns, 3}, {HeadlineKind::input, 30}, {HeadlineKind::cacheWrite, 3}};
    // The order matters: the fault cases below reach cost, turns, input and cache writes by their
    // positions 0 to 3.
    for (const auto& [kind, value] : figures) data.headlines.push_back({kind, {value, std::nullopt}});
    data.modelShare = {{ModelInfo{"m", "M", ModelProvider::anthropic, true}, 40, 1.0, 12.5}};
    return data;
}

CheckResult named(const std::vector<CheckResult>& results, const std::string& name) {
    for (const CheckResult& result : results)
        if (result.name == name) return result;
    // Marks the test as failed by itself. Without it, a misspelt name would satisfy the tests that
    // expect a failed check, since the placeholder returned below has not passed either.
    ADD_FAILURE() << "no result " << name;
    return {"missing", false, "no such result"};
}

TEST(SelfCheckInvariantsTest, EmptyRecordsPassEveryGroupInItsSize) {
    OverviewData overview;
    overview.range = {kDay1, kDay1};
    overview.days = {dayOf(kDay1, 0, 0)};
    // All kinds are needed even when nothing was used, because a missing headline counts as -1 and
    // would not equal a sum of 0.
    for (const HeadlineKind kind : kAllHeadlineKinds) overview.headlines.push_back({kind, {0, std::nullopt}});
    const SelfCheckTotals totals(overview);

    ActivityData activity;
    activity.range = overview.range;
    activity.calendarDays = 1;
    for (int hour = 0; hour < 24; ++hour) activity.hourly.push_back({hour, 0, 0});
    // Seven days of 24 hours in one flat list: the quotient is the weekday and the remainder the
    // hour, so cell 167 is weekday 6, hour 23.
    for (int cell = 0; cell < 168; ++cell) activity.weekdayHour.push_back({cell / 24, cell % 24, 0});
    // Both ends count, which gives 371 days, or 53 full weeks, ending on the last day of the
    // range.
    for (const CalendarDay& day : ResolvedRange{kDay1.adding(-370, kUtc), kDay1}.days(kUtc))
        activity.year.push_back({day, 0, 0, 0});
    CacheData cache;
    cache.range = overview.range;
    // A day without cache use has no rate at all rather than a rate of 0, yet it still needs its
    // entry in the trend.
    cache.trend = {{kDay1, std::nullopt, 0}};
    BudgetData budget;
    budget.monthDays = {dayOf(kDay1, 0, 0)};

    const std::vector<std::vector<CheckResult>> groups = {
        Invariants::overview("s", overview, totals, kUtc),
        Invariants::models("s", {}, totals),
        Invariants::projects("s", {}, totals),
        Invariants::sessions("s", {}, totals),
        Invariants::activity("s", activity, totals, kUtc),
        Invariants::agents("s", {}),
        Invariants::tools("s", {}, totals),
        Invariants::cache("s", cache, totals, kUtc),
        Invariants::budget("s", budget, kUtc, kDay1),
    };
    // The number of checks in each group, in the order of the list above. A check that is silently
    // skipped on empty data would change its group's size.
    const size_t sizes[] = {8, 4, 4, 4, 7, 4, 5, 5, 6};
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].size(), sizes[i]) << "group " << i;
        for (const CheckResult& result : groups[i]) {
            EXPECT_TRUE(result.passed) << result.name << " — " << result.detail;
            // Searching backwards from position 0 can match only at the start, so this tests for
            // the scenario prefix.
            EXPECT_EQ(result.name.rfind("s: ", 0), 0u) << result.name;
        }
    }
}

TEST(SelfCheckInvariantsTest, OverviewFaultsAreReportedWithTheirValues) {
    const OverviewData good = sampleOverview();
    // Taken from the undamaged record and kept for all cases, so a fault in a day or headline
    // cannot shift the figure it is compared with.
    const SelfCheckTotals totals(good);
    EXPECT_DOUBLE_EQ(totals.cost, 12.5);
    EXPECT_EQ(totals.turns, 3);
    for (const CheckResult& result : Invariants::overview("30d", good, totals, kUtc))
        EXPECT_TRUE(result.passed) << result.name << " — " << result.detail;

    struct Case {
        const char* fault;
        std::function<void(OverviewData&)> apply;
        const char* check;
        const char* detail;
    };
    // Costs are printed with one decimal and counts without, and NaN and infinity appear as words.
    // The missing day is the one without usage, so the sums stay right and only the gap is wrong.
    // The top project exceeds the total by 0.1.
    const Case cases[] = {
        {"no cost headline", [](OverviewData& d) { d.headlines.erase(d.headlines.begin()); },
         "30d: headline cost = sum of days", "-1.0 \u2260 12.5"},
        {"NaN turns", [](OverviewData& d) { d.headlines[1].value.current = std::nan(""); },
         "30d: headline turns = sum of days", "nan \u2260 3"},
        {"infinite input", [](OverviewData& d) { d.headlines[2].value.current = INFINITY; },
         "30d: headline input = sum of days", "inf \u2260 30"},
        {"a missing day", [](OverviewData& d) { d.days.erase(d.days.begin() + 1); }, "30d: overview days contiguous",
         "2 days for a 3-day range"},
        {"negative headline", [](OverviewData& d) { d.headlines[3].value.current = -3; },
         "30d: overview values non-negative", "1 negative or non-finite values"},
        {"top projects above the total", [](OverviewData& d) { d.topProjects = {{"p", 1, 1, 12.6}}; },
         "30d: top projects within total", ""},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so faults don't add up from one case to the next.
        OverviewData faulty = good;
        c.apply(faulty);
        const CheckResult result = named(Invariants::overview("30d", faulty, totals, kUtc), c.check);
        EXPECT_FALSE(result.passed) << c.fault;
        EXPECT_EQ(result.detail, c.detail) << c.fault;
    }
}

TEST(SelfCheckInvariantsTest, TotalsSaturateInsteadOfOverflowing) {
    OverviewData data;
    const int64_t max = std::numeric_limits<int64_t>::max();
    // Turns and input overflow when the second day is added, cache writes already within the first
    // day when its two parts are joined. Signed overflow is undefined in C++, so the sums must
    // stop at the maximum.
    data.days = {dayOf(kDay1, 1, max, {max, 0, 0, max, max}), dayOf(kDay3, 1, max, {max, 0, 0, 0, 0})};
    const SelfCheckTotals totals(data);
    EXPECT_EQ(totals.turns, max);
    EXPECT_EQ(totals.tokens.input, max);
    EXPECT_EQ(totals.cacheWrite(), max);
}

TEST(SelfCheckInvariantsTest, ScreenFaultsFailTheirCheck) {
    const SelfCheckTotals totals(sampleOverview());
    ActivityData activity;
    activity.range = {kDay1, kDay3};
    // One bucket short of a day. The rest of the record is empty and other checks may fail as
    // well, so only the named result is examined.
    activity.hourly.resize(23);
    EXPECT_EQ(named(Invariants::activity("a", activity, totals, kUtc), "a: 24 hourly buckets").detail, "23 \u2260 24");

    SessionRow older, newer;
    older.lastActive = 1000;
    newer.lastActive = 2000;
    EXPECT_FALSE(named(Invariants::sessions("s", {older, newer}, totals), "s: sessions newest first").passed);
    EXPECT_TRUE(named(Invariants::sessions("s", {newer, older}, totals), "s: sessions newest first").passed);
    // A single row has no neighbour to compare with and counts as ordered.
    EXPECT_TRUE(named(Invariants::sessions("s", {older}, totals), "s: sessions newest first").passed);

    // The upper limit of 1 has no tolerance, and NaN must fail although it is neither below 0 nor
    // above 1.
    for (const auto& [rate, passes] : {std::pair{1.0, true}, {1.0000001, false}, {std::nan(""), false}}) {
        CacheData cache;
        cache.hitRate.current = rate;
        EXPECT_EQ(named(Invariants::cache("c", cache, totals, kUtc), "c: hit rate within 0\u20261").passed, passes) << rate;
    }

    // A high end below the low end by a rounding error of 0.0000000001 is accepted, while a gap of
    // 0.01 is a real fault.
    for (const auto& [high, passes] : {std::pair{9.9999999999, true}, {9.99, false}}) {
        BudgetData budget;
        budget.forecast.low = 10;
        budget.forecast.high = high;
        EXPECT_EQ(named(Invariants::budget("b", budget, kUtc, kDay1), "b: forecast range ordered").passed, passes) << high;
    }

    AgentsData agents;
    agents.tokenShare = std::nan("");
    EXPECT_FALSE(named(Invariants::agents("g", agents), "g: agent shares within 0\u20261").passed);
}

}  // namespace
}  // namespace quendar::app
