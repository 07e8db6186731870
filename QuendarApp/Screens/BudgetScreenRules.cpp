/*
 * Pure functions that turn spend, budgets and forecasts into the screen's wording and verdicts,
 * with no state between calls. An absent budget and a budget of zero are different cases: absent
 * gives a text of its own or no result, while zero is compared like any other amount, and only the
 * ring treats the two alike. Being over is a strict comparison throughout, so spending exactly the
 * budget still counts as within it.
 */
#include "Screens/BudgetScreenRules.h"

#include "Support/Fmt.h"
#include "Support/QtText.h"

namespace quendar::app::BudgetScreenRules {

namespace {

QString money(double dollars) { return QString::fromStdString(Fmt::currency(dollars)); }

}  // namespace

bool showsRing(std::optional<double> budget) { return budget && *budget > 0; }

QString budgetLine(std::optional<double> budget) {
    return budget ? QStringLiteral("of ") + money(*budget) : QStringLiteral("No budget set");
}

// With a budget of 10, spending 12.5 gives "Over by $2.50", and spending exactly 10 falls through
// to "$0.00 left". The subtraction is turned round in each branch so that the amount shown is
// never negative.
std::optional<Remaining> remaining(double spent, std::optional<double> budget) {
    if (!budget) return std::nullopt;
    if (spent > *budget) return Remaining{QStringLiteral("Over by ") + money(spent - *budget), true};
    return Remaining{money(*budget - spent) + QStringLiteral(" left"), false};
}

QString monthNote(int64_t daysElapsed, int64_t daysInMonth) {
    return QStringLiteral("Day %1 of %2").arg(daysElapsed).arg(daysInMonth);
}

bool isOverBudget(double cost, std::optional<double> dailyBudget) { return dailyBudget && cost > *dailyBudget; }

// For costs of 4, 5 and 6 against a daily budget of 5 the count is 1. Without a budget it is 0,
// because isOverBudget is then false for every day.
int64_t overBudgetDays(const std::vector<DailyUsage>& days, std::optional<double> dailyBudget) {
    int64_t count = 0;
    for (const DailyUsage& day : days) {
        if (isOverBudget(day.cost, dailyBudget)) ++count;
    }
    return count;
}

QString dailySubtitle(std::optional<double> dailyBudget) {
    if (!dailyBudget) return QStringLiteral("No daily budget set");
    return QStringLiteral("Dashed line: the ") + money(*dailyBudget) + QStringLiteral(" daily budget") + qtText(Fmt::middleDot) +
           QStringLiteral("days above it in amber");
}

QString dailyAccessibilityValue(int64_t overDays) { return QStringLiteral("%1 days over the daily budget").arg(overDays); }

ForecastVerdict verdict(const MonthForecast& forecast, std::optional<double> budget) {
    // This test has to come first: the line below dereferences the budget. A projection of 100
    // against a budget of 100 is within budget.
    if (!forecast.isReliable || !budget) return ForecastVerdict::none;
    return forecast.projected > *budget ? ForecastVerdict::aboveBudget : ForecastVerdict::withinBudget;
}

QString likelyRange(const MonthForecast& forecast) {
    return QStringLiteral("likely ") + money(forecast.low) + qtText(Fmt::rangeDash) + money(forecast.high);
}

}  // namespace quendar::app::BudgetScreenRules
