#pragma once
// The fact cube's time grain (quarter hours of epoch milliseconds) and the fast placement of
// quarter hours on the local days and hours of one zone.

#include <cstdint>
#include <unordered_map>

#include "Foundation/ZoneClock.h"

namespace quendar::core {

struct QuarterHours {
    static constexpr int64_t millis = ZoneClock::millisPerQuarterHour;

    // The quarter hour holding an instant (rounded toward minus infinity).
    static int64_t of(int64_t epochMillis);
    // The first instant of a quarter hour, held at the 64-bit limits.
    static int64_t start(int64_t quarter);
};

// a / b rounded toward minus infinity and toward plus infinity; b must be positive.
int64_t floorDivide(int64_t a, int64_t b);
int64_t ceilDivide(int64_t a, int64_t b);

// Local day and hour of quarter-hour starts, as ZoneClock::localDate and localHour give them.
// The zone's offset is looked up once per UTC day (a day whose offset changes is looked up per
// quarter), so placing many rows costs no calendar work per row; rows in time order repeat the
// last quarter hour, which is answered at once.
class QuarterPlacer {
public:
    struct Place {
        int64_t day = 0;  // days since 1970-01-01 of the local date
        int hour = 0;     // 0 to 23
    };

    explicit QuarterPlacer(ZoneClock clock) : clock_(std::move(clock)) {}

    Place place(int64_t quarter);
    const ZoneClock& clock() const { return clock_; }

private:
    struct DayOffset {
        int64_t offsetMillis = 0;
        bool uniform = true;  // the same offset all UTC day long
    };
    const DayOffset& offsetOfUtcDay(int64_t utcDay);

    ZoneClock clock_;
    bool hasLastQuarter_ = false;
    int64_t lastQuarter_ = 0;
    Place lastPlace_;
    int64_t lastDay_ = 0;
    const DayOffset* last_ = nullptr;
    std::unordered_map<int64_t, DayOffset> days_;
};

}  // namespace quendar::core
