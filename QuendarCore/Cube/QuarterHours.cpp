/*
 * Numbers quarter hours by rounding epoch time down, and places them on a zone's local days and
 * hours. A placement first tries the last quarter hour's answer, then the offset kept for its UTC
 * day. Placing updates this cached state, so threads must not share one placer without a lock.
 */
#include "Cube/QuarterHours.h"

#include "Foundation/Saturating.h"

namespace quendar::core {

int64_t floorDivide(int64_t a, int64_t b) {
    const int64_t q = a / b;
    // Integer division cuts toward zero, so only an inexact negative quotient moves: -7 / 4 gives
    // -1 and becomes -2.
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t ceilDivide(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

int64_t QuarterHours::of(int64_t epochMillis) { return floorDivide(epochMillis, millis); }

int64_t QuarterHours::start(int64_t quarter) { return saturatingMultiply(quarter, millis); }

const QuarterPlacer::DayOffset& QuarterPlacer::offsetOfUtcDay(int64_t utcDay) {
    if (last_ && lastDay_ == utcDay) return *last_;
    auto found = days_.find(utcDay);
    if (found == days_.end()) {
        const int64_t first = saturatingMultiply(utcDay, ZoneClock::millisPerDay);
        const int64_t lastMilli = saturatingAdd(first, ZoneClock::millisPerDay - 1);
        const int64_t atStart = clock_.offsetMillis(first);
        // Equal offsets at the day's first and last millisecond mark it uniform; otherwise place()
        // asks the clock at the quarter's own start.
        found = days_.emplace(utcDay, DayOffset{atStart, atStart == clock_.offsetMillis(lastMilli)}).first;
    }
    lastDay_ = utcDay;
    last_ = &found->second;  // unordered_map nodes stay put
    return found->second;
}

QuarterPlacer::Place QuarterPlacer::place(int64_t quarter) {
    if (hasLastQuarter_ && quarter == lastQuarter_) return lastPlace_;
    const int64_t instant = QuarterHours::start(quarter);
    const DayOffset& day = offsetOfUtcDay(floorDivide(instant, ZoneClock::millisPerDay));
    const int64_t offset = day.uniform ? day.offsetMillis : clock_.offsetMillis(instant);
    const int64_t local = saturatingAdd(instant, offset);
    Place place;
    place.day = floorDivide(local, ZoneClock::millisPerDay);
    int64_t intoDay = local % ZoneClock::millisPerDay;
    if (intoDay < 0) intoDay += ZoneClock::millisPerDay;
    place.hour = static_cast<int>(intoDay / ZoneClock::millisPerHour);
    hasLastQuarter_ = true;
    lastQuarter_ = quarter;
    lastPlace_ = place;
    return place;
}

}  // namespace quendar::core
