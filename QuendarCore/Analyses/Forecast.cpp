/*
 * Averages the month's spend over the time elapsed and extends that rate to the end of the month.
 * The band around the result widens with the day-to-day spread and with the square root of the
 * days left. forecast fills in every figure even when there is little data; the accessors of
 * MonthForecast withhold the projection and range until enough days had usage.
 */
#include "Analyses/Forecast.h"

#include <algorithm>
#include <cmath>

#include "Foundation/JsonSupport.h"

namespace quendar::core {

namespace {

// The standard normal 90th percentile: low to high is a central 80 % band.
constexpr double bandQuantile = 1.2816;

}  // namespace

std::optional<double> MonthForecast::projection() const {
    if (!isReliable) return std::nullopt;
    return projected;
}

std::optional<std::pair<double, double>> MonthForecast::likelyRange() const {
    if (!isReliable) return std::nullopt;
    // low is floored at the spend so far but high is not, so a negative rate could put high
    // beneath low. The max keeps the pair in order.
    return std::pair(low, std::max(low, high));
}

std::optional<std::string> MonthForecast::unreliableReason() const {
    if (isReliable) return std::nullopt;
    return "A projection needs at least " + std::to_string(Forecaster::minimumDaysWithData) +
           " days with usage this month (so far: " + std::to_string(daysWithData) + ").";
}

namespace Forecaster {

// Dividing by n - 1 is why two values are needed. For 2, 4 and 6 the mean is 4, the squares sum to
// 8, and the root of 8 / 2 is 2.
std::optional<double> standardDeviation(const std::vector<double>& values) {
    if (values.size() < 2) return std::nullopt;
    const double n = static_cast<double>(values.size());
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / n;
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / (n - 1));
}

MonthForecast forecast(const std::vector<DailyUsage>& daily, const LocalDate& today, double todayFraction) {
    MonthForecast result;
    result.month = DateRange::monthContaining(today);

    std::vector<double> completedCosts;
    for (const DailyUsage& row : daily) {
        if (!result.month.contains(row.date) || today < row.date) continue;
        result.spentSoFar += row.usage.cost;
        // Today is still running, so its cost counts as spent but stays out of the spread and the
        // day count.
        if (row.date < today) {
            completedCosts.push_back(row.usage.cost);
            if (row.usage.turns > 0) ++result.daysWithData;
        }
    }

    const double fullDays = static_cast<double>(result.month.start().daysUntil(today));
    const double daysInMonth = static_cast<double>(result.month.dayCount());
    // A NaN fraction counts as the floor rather than making every figure NaN.
    double fraction = todayFraction;
    // The floor also keeps elapsedDays above 0 on the first of the month, when fullDays is 0, so
    // the rate below can be divided out.
    if (!(fraction > 1.0 / 24)) fraction = 1.0 / 24;
    else if (fraction > 1) fraction = 1;
    result.elapsedDays = fullDays + fraction;
    // With 105 spent by noon on the 11th of a 30-day month, 10.5 days have elapsed and the rate is
    // 10. The remaining 19.5 days add 195, so 300 is projected.
    result.dailyRate = result.spentSoFar / result.elapsedDays;
    result.remainingDays = daysInMonth - result.elapsedDays;
    if (result.remainingDays <= 0) result.remainingDays = 0;

    // With fewer than two completed days there is no deviation, and the daily rate stands in for
    // it.
    const double spread = standardDeviation(completedCosts).value_or(result.dailyRate);
    // Treats days as independent, so their variances add and the band grows with the root of their
    // number. A spread of 5 over 16 days gives 4 * 5 * 1.2816, about 25.6.
    const double band = std::sqrt(result.remainingDays) * (spread * bandQuantile);
    const double ahead = result.dailyRate * result.remainingDays;
    result.projected = ahead + result.spentSoFar;
    // Only the part still to come is floored at 0; money already spent is certain.
    result.low = std::max(ahead - band, 0.0) + result.spentSoFar;
    result.high = band + (ahead + result.spentSoFar);
    result.isReliable = result.daysWithData >= minimumDaysWithData;
    return result;
}

}  // namespace Forecaster

void to_json(json::Json& out, const MonthForecast& f) {
    out = json::Json{{"month", f.month},
                     {"spentSoFar", f.spentSoFar},
                     {"elapsedDays", f.elapsedDays},
                     {"remainingDays", f.remainingDays},
                     {"dailyRate", f.dailyRate},
                     {"projected", f.projected},
                     {"low", f.low},
                     {"high", f.high},
                     {"daysWithData", f.daysWithData},
                     {"isReliable", f.isReliable}};
}

void from_json(const json::Json& in, MonthForecast& f) {
    MonthForecast decoded;
    decoded.month = json::require(in, "month").get<DateRange>();
    decoded.spentSoFar = json::requireDouble(in, "spentSoFar");
    decoded.elapsedDays = json::requireDouble(in, "elapsedDays");
    decoded.remainingDays = json::requireDouble(in, "remainingDays");
    decoded.dailyRate = json::requireDouble(in, "dailyRate");
    decoded.projected = json::requireDouble(in, "projected");
    decoded.low = json::requireDouble(in, "low");
    decoded.high = json::requireDouble(in, "high");
    decoded.daysWithData = json::requireInt64(in, "daysWithData");
    decoded.isReliable = json::requireBool(in, "isReliable");
    f = decoded;
}

}  // namespace quendar::core
