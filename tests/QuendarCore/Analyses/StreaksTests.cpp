/*
 * Checks how daily rows become streaks and an activity report. runs() joins active days, those
 * with turns, into stretches of calendar neighbours; report() picks the longest and the current
 * stretch for a given today, counts the active days and finds the busiest one. The date of today
 * is passed in, so the results do not depend on when the tests run.
 */
#include "Analyses/Streaks.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;
using json::Json;

namespace {

// The defaults describe an active day. Passing 0 turns makes the day present but inactive,
// whatever its cost or tokens.
DailyUsage streakRow(const char* date, int64_t turns = 1, double cost = 1, int64_t input = 0) {
    DailyUsage r;
    r.date = day(date);
    r.usage.turns = turns;
    r.usage.cost = cost;
    r.usage.tokens.input = input;
    return r;
}

Streak streak(const char* start, const char* end) { return Streak{day(start), day(end)}; }

// Active on the 1st-3rd and 5th-7th, the 4th present without turns.
std::vector<DailyUsage> twoRuns() {
    return {streakRow("2026-03-01"), streakRow("2026-03-02"), streakRow("2026-03-03"), streakRow("2026-03-04", 0),
            streakRow("2026-03-05"), streakRow("2026-03-06"), streakRow("2026-03-07")};
}

}  // namespace

TEST(StreakRuns, JoinOnlyCalendarNeighbours) {
    struct Case {
        const char* what;
        std::vector<DailyUsage> rows;
        std::vector<Streak> expected;
    };
    // Days are neighbours by the calendar, not by their place in the list. 28 February and 1 March
    // join in 2026 but not in 2024, where the 29th lies between and is missing. The last case
    // lists its rows newest first and still gives one run.
    const Case cases[] = {
        {"nothing active", {streakRow("2026-03-01", 0)}, {}},
        {"a zero-turn day splits", twoRuns(), {streak("2026-03-01", "2026-03-03"), streak("2026-03-05", "2026-03-07")}},
        {"across a month end", {streakRow("2026-01-31"), streakRow("2026-02-01")}, {streak("2026-01-31", "2026-02-01")}},
        {"across a year end", {streakRow("2025-12-31"), streakRow("2026-01-01")}, {streak("2025-12-31", "2026-01-01")}},
        {"end of February, common year", {streakRow("2026-02-28"), streakRow("2026-03-01")}, {streak("2026-02-28", "2026-03-01")}},
        {"end of February, leap year", {streakRow("2024-02-28"), streakRow("2024-03-01")},
         {streak("2024-02-28", "2024-02-28"), streak("2024-03-01", "2024-03-01")}},
        {"29 February joins", {streakRow("2024-03-01"), streakRow("2024-02-29"), streakRow("2024-02-28")}, {streak("2024-02-28", "2024-03-01")}},
    };
    for (const Case& c : cases) EXPECT_EQ(StreakCalculator::runs(c.rows), c.expected) << c.what;

    // Rows may arrive in any order; the runs come out the same, earliest first.
    std::vector<DailyUsage> reversed = twoRuns();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(StreakCalculator::runs(reversed), StreakCalculator::runs(twoRuns()));
    // Both ends count and 2024 is a leap year: 28 February, 29 February and 1 March.
    EXPECT_EQ(streak("2024-02-28", "2024-03-01").days(), 3);
}

TEST(ActivityReport, CurrentStreakEndsYesterdayOrLater) {
    struct Case {
        const char* today;
        std::optional<Streak> current;
    };
    // The last active day is the 7th. On the 8th the streak still stands, since today may yet
    // become active; by the 9th a whole day has passed without activity and there is no current
    // streak.
    const Case cases[] = {
        {"2026-03-08", streak("2026-03-05", "2026-03-07")},
        {"2026-03-07", streak("2026-03-05", "2026-03-07")},
        {"2026-03-09", std::nullopt},
    };
    for (const Case& c : cases) {
        const ActivityReport r = StreakCalculator::report(twoRuns(), {}, day(c.today));
        EXPECT_EQ(r.currentStreak, c.current) << c.today;
        EXPECT_EQ(r.longestStreak, streak("2026-03-01", "2026-03-03"));  // equal length: the earlier
        // The 4th has a row but no turns, so six of the seven rows count.
        EXPECT_EQ(r.activeDays, 6);
    }
}

TEST(ActivityReport, BusiestDayByCostThenTokensThenInputOrder) {
    // The first three rows tie at cost 5. Tokens then rule out the first, 10 against 20, and the
    // remaining two tie again, so the one listed earlier wins.
    const std::vector<DailyUsage> rows = {streakRow("2026-03-02", 1, 5, 10), streakRow("2026-03-01", 1, 5, 20),
                                          streakRow("2026-03-03", 1, 5, 20), streakRow("2026-03-04", 0, 9, 99)};
    const ActivityReport r = StreakCalculator::report(rows, {}, day("2026-03-10"));
    EXPECT_EQ(r.busiestDay, rows[1]);  // the zero-turn day is not active, whatever its cost

    // One active day is already a streak of length one, and it can be the longest and the current
    // one together.
    const ActivityReport single = StreakCalculator::report({streakRow("2026-03-05")}, {}, day("2026-03-06"));
    EXPECT_EQ(single.longestStreak, streak("2026-03-05", "2026-03-05"));
    EXPECT_EQ(single.currentStreak, single.longestStreak);
    EXPECT_EQ(single.busiestDay->date, day("2026-03-05"));
}

TEST(ActivityReport, JsonOmitsAbsentFields) {
    const WeekdayHourCell cell{3, 14, {}};
    // The only row has no turns, so there is no run and no busiest day to report.
    const ActivityReport empty = StreakCalculator::report({streakRow("2026-03-01", 0)}, {cell}, day("2026-03-02"));
    EXPECT_FALSE(empty.currentStreak || empty.longestStreak || empty.busiestDay);
    EXPECT_EQ(empty.activeDays, 0);
    const Json encoded = empty;
    // Absent results leave no key behind instead of a null, and decoding below must accept their
    // absence.
    EXPECT_FALSE(encoded.contains("currentStreak") || encoded.contains("longestStreak") || encoded.contains("busiestDay"));
    EXPECT_EQ(encoded.get<ActivityReport>(), empty);

    const ActivityReport full = StreakCalculator::report(twoRuns(), {cell}, day("2026-03-08"));
    EXPECT_EQ(Json(full)["longestStreak"], Json::parse(R"({"start":"2026-03-01","end":"2026-03-03"})"));
    EXPECT_EQ(Json(full).get<ActivityReport>(), full);
}
