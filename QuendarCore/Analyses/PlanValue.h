#pragma once
// What a range's usage would have cost at API prices, month by month, set against the flat
// subscription price of the same days.

#include <vector>

#include "Analyses/SubscriptionPlan.h"
#include "Cube/DailyReports.h"
#include "Foundation/DateRange.h"
#include "Foundation/JsonFwd.h"

namespace quendar::core {

struct PlanMonth {
    DateRange period;    // first to last day of the month that the rows cover
    double apiValue = 0; // the rows' cost at API prices
    double planCost = 0; // the plan's price for the covered days

    // apiValue / planCost, or 0 when planCost is not above 0.
    double multiple() const;

    friend bool operator==(const PlanMonth&, const PlanMonth&) = default;
};

struct PlanValueReport {
    SubscriptionPlan plan;
    std::vector<PlanMonth> months;  // oldest first

    double totalValue() const;
    double totalPaid() const;
    // totalValue / totalPaid, or 0 when nothing was paid.
    double multiple() const;
    double netValue() const { return totalValue() - totalPaid(); }

    friend bool operator==(const PlanValueReport&, const PlanValueReport&) = default;
};

// Every key required; the derived values are not written.
void to_json(json::Json& out, const PlanMonth& month);
void from_json(const json::Json& in, PlanMonth& month);
void to_json(json::Json& out, const PlanValueReport& report);
void from_json(const json::Json& in, PlanValueReport& report);

namespace PlanValueCalculator {

// Rows in any order; each calendar month with rows gives one entry, priced by its covered days.
PlanValueReport report(const SubscriptionPlan& plan, const std::vector<DailyUsage>& daily);

}  // namespace PlanValueCalculator

}  // namespace quendar::core
