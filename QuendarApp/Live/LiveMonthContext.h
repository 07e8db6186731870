#pragma once
// The current calendar month as the overview, the budget screen and the menu bar show it: today's
// and the month's spend against the budgets, the month-end forecast with its cumulative curve, and
// the month's days. It always covers all of the data, whatever a screen's filter.

#include <vector>

#include "Analyses/Forecast.h"
#include "Data/BudgetRecords.h"
#include "Data/CalendarDay.h"
#include "Data/OverviewRecords.h"

namespace quendar::app {

struct LiveMonthContext {
    BudgetSnapshot snapshot;
    MonthForecast forecast;
    std::vector<DailyUsage> days;  // the first of the month through today, oldest first

    // From the month's day rows (oldest first), the core's forecast of the month, today and the
    // budgets. The month's spend is the sum of the rows; today's spend is today's row (0 without
    // one); the forecast's range and flags are the core's, its month-to-date and curve the rows'.
    static LiveMonthContext make(std::vector<DailyUsage> days, const core::MonthForecast& forecast,
                                 const CalendarDay& today, const BudgetSettings& settings);

    friend bool operator==(const LiveMonthContext&, const LiveMonthContext&) = default;
};

}  // namespace quendar::app
