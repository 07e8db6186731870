/*
 * Adds up the month's day rows in one pass for spend and curve, then joins them with the core's
 * forecast and the budgets.
 */
#include "Live/LiveMonthContext.h"

namespace quendar::app {

LiveMonthContext LiveMonthContext::make(std::vector<DailyUsage> days, const core::MonthForecast& forecast,
                                        const CalendarDay& today, const BudgetSettings& settings) {
    double monthSpend = 0;
    std::vector<MonthForecast::CumulativePoint> cumulative;
    cumulative.reserve(days.size());
    for (const DailyUsage& row : days) {
        monthSpend += row.cost;
        // Costs of 2, 3 and 1 give points at 2, 5 and 6, so the rows must come oldest first.
        cumulative.push_back({row.day, monthSpend});
    }

    double todaySpend = 0;
    for (const DailyUsage& row : days) {
        if (row.day == today) {
            todaySpend = row.cost;
            break;
        }
    }

    LiveMonthContext context;
    context.snapshot = BudgetSnapshot{todaySpend, settings.dailyBudget, monthSpend, settings.monthlyBudget};
    context.forecast.monthToDate = monthSpend;
    context.forecast.projected = forecast.projected;
    context.forecast.low = forecast.low;
    context.forecast.high = forecast.high;
    // Counts rows, not dates, so days without usage need a row as well.
    context.forecast.daysElapsed = static_cast<int64_t>(days.size());
    // Both ends count: the 1st to the 30th is 29 + 1.
    context.forecast.daysInMonth = forecast.month.end().daysSinceEpoch() - forecast.month.start().daysSinceEpoch() + 1;
    context.forecast.cumulative = std::move(cumulative);
    context.forecast.daysWithData = forecast.daysWithData;
    context.forecast.isReliable = forecast.isReliable;
    // Moved last, because the sums and the row count above still read it.
    context.days = std::move(days);
    return context;
}

}  // namespace quendar::app
