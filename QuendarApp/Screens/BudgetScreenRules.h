#pragma once
// The budget screen's texts and comparisons: the progress cards' lines, the daily chart's
// over-budget days, and the forecast's verdict against the monthly budget.

#include "Data/OverviewRecords.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace quendar::app::BudgetScreenRules {

// The third line of a progress card: "Over by $2.50" (critical) or "$0.00 left".
struct Remaining {
    QString text;
    bool isOver = false;
    friend bool operator==(const Remaining&, const Remaining&) = default;
};

// Only a budget above 0 draws the ring.
bool showsRing(std::optional<double> budget);
// "No budget set", or "of $10.00".
QString budgetLine(std::optional<double> budget);
// None without a budget; over only when spent is strictly above it.
std::optional<Remaining> remaining(double spent, std::optional<double> budget);
// "Day 12 of 30".
QString monthNote(int64_t daysElapsed, int64_t daysInMonth);

// Strictly above the daily budget; never without one.
bool isOverBudget(double cost, std::optional<double> dailyBudget);
int64_t overBudgetDays(const std::vector<DailyUsage>& days, std::optional<double> dailyBudget);
// "No daily budget set", or "Dashed line: the $5.00 daily budget · days above it in amber".
QString dailySubtitle(std::optional<double> dailyBudget);
// "1 days over the daily budget".
QString dailyAccessibilityValue(int64_t overDays);

enum class ForecastVerdict { none, withinBudget, aboveBudget };
// None when the forecast is not reliable or there is no budget; above only strictly above.
ForecastVerdict verdict(const MonthForecast& forecast, std::optional<double> budget);
// "likely $80.00 – $120.00".
QString likelyRange(const MonthForecast& forecast);

}  // namespace quendar::app::BudgetScreenRules
