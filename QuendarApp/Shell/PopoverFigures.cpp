/*
 * Derives the popup's numbers from the records passed in and turns some of them into display text.
 * The hours since the window's start are the base of both rates, and the rate texts format those
 * results, so the lower limit on the hours protects all of them from dividing by zero. The
 * functions keep no state and can be called in any order.
 */
#include "Shell/PopoverFigures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Support/Fmt.h"
#include "Support/QtText.h"

namespace quendar::app::PopoverFigures {

namespace {

// The result is negative when the second moment is earlier; both callers limit it to their own
// range.
double secondsBetween(int64_t fromMillis, int64_t toMillis) {
    return static_cast<double>(toMillis - fromMillis) / 1000.0;
}

}  // namespace

double windowHours(const MenuBarData& data, const BurnWindow& window) {
    // Without the one-minute floor a young window would show wild rates: $0.50 after 10 seconds
    // would be $180 an hour, but counts as $30 here. The floor also covers a start that lies after
    // the record's moment.
    return std::max(1.0 / 60.0, secondsBetween(window.start, data.now) / 3600.0);
}

double costPerHour(const MenuBarData& data, const BurnWindow& window) { return window.cost / windowHours(data, window); }

int64_t tokensPerHour(const MenuBarData& data, const BurnWindow& window) {
    const double rate = std::round(static_cast<double>(window.tokens) / windowHours(data, window));
    if (!std::isfinite(rate)) return 0;
    // The largest int64_t has no exact double and rounds up to 2^63, one too many. Hence the test
    // below includes equality: converting that value back would be undefined behaviour.
    constexpr double largest = static_cast<double>(std::numeric_limits<int64_t>::max());
    if (rate >= largest) return std::numeric_limits<int64_t>::max();
    if (rate <= -largest) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rate);
}

double elapsedFraction(const MenuBarData& data, const BurnWindow& window) {
    const double span = secondsBetween(window.start, window.end);
    // An empty or reversed window has no share to compute, so it is either over or not yet over.
    // Otherwise, 90 minutes into a five-hour window gives 0.3.
    if (!(span > 0)) return data.now >= window.end ? 1.0 : 0.0;
    return std::clamp(secondsBetween(window.start, data.now) / span, 0.0, 1.0);
}

double fourteenDayTotal(const MenuBarData& data) {
    double total = 0;
    for (const DailyUsage& day : data.lastFourteenDays) total += day.cost;
    return total;
}

std::optional<double> budgetFraction(double spend, const std::optional<double>& budget) {
    // Written as a negated comparison so that a NaN budget also counts as none.
    if (!budget || !(*budget > 0)) return std::nullopt;
    return spend / *budget;
}

bool hasBudget(const BudgetSnapshot& budget) {
    return (budget.dailyBudget && *budget.dailyBudget > 0) || (budget.monthlyBudget && *budget.monthlyBudget > 0);
}

QString costRateText(const MenuBarData& data, const BurnWindow& window) {
    return qtText(Fmt::currency(costPerHour(data, window))) + QStringLiteral(" / hour");
}

QString tokenRateText(const MenuBarData& data, const BurnWindow& window) {
    return qtText(Fmt::compact(tokensPerHour(data, window))) + QStringLiteral(" tokens / hour \u00B7 ") +
           qtText(Fmt::compact(window.tokens)) + QStringLiteral(" so far");
}

QString typicalDayText(const MenuBarData& data) {
    return QStringLiteral("Typical day ") + qtText(Fmt::currency(data.typicalDayCost)) + QStringLiteral(" \u00B7 by now ") +
           qtText(Fmt::currency(data.typicalByNow));
}

QString scanText(const ScanState& scan, bool isDemo, int64_t nowMillis) {
    // The order of the tests sets the priority: a running scan hides an earlier result, and a
    // summary is looked for before a failure.
    if (scan.isRunning()) return QStringLiteral("Scanning\u2026");
    if (const ScanSummary* summary = scan.summary())
        return QStringLiteral("Updated ") + qtText(Fmt::timeOnDayOf(summary->finishedAt, nowMillis));
    if (scan.failure() != nullptr) return QStringLiteral("Scan failed");
    return isDemo ? QStringLiteral("Demo data") : QString();
}

}  // namespace quendar::app::PopoverFigures
