/*
 * Decides peak time from wall time on the peak clock, using plain day and hour arithmetic. Both
 * isPeak forms end in the same window test, so instants and placed quarter hours agree. The hourly
 * shares involve two clocks: the user's turns each local hour into an instant, which the peak
 * clock then judges.
 */
#include "Cube/PeakHours.h"

#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

ZoneClock peakClock() {
    if (auto zone = TimeZone::named(PeakHours::zoneIdentifier)) return ZoneClock(*zone);
    if (auto zone = TimeZone::fixed(-8 * 3600)) return ZoneClock(*zone);
    return ZoneClock(TimeZone::system());
}

bool isPeakAt(int64_t daysSinceEpoch, int hour) {
    // 1970-01-01 was a Thursday: index 0 = Monday ... 6 = Sunday.
    int64_t weekday = (daysSinceEpoch + 3) % 7;
    // A C++ remainder takes the dividend's sign: day -4, a Sunday, gives -1 and is lifted to 6.
    if (weekday < 0) weekday += 7;
    if (weekday >= 5) return false;
    return hour >= PeakHours::startHour && hour < PeakHours::endHour;
}

}  // namespace

PeakHours::PeakHours() : clock_(peakClock()) {}

bool PeakHours::isPeak(int64_t epochMillis) const {
    // The local date's day number and the local hour, as ZoneClock::localDate and localHour give
    // them, from one offset lookup and no calendar work.
    const int64_t wall = clock_.wallMillis(epochMillis);
    int64_t intoDay = wall % ZoneClock::millisPerDay;
    // Keeps the hour in step with the rounded-down day: wall time -1 ms is hour 23 of day -1.
    if (intoDay < 0) intoDay += ZoneClock::millisPerDay;
    return isPeakAt(floorDivide(wall, ZoneClock::millisPerDay), static_cast<int>(intoDay / ZoneClock::millisPerHour));
}

bool PeakHours::isPeak(const QuarterPlacer::Place& place) { return isPeakAt(place.day, place.hour); }

std::array<double, 24> PeakHours::hourlyPeakShare(const DateRange& range, const ZoneClock& userClock) const {
    std::array<int64_t, 24> counters{};
    const int64_t firstDay = range.start().daysSinceEpoch();
    const int64_t lastDay = range.end().daysSinceEpoch();
    for (int64_t dayNumber = firstDay; dayNumber <= lastDay; ++dayNumber) {
        const int64_t dayStart = userClock.startOfDay(LocalDate::fromDaysSinceEpoch(dayNumber));
        const int64_t startOffset = userClock.offsetMillis(dayStart);
        const int64_t wallMidnight = saturatingAdd(dayStart, startOffset);
        for (int hour = 0; hour < 24; ++hour) {
            const int64_t wall = saturatingAdd(wallMidnight, hour * ZoneClock::millisPerHour);
            const int64_t guess = saturatingSubtract(wall, startOffset);
            // The day-start offset is wrong after a clock change, so the offset at the guessed
            // instant replaces it. With -5 h at the start and -4 h by noon, noon is guessed as
            // 17:00 UTC and corrected to 16:00.
            const int64_t instant = saturatingSubtract(wall, userClock.offsetMillis(guess));
            if (isPeak(instant)) ++counters[static_cast<size_t>(hour)];
        }
        if (dayNumber == lastDay) break;  // the loop variable must not step past INT64_MAX
    }
    const int64_t dayCount = saturatingAdd(saturatingSubtract(lastDay, firstDay), 1);
    // A reversed range would make no pass above, and the floor of 1 then gives zeros without
    // dividing by zero.
    const double divisor = dayCount < 2 ? 1.0 : static_cast<double>(dayCount);
    std::array<double, 24> shares{};
    for (size_t hour = 0; hour < 24; ++hour) shares[hour] = static_cast<double>(counters[hour]) / divisor;
    return shares;
}

}  // namespace quendar::core
