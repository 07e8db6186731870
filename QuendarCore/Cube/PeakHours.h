#pragma once
// Peak time: Monday to Friday, 05:00 up to 11:00 in the US Pacific zone, when usage limits can be
// tighter; whether an instant lies in it, and how often each local hour of a user's day starts in it.

#include <array>
#include <cstdint>
#include <string_view>

#include "Cube/QuarterHours.h"
#include "Foundation/DateRange.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

class PeakHours {
public:
    static constexpr std::string_view zoneIdentifier = "America/Los_Angeles";
    static constexpr int startHour = 5;  // first peak hour
    static constexpr int endHour = 11;   // first hour after peak

    // The Pacific zone; without it in the system's database, a fixed UTC-8 all year; without that
    // either, the system's zone.
    PeakHours();
    // Peak time read in another zone; for tests of systems that lack the Pacific zone.
    explicit PeakHours(ZoneClock clock) : clock_(std::move(clock)) {}

    bool isPeak(int64_t epochMillis) const;
    // A place on this peak clock's days and hours (as a QuarterPlacer from placer() gives it).
    static bool isPeak(const QuarterPlacer::Place& place);
    // For testing many quarter hours: places them on the peak clock with a cached offset per day.
    QuarterPlacer placer() const { return QuarterPlacer(clock_); }

    // Index h: the share of the range's days on which local hour h of `userClock` starts in peak time.
    std::array<double, 24> hourlyPeakShare(const DateRange& range, const ZoneClock& userClock) const;

    friend bool operator==(const PeakHours&, const PeakHours&) = default;

private:
    ZoneClock clock_;
};

}  // namespace quendar::core
