/*
 * Finds the five-hour usage window that contains a given instant, derives its spending rates and a
 * projection, and converts the result to and from JSON. The turns are replayed in time order to
 * see where successive windows open, and only the turns of the last window are totalled.
 */
#include "Analyses/BurnRate.h"

#include <algorithm>

#include "Cube/ValueSupport.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

constexpr int64_t millisPerHour = 3600000;
constexpr int64_t millisPerMinute = 60000;

// Division truncates towards zero, so a negative remainder needs one more hour down: -1 ms gives
// hour 0, corrected to -1, hence -3600000. The product saturates because the floored hour can lie
// below the int64_t range.
int64_t floorToHour(int64_t millis) {
    int64_t hours = millis / millisPerHour;
    if (millis % millisPerHour < 0) --hours;
    return saturatingMultiply(hours, millisPerHour);
}

}  // namespace

namespace BurnRateCalculator {

std::optional<BurnWindow> currentWindow(const std::vector<TimedUsage>& turns, int64_t nowMillis) {
    std::vector<const TimedUsage*> sorted;
    sorted.reserve(turns.size());
    for (const TimedUsage& turn : turns) sorted.push_back(&turn);
    std::stable_sort(sorted.begin(), sorted.end(), [](const TimedUsage* a, const TimedUsage* b) { return a->millis < b->millis; });

    bool open = false;
    int64_t start = 0;
    std::vector<const TimedUsage*> window;
    for (const TimedUsage* turn : sorted) {
        if (turn->millis > nowMillis) break;
        // A turn exactly at the end belongs to the next window. A turn at 09:40 opens 09:00 to
        // 14:00; one at 13:59 joins it, and one at 14:00 opens a new window and clears the old
        // turns.
        if (!open || turn->millis >= saturatingAdd(start, windowLength)) {
            open = true;
            start = floorToHour(turn->millis);
            window.clear();
        }
        window.push_back(turn);
    }
    if (!open) return std::nullopt;
    const int64_t end = saturatingAdd(start, windowLength);
    // The last window found may have closed with no turn after it.
    if (nowMillis >= end) return std::nullopt;

    BurnWindow result;
    result.start = start;
    result.end = end;
    for (const TimedUsage* turn : window) result.usage += turn->usage;
    const int64_t elapsedMillis = nowMillis - start;  // 0 to windowLength: cannot overflow
    const int64_t remainingMillis = end - nowMillis;
    // The one-minute floor avoids a division by zero at the opening instant and tempers early
    // rates: a cost of 0.10 after 10 seconds counts as 6 per hour, not 36, and projects to 30.
    const double hours = static_cast<double>(std::max(elapsedMillis, millisPerMinute)) / static_cast<double>(millisPerHour);
    result.elapsed = static_cast<double>(elapsedMillis) / 1000.0;
    result.remaining = static_cast<double>(remainingMillis) / 1000.0;
    result.costPerHour = result.usage.cost / hours;
    result.tokensPerMinute = static_cast<double>(result.usage.tokens.total()) / (hours * 60);
    // The 5 is windowLength in hours and has to change with it.
    result.projectedCost = 5 * result.costPerHour;
    return result;
}

}  // namespace BurnRateCalculator

void to_json(json::Json& out, const BurnWindow& w) {
    out = json::Json{{"start", instantToJson(w.start)},
                     {"end", instantToJson(w.end)},
                     {"usage", w.usage},
                     {"elapsed", w.elapsed},
                     {"remaining", w.remaining},
                     {"costPerHour", w.costPerHour},
                     {"tokensPerMinute", w.tokensPerMinute},
                     {"projectedCost", w.projectedCost}};
}

void from_json(const json::Json& in, BurnWindow& w) {
    // Decoded into a local so that a missing or malformed key leaves w as it was.
    BurnWindow decoded;
    decoded.start = detail::instantFromJson(json::require(in, "start"), "start");
    decoded.end = detail::instantFromJson(json::require(in, "end"), "end");
    decoded.usage = json::require(in, "usage").get<UsageMeasure>();
    decoded.elapsed = json::requireDouble(in, "elapsed");
    decoded.remaining = json::requireDouble(in, "remaining");
    decoded.costPerHour = json::requireDouble(in, "costPerHour");
    decoded.tokensPerMinute = json::requireDouble(in, "tokensPerMinute");
    decoded.projectedCost = json::requireDouble(in, "projectedCost");
    w = decoded;
}

}  // namespace quendar::core
