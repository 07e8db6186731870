#pragma once
// The five-hour usage window open at a given instant, with its usage so far and how fast it is
// being spent. A window opens at the whole hour of the first turn after the previous window.

#include <cstdint>
#include <optional>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Foundation/UsageMeasure.h"

namespace quendar::core {

// One priced turn at its time.
struct TimedUsage {
    int64_t millis = 0;  // epoch ms
    UsageMeasure usage;

    friend bool operator==(const TimedUsage&, const TimedUsage&) = default;
};

struct BurnWindow {
    int64_t start = 0;  // epoch ms of the opening hour
    int64_t end = 0;    // start + five hours
    UsageMeasure usage;
    double elapsed = 0;    // seconds from start to now
    double remaining = 0;  // seconds from now to end, always above 0
    double costPerHour = 0;
    double tokensPerMinute = 0;
    double projectedCost = 0;  // a whole window at the present rate

    friend bool operator==(const BurnWindow&, const BurnWindow&) = default;
};

// "start" and "end" in the encoder's date form (instantToJson).
void to_json(json::Json& out, const BurnWindow& window);
void from_json(const json::Json& in, BurnWindow& window);

namespace BurnRateCalculator {

inline constexpr int64_t windowLength = 18000000;  // five hours in ms
inline constexpr int64_t lookback = 86400000;      // the span of turns before now callers supply

// The window open at nowMillis, from turns in any order (turns after now are ignored); nothing
// when no turn is used or the last window has closed. Rates count at least one elapsed minute.
std::optional<BurnWindow> currentWindow(const std::vector<TimedUsage>& turns, int64_t nowMillis);

}  // namespace BurnRateCalculator

}  // namespace quendar::core
