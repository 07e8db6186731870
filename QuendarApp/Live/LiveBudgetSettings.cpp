// Budgets, alert switches and the subscription plan of the live provider.

#include <cmath>

#include "Analyses/BudgetSettings.h"
#include "Foundation/Unicode.h"
#include "Live/BudgetMapping.h"
#include "Live/LiveProvider.h"

namespace quendar::app {

namespace {

// Counted in graphemes, not bytes, so the cut never splits an accented letter or an emoji.
constexpr size_t kLongestPlanName = 60;

}  // namespace

PlanSettings BudgetMapping::plan(const std::optional<core::SubscriptionPlan>& plan) {
    if (!plan) return PlanSettings{SubscriptionPlan::none, 0, ""};
    if (const std::optional<SubscriptionPlan> known = parseSubscriptionPlan(plan->name))
        return PlanSettings{*known, plan->monthlyPrice, ""};
    return PlanSettings{SubscriptionPlan::custom, plan->monthlyPrice, plan->name};
}

core::SubscriptionPlan BudgetMapping::corePlan(const PlanSettings& settings) {
    std::string name(toString(settings.plan));
    if (settings.plan == SubscriptionPlan::custom) {
        // The name starts as the raw value for a custom plan and is replaced only by a usable one.
        // A custom name equal to another plan's raw value would be read back by plan() as that
        // plan, so it is dropped.
        const std::string trimmed = core::unicode::trimmedWhiteSpace(settings.customName);
        if (!trimmed.empty() && !parseSubscriptionPlan(trimmed))
            name = core::unicode::graphemePrefix(trimmed, kLongestPlanName);
    }
    // The store refuses a price that is not a finite number.
    double price = settings.plan == SubscriptionPlan::none ? 0 : settings.monthlyPrice;
    // The finite check is needed beside the comparison, because NaN <= 0 is false and infinity is
    // above 0.
    if (!std::isfinite(price) || price <= 0) price = 0;
    return core::SubscriptionPlan(std::move(name), price);
}

std::pair<BudgetSettings, PlanSettings> LiveProvider::budgetSettings(std::stop_token stop) {
    return readBudgetSettings(stop);
}

// Joins two sources: the limits and the plan come from the usage service, the two alert switches
// from the application's own settings.
std::pair<BudgetSettings, PlanSettings> LiveProvider::readBudgetSettings(const std::stop_token& stop) const {
    const core::BudgetSettings budgets = ask(stop, [](core::UsageService& usage) { return usage.budgetSettings(); });
    const std::optional<core::SubscriptionPlan> plan =
        ask(stop, [](core::UsageService& usage) { return usage.subscriptionPlan(); });
    return {BudgetSettings{budgets.dailyLimit, budgets.monthlyLimit, settings_.alertAt80(), settings_.alertAt100()},
            BudgetMapping::plan(plan)};
}

void LiveProvider::updateBudgetSettings(const BudgetSettings& settings, std::stop_token stop) {
    // The 80 % alert and the service's warning level are the same threshold.
    const core::BudgetSettings budgets(settings.dailyBudget, settings.monthlyBudget, 0.8);
    // The limits are written first. If this throws, the switches stay as they were and no change
    // is signalled.
    askWrite(stop, [&](core::UsageService& usage) { usage.updateBudgetSettings(budgets); });
    try {
        settings_.setAlerts(settings.alertAt80, settings.alertAt100);
    } catch (const ProviderError&) {
        changes_->signal();  // the budgets themselves were saved
        throw;
    }
    changes_->signal();
}

void LiveProvider::updatePlanSettings(const PlanSettings& plan, std::stop_token stop) {
    std::optional<core::SubscriptionPlan> value;
    // `none` is stored as no plan at all, which plan() reads back as `none` at price 0.
    if (plan.plan != SubscriptionPlan::none) value = BudgetMapping::corePlan(plan);
    askWrite(stop, [&](core::UsageService& usage) { usage.updateSubscriptionPlan(value); });
    // Reached only once the write has succeeded, so listeners don't reload for a change that
    // wasn't made.
    changes_->signal();
}

}  // namespace quendar::app
