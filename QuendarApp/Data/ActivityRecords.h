#pragma once
// The activity screen's record: when the user works (hour of day, weekday by hour, day by day),
// the active days, the streaks and the busiest day.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/RecordHasher.h"
#include "Data/ResolvedRange.h"

namespace quendar::app {

// One hour of the day, summed over the range, in the filter's time zone.
struct HourlyActivity {
    int hour = 0;  // 0 to 23
    int64_t turns = 0;
    int64_t outputTokens = 0;

    int id() const { return hour; }
    size_t hashValue() const;
    friend bool operator==(const HourlyActivity&, const HourlyActivity&) = default;
};

struct DayActivity {
    CalendarDay day;
    int64_t turns = 0;
    int64_t tokens = 0;  // all kinds, both cache writes included
    double cost = 0;     // turns without a price add nothing

    const CalendarDay& id() const { return day; }
    size_t hashValue() const;
    friend bool operator==(const DayActivity&, const DayActivity&) = default;
};

// One cell of the weekday-by-hour grid of turns.
struct WeekdayHourCell {
    int weekday = 0;  // 0 = Monday ... 6 = Sunday (the core's ISO weekday minus one)
    int hour = 0;     // 0 to 23
    int64_t turns = 0;

    // 0 (Monday 00:00) to 167 (Sunday 23:00).
    int id() const { return weekday * 24 + hour; }
    size_t hashValue() const;
    friend bool operator==(const WeekdayHourCell&, const WeekdayHourCell&) = default;
};

struct ActivityData {
    ResolvedRange range;
    std::vector<HourlyActivity> hourly;  // one per hour of the day, in hour order
    int64_t calendarDays = 0;
    int64_t activeDays = 0;  // 0: the range has no usage
    std::set<int> peakHours;  // hours the core's hourly analysis marks as peak time
    std::vector<DayActivity> year;  // the heatmap's days, in date order
    std::vector<WeekdayHourCell> weekdayHour;
    int64_t currentStreak = 0;
    int64_t longestStreak = 0;
    std::optional<DayActivity> busiestDay;  // the day with the most tokens; absent without usage

    size_t hashValue() const;
    friend bool operator==(const ActivityData&, const ActivityData&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::HourlyActivity> : quendar::app::RecordHash<quendar::app::HourlyActivity> {};
template <>
struct std::hash<quendar::app::DayActivity> : quendar::app::RecordHash<quendar::app::DayActivity> {};
template <>
struct std::hash<quendar::app::WeekdayHourCell> : quendar::app::RecordHash<quendar::app::WeekdayHourCell> {};
template <>
struct std::hash<quendar::app::ActivityData> : quendar::app::RecordHash<quendar::app::ActivityData> {};
