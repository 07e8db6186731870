// The budget screen with its plan-value months, and the budget alerts that are due.

#include "Analyses/BudgetStatus.h"
#include "Analyses/PlanValue.h"
#include "Live/BudgetMapping.h"
#include "Live/LiveProvider.h"

namespace quendar::app {

namespace {

// The month is keyed by its first day even when its period starts later, and the last field marks
// a partial month. A period of 2026-11-01 to 2026-11-18 is partial; one ending on 2026-11-30 is
// whole.
PlanMonth planMonth(const core::PlanMonth& month) {
    const core::LocalDate& start = month.period.start();
    const bool whole = start.day() == 1 && month.period.end() == start.lastOfMonth();
    return PlanMonth{CalendarDay{static_cast<int>(start.year()), static_cast<int>(start.month()), 1}, month.apiValue,
                     month.planCost, !whole};
}

core::BudgetKind coreKind(BudgetAlertNotice::Budget budget) {
    return budget == BudgetAlertNotice::Budget::daily ? core::BudgetKind::daily : core::BudgetKind::monthly;
}

}  // namespace

// The filter is resolved for its time zone and month context, but the plan months are read by days
// alone, from the query's first day through today, so the chosen range doesn't cut them short.
BudgetData LiveProvider::budget(const UsageFilter& filter, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    auto [settings, plan] = readBudgetSettings(stop);
    LiveMonthContext month = monthContext(query, stop);

    // Without a first day the span is today alone. The next line does the same for a first day
    // later than today, which would otherwise make the range run backwards.
    CalendarDay start = query.firstDay.value_or(query.today);
    if (query.today < start) start = query.today;
    // Without a plan this still gives a value, the one for `none` at price 0, so the calculator
    // needs no separate case.
    const core::SubscriptionPlan corePlan = BudgetMapping::corePlan(plan);
    const std::vector<core::DailyUsage> rows = ask(stop, [&](core::UsageService& usage) {
        return usage.daily(LiveConvert::daysFilter(start, query.today), query.timeZone);
    });
    const core::PlanValueReport report = core::PlanValueCalculator::report(corePlan, rows);

    BudgetData data;
    data.settings = settings;
    data.plan = plan;
    data.snapshot = month.snapshot;
    data.forecast = std::move(month.forecast);
    data.monthDays = std::move(month.days);
    data.planMonths.reserve(report.months.size());
    for (const core::PlanMonth& value : report.months) data.planMonths.push_back(planMonth(value));
    return data;
}

std::vector<BudgetAlertNotice> LiveProvider::budgetAlertsToDeliver(TimeZoneChoice timeZone, std::stop_token stop) {
    const core::TimeZone zone = app::timeZone(timeZone);
    // One instant for both readings, so a notice never pairs a period with the next period's spend.
    const int64_t now = currentMillis();
    const std::vector<core::BudgetAlertRecord> records =
        ask(stop, [&](core::UsageService& usage) { return usage.budgetAlertsToDeliver(now, zone); });
    // Nothing due spares the two further readings.
    if (records.empty()) return {};
    const core::BudgetSettings budgets = ask(stop, [](core::UsageService& usage) { return usage.budgetSettings(); });
    const core::BudgetStatus status =
        ask(stop, [&](core::UsageService& usage) { return usage.budgetStatus(budgets, now, zone); });

    std::vector<BudgetAlertNotice> notices;
    for (const core::BudgetAlertRecord& record : records) {
        const std::optional<core::BudgetProgress>& progress = status.progress(record.kind);
        // A record whose budget has no progress in the status, such as one without a limit, is
        // skipped and the remaining ones still go out.
        if (!progress) continue;
        BudgetAlertNotice notice;
        notice.budget = record.kind == core::BudgetKind::daily ? BudgetAlertNotice::Budget::daily
                                                                : BudgetAlertNotice::Budget::monthly;
        notice.isExceeded = record.level == core::BudgetLevel::exceeded;
        notice.period = ResolvedRange::from(record.period);
        // The amounts are those of the status just read, not ones kept with the record.
        notice.spent = progress->spent;
        notice.limit = progress->limit;
        notices.push_back(notice);
    }
    return notices;
}

// Turns each notice back into the record it came from by budget, period and level; the amounts
// play no part. Fetching the notices uses a plain read, so this call is what reports them as
// delivered, and the period and level must come back unchanged.
void LiveProvider::markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>& notices, std::stop_token stop) {
    std::vector<core::BudgetAlertRecord> records;
    records.reserve(notices.size());
    for (const BudgetAlertNotice& notice : notices) {
        records.push_back(core::BudgetAlertRecord{
            coreKind(notice.budget), core::DateRange(notice.period.start.coreDate(), notice.period.end.coreDate()),
            notice.isExceeded ? core::BudgetLevel::exceeded : core::BudgetLevel::warning});
    }
    askWrite(stop, [&](core::UsageService& usage) { usage.markBudgetAlertsDelivered(records); });
}

}  // namespace quendar::app
