/*
 * Finds runs of consecutive active days and the figures that rest on them. report() takes the
 * current and longest streak from runs(), then walks the rows again for the active days and the
 * busiest one. The current day is passed in, not read from a clock, so equal input gives an equal
 * report.
 */
#include "Analyses/Streaks.h"

#include <algorithm>

#include "Foundation/JsonSupport.h"

namespace quendar::core {

namespace {

bool isActive(const DailyUsage& row) { return row.usage.turns > 0; }

}  // namespace

namespace StreakCalculator {

std::vector<Streak> runs(const std::vector<DailyUsage>& days) {
    std::vector<LocalDate> active;
    for (const DailyUsage& row : days)
        if (isActive(row)) active.push_back(row.date);
    // The loop below compares each date with the end of the last run only, so it needs ascending
    // dates.
    std::stable_sort(active.begin(), active.end());

    std::vector<Streak> result;
    for (const LocalDate& date : active) {
        // A distance of 1 extends the last run, and a repeated date matches neither branch and is
        // dropped. Active rows on 3, 4, 4 and 6 May give the runs 3 to 4 and 6 to 6.
        if (!result.empty() && result.back().end.daysUntil(date) == 1) result.back().end = date;
        else if (result.empty() || result.back().end != date) result.push_back(Streak{date, date});
    }
    return result;
}

ActivityReport report(const std::vector<DailyUsage>& days, const std::vector<WeekdayHourCell>& weekdayHours,
                      const LocalDate& today) {
    ActivityReport result;
    result.days = days;
    result.weekdayHours = weekdayHours;

    const std::vector<Streak> all = runs(days);
    if (!all.empty()) {
        // With today on 10 May, a run ending on the 9th is still current and one ending on the 8th
        // is not, so a day without a turn so far does not break the streak.
        if (!(all.back().end < today.adding(-1))) result.currentStreak = all.back();
        Streak best = all.front();
        for (const Streak& run : all)
            if (run.days() > best.days() || (run.days() == best.days() && run.end < best.end)) best = run;
        result.longestStreak = best;
    }

    for (const DailyUsage& row : days) {
        if (!isActive(row)) continue;
        ++result.activeDays;
        if (!result.busiestDay) {
            // The first active row is taken whatever its cost, so a day with turns but no cost can
            // be the busiest.
            result.busiestDay = row;
            continue;
        }
        const UsageMeasure& best = result.busiestDay->usage;
        // Tokens decide only between exactly equal costs, and the strict comparisons keep the
        // earlier row on a full tie.
        if (row.usage.cost > best.cost || (row.usage.cost == best.cost && row.usage.tokens.total() > best.tokens.total()))
            result.busiestDay = row;
    }
    return result;
}

}  // namespace StreakCalculator

void to_json(json::Json& out, const Streak& streak) { out = json::Json{{"start", streak.start}, {"end", streak.end}}; }

void from_json(const json::Json& in, Streak& streak) {
    streak = Streak{json::require(in, "start").get<LocalDate>(), json::require(in, "end").get<LocalDate>()};
}

void to_json(json::Json& out, const ActivityReport& report) {
    out = json::Json{{"days", report.days}, {"weekdayHours", report.weekdayHours}, {"activeDays", report.activeDays}};
    json::putOptional(out, "currentStreak", report.currentStreak);
    json::putOptional(out, "longestStreak", report.longestStreak);
    json::putOptional(out, "busiestDay", report.busiestDay);
}

void from_json(const json::Json& in, ActivityReport& report) {
    // Decoding into a local leaves report untouched when a key is missing or malformed.
    ActivityReport decoded;
    decoded.days = json::require(in, "days").get<std::vector<DailyUsage>>();
    decoded.weekdayHours = json::require(in, "weekdayHours").get<std::vector<WeekdayHourCell>>();
    decoded.activeDays = json::requireInt64(in, "activeDays");
    // A null is read like a missing key, here and for the two optionals below.
    if (auto it = in.find("currentStreak"); it != in.end() && !it->is_null()) decoded.currentStreak = it->get<Streak>();
    if (auto it = in.find("longestStreak"); it != in.end() && !it->is_null()) decoded.longestStreak = it->get<Streak>();
    if (auto it = in.find("busiestDay"); it != in.end() && !it->is_null()) decoded.busiestDay = it->get<DailyUsage>();
    report = std::move(decoded);
}

}  // namespace quendar::core
