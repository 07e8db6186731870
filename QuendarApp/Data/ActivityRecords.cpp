/*
 * Hashes each activity record over the same fields that its defaulted equality compares. A field
 * added to a record must join its list here, or records differing only in it share a hash.
 */
#include "Data/ActivityRecords.h"

namespace quendar::app {

size_t HourlyActivity::hashValue() const { return RecordHasher().add(hour, turns, outputTokens).value(); }

size_t DayActivity::hashValue() const { return RecordHasher().add(day, turns, tokens, cost).value(); }

size_t WeekdayHourCell::hashValue() const { return RecordHasher().add(weekday, hour, turns).value(); }

size_t ActivityData::hashValue() const {
    return RecordHasher()
        .add(range, hourly, calendarDays, activeDays, peakHours, year, weekdayHour, currentStreak, longestStreak,
             busiestDay)
        .value();
}

}  // namespace quendar::app
