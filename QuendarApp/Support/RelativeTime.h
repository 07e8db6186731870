#pragma once
// A moment told relative to another in words, in the display locale: "2 hours ago", "yesterday",
// "last week", "in 3 days", "now". The largest calendar unit that differs is used (years, months,
// weeks, days, hours, minutes, seconds), counted on the system zone's wall clock, and the named
// forms are preferred where the language has them.

#include <cstdint>
#include <string>

namespace quendar::app::RelativeTime {

struct Difference {
    enum class Unit { year, month, week, day, hour, minute, second };
    Unit unit = Unit::second;
    int64_t value = 0;  // negative for a moment before the reference

    friend bool operator==(const Difference&, const Difference&) = default;
};

// The largest non-zero calendar difference from `referenceWallMillis` to `wallMillis` (both wall
// times: local time counted as if it were UTC); 0 seconds when they are the same to the second.
Difference largestDifference(int64_t wallMillis, int64_t referenceWallMillis);

// The phrase for `epochMillis` seen from `referenceMillis`.
std::string phrase(int64_t epochMillis, int64_t referenceMillis);

}  // namespace quendar::app::RelativeTime
