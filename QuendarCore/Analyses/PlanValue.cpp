/*
 * Weighs usage at API prices against a flat subscription, one calendar month at a time. report()
 * groups the daily rows by month and charges each group for the days it covers; totals and
 * multiples are summed from those entries on each call, so they follow any change to months.
 */
#include "Analyses/PlanValue.h"

#include <map>
#include <set>

#include "Foundation/JsonSupport.h"

namespace quendar::core {

double PlanMonth::multiple() const { return planCost > 0 ? apiValue / planCost : 0; }

double PlanValueReport::totalValue() const {
    double total = 0;
    for (const PlanMonth& month : months) total += month.apiValue;
    return total;
}

double PlanValueReport::totalPaid() const {
    double total = 0;
    for (const PlanMonth& month : months) total += month.planCost;
    return total;
}

// Divides the sums instead of averaging the monthly multiples: values 30 and 20 against costs 10
// and 20 give 50 / 30, about 1.67, not the mean of 3 and 1.
double PlanValueReport::multiple() const {
    const double paid = totalPaid();
    return paid > 0 ? totalValue() / paid : 0;
}

namespace PlanValueCalculator {

PlanValueReport report(const SubscriptionPlan& plan, const std::vector<DailyUsage>& daily) {
    struct Group {
        double apiValue = 0;
        // A set counts a repeated date once and keeps the first and last day at its ends.
        std::set<LocalDate> dates;
    };
    std::map<LocalDate, Group> byMonth;  // keyed by the month's first day, so oldest first
    for (const DailyUsage& row : daily) {
        Group& group = byMonth[row.date.firstOfMonth()];
        group.apiValue += row.usage.cost;
        group.dates.insert(row.date);
    }

    PlanValueReport result{plan, {}};
    for (const auto& [first, group] : byMonth) {
        const double covered = static_cast<double>(group.dates.size());
        const double daysInMonth = static_cast<double>(first.daysInMonth());
        // A group exists only once a date was added, so both ends are there. The period may span
        // gaps, but the price counts covered dates: rows for 1 and 10 June at a price of 30 give a
        // ten-day period and a cost of 30 * 2 / 30 = 2.
        result.months.push_back(PlanMonth{DateRange(*group.dates.begin(), *group.dates.rbegin()), group.apiValue,
                                          plan.monthlyPrice * (covered / daysInMonth)});
    }
    return result;
}

}  // namespace PlanValueCalculator

void to_json(json::Json& out, const PlanMonth& month) {
    out = json::Json{{"period", month.period}, {"apiValue", month.apiValue}, {"planCost", month.planCost}};
}

void from_json(const json::Json& in, PlanMonth& month) {
    month = PlanMonth{json::require(in, "period").get<DateRange>(), json::requireDouble(in, "apiValue"),
                      json::requireDouble(in, "planCost")};
}

void to_json(json::Json& out, const PlanValueReport& report) {
    out = json::Json{{"plan", report.plan}, {"months", report.months}};
}

void from_json(const json::Json& in, PlanValueReport& report) {
    report = PlanValueReport{json::require(in, "plan").get<SubscriptionPlan>(),
                             json::require(in, "months").get<std::vector<PlanMonth>>()};
}

}  // namespace quendar::core
