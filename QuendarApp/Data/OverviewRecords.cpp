/*
 * Computes hashes for the overview screen's records, converts headline kinds to and from text and
 * supplies the two fixed texts about the forecast. The larger records build on the smaller ones:
 * the overview's hash takes in its budget, forecast, insights and shares.
 */
#include "Data/OverviewRecords.h"

#include "Analyses/Forecast.h"

namespace quendar::app {

size_t DailyUsage::hashValue() const { return RecordHasher().add(day, tokens, cost, turns).value(); }

std::string_view toString(HeadlineKind kind) {
    switch (kind) {
    case HeadlineKind::cost: return "cost";
    case HeadlineKind::sessions: return "sessions";
    case HeadlineKind::turns: return "turns";
    case HeadlineKind::input: return "input";
    case HeadlineKind::output: return "output";
    case HeadlineKind::cacheRead: return "cacheRead";
    case HeadlineKind::cacheWrite: return "cacheWrite";
    case HeadlineKind::subagentTokens: return "subagentTokens";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. With no
    // default case above, a compiler can warn when a new kind is left out.
    return "cost";
}

std::optional<HeadlineKind> parseHeadlineKind(std::string_view text) {
    // Only kinds listed in the array can be found, so a new kind needs an entry there as well as a
    // case above.
    for (HeadlineKind kind : kAllHeadlineKinds)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

size_t HeadlineMetric::hashValue() const { return RecordHasher().add(kind, value).value(); }

size_t MonthForecast::CumulativePoint::hashValue() const { return RecordHasher().add(day, amount).value(); }

const std::string& MonthForecast::method() {
    // Static storage keeps the returned reference valid across calls.
    static const std::string text =
        "The month so far plus its average daily spend for each remaining day; the likely range (about 80 %) "
        "widens with how much daily spend has varied.";
    return text;
}

const std::string& MonthForecast::notEnoughData() {
    static const std::string text =
        "Not enough data yet (needs " + std::to_string(core::Forecaster::minimumDaysWithData) + " days)";
    return text;
}

size_t MonthForecast::hashValue() const {
    return RecordHasher()
        .add(monthToDate, projected, low, high, daysElapsed, daysInMonth, cumulative, daysWithData, isReliable)
        .value();
}

size_t BudgetSnapshot::hashValue() const {
    return RecordHasher().add(todaySpend, dailyBudget, monthSpend, monthlyBudget).value();
}

size_t ModelShareSlice::hashValue() const { return RecordHasher().add(model, tokens, share, cost).value(); }

size_t ProjectSummary::hashValue() const { return RecordHasher().add(name, sessions, tokens, cost).value(); }

size_t OverviewData::hashValue() const {
    return RecordHasher()
        .add(range, comparison, headlines, days, budget, forecast, topInsights, modelShare, topProjects, uncostedTokens)
        .value();
}

}  // namespace quendar::app
