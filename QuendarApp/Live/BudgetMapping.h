#pragma once
// Between the application's plan settings and the core's saved subscription plan.

#include <optional>

#include "Analyses/SubscriptionPlan.h"
#include "Data/BudgetRecords.h"

namespace quendar::app {

struct BudgetMapping {
    BudgetMapping() = delete;

    // No plan: `none` at 0. A name that is one of the plans' raw values is that plan ("custom"
    // with no name); any other name is a custom plan of that name.
    static PlanSettings plan(const std::optional<core::SubscriptionPlan>& plan);

    // The plan's raw value, or for a custom plan its name trimmed and cut to 60 characters ("custom"
    // when that is empty or a raw value); the price 0 for `none`, at or below 0 or not finite.
    static core::SubscriptionPlan corePlan(const PlanSettings& settings);
};

}  // namespace quendar::app
