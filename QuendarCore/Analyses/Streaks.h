#pragma once
// The rhythm of usage over a period: runs of consecutive active days, the current and longest
// streak, the busiest day and the weekday-by-hour grid.

#include <cstdint>
#include <optional>
#include <vector>

#include "Cube/DailyReports.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"

namespace quendar::core {

// Consecutive active days, both ends included.
struct Streak {
    LocalDate start;
    LocalDate end;

    int64_t days() const { return start.daysUntil(end) + 1; }

    friend bool operator==(const Streak&, const Streak&) = default;
};

struct ActivityReport {
    std::vector<DailyUsage> days;  // as passed in
    std::vector<WeekdayHourCell> weekdayHours;
    std::optional<Streak> currentStreak;  // the last run, when it ends yesterday or later
    std::optional<Streak> longestStreak;  // the earliest of the longest runs
    std::optional<DailyUsage> busiestDay; // highest cost, then most tokens, then first passed in
    int64_t activeDays = 0;

    friend bool operator==(const ActivityReport&, const ActivityReport&) = default;
};

// {"start", "end"}; days() is not written.
void to_json(json::Json& out, const Streak& streak);
void from_json(const json::Json& in, Streak& streak);
// Absent optionals are left out and read back as absent.
void to_json(json::Json& out, const ActivityReport& report);
void from_json(const json::Json& in, ActivityReport& report);

namespace StreakCalculator {

// A day is active when its row has a turn. Runs in date order, never overlapping.
std::vector<Streak> runs(const std::vector<DailyUsage>& days);

ActivityReport report(const std::vector<DailyUsage>& days, const std::vector<WeekdayHourCell>& weekdayHours,
                      const LocalDate& today);

}  // namespace StreakCalculator

}  // namespace quendar::core
