#pragma once
// The month-end projection of spend from the month's daily costs so far, with a likely band
// around it and whether enough days have been seen to trust it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Cube/DailyReports.h"
#include "Foundation/DateRange.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"

namespace quendar::core {

struct MonthForecast {
    DateRange month;           // the month holding today
    double spentSoFar = 0;     // today included
    double elapsedDays = 0;    // whole days before today plus the part of today
    double remainingDays = 0;  // never below 0
    double dailyRate = 0;
    double projected = 0;
    double low = 0;  // never below spentSoFar
    double high = 0;
    int64_t daysWithData = 0;  // completed days with turns
    bool isReliable = false;

    // projected when reliable.
    std::optional<double> projection() const;
    // low ... max(low, high) when reliable.
    std::optional<std::pair<double, double>> likelyRange() const;
    // Why there is no projection; absent when reliable.
    std::optional<std::string> unreliableReason() const;

    friend bool operator==(const MonthForecast&, const MonthForecast&) = default;
};

// Every key is required when reading; the derived values are not written.
void to_json(json::Json& out, const MonthForecast& forecast);
void from_json(const json::Json& in, MonthForecast& forecast);

namespace Forecaster {

inline constexpr int64_t minimumDaysWithData = 3;

// Rows in any order; those outside today's month or after today are ignored. todayFraction is
// the part of today gone by, counted as 1/24 to 1.
MonthForecast forecast(const std::vector<DailyUsage>& daily, const LocalDate& today, double todayFraction);

// Sample standard deviation; absent for fewer than two values.
std::optional<double> standardDeviation(const std::vector<double>& values);

}  // namespace Forecaster

}  // namespace quendar::core
