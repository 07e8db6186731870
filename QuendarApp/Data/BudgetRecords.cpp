/*
 * Converts budget and plan settings to JSON and back, and words the plan names and alert texts.
 * Enum values become text through `toString`, and the parsers search the list of all values for
 * the same text, so both directions share one spelling.
 */
#include "Data/BudgetRecords.h"

#include "Foundation/JsonSupport.h"
#include "Support/Fmt.h"

namespace quendar::app {

namespace json = core::json;

size_t BudgetSettings::hashValue() const {
    return RecordHasher().add(dailyBudget, monthlyBudget, alertAt80, alertAt100).value();
}

void to_json(json::Json& out, const BudgetSettings& settings) {
    out = json::Json::object();
    json::putOptional(out, "dailyBudget", settings.dailyBudget);
    json::putOptional(out, "monthlyBudget", settings.monthlyBudget);
    out["alertAt80"] = settings.alertAt80;
    out["alertAt100"] = settings.alertAt100;
}

void from_json(const json::Json& in, BudgetSettings& settings) {
    // The values are matched to the fields by position, so the order must follow the struct:
    // swapping the two budgets would still compile. The new value is complete before it is
    // assigned, so a read that throws leaves `settings` as it was.
    settings = BudgetSettings{json::optionalDouble(in, "dailyBudget"), json::optionalDouble(in, "monthlyBudget"),
                              json::requireBool(in, "alertAt80"), json::requireBool(in, "alertAt100")};
}

std::string_view toString(SubscriptionPlan plan) {
    switch (plan) {
    case SubscriptionPlan::none: return "none";
    case SubscriptionPlan::pro: return "pro";
    case SubscriptionPlan::max5: return "max5";
    case SubscriptionPlan::max20: return "max20";
    case SubscriptionPlan::team: return "team";
    case SubscriptionPlan::custom: return "custom";
    }
    return "none";
}

std::optional<SubscriptionPlan> parseSubscriptionPlan(std::string_view text) {
    // The match is exact: "max5" is found, "Max5" gives no plan. A plan left out of the list could
    // be written but not read back.
    for (SubscriptionPlan plan : kAllSubscriptionPlans)
        if (toString(plan) == text) return plan;
    return std::nullopt;
}

void to_json(json::Json& out, const SubscriptionPlan& plan) { out = std::string(toString(plan)); }

void from_json(const json::Json& in, SubscriptionPlan& plan) {
    // The type is checked first because `get_ref` throws the library's own error on a non-string.
    // This way the number 5 and an unknown name both end in the same DecodeError.
    auto parsed = in.is_string() ? parseSubscriptionPlan(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("not a subscription plan: " + in.dump());
    plan = *parsed;
}

const std::string& subscriptionPlanPricesNote() {
    static const std::string text = std::string("Built-in plan prices are assumptions set in ") + "November 2026" +
                                    " and may not be current. " + "Enter what you actually pay.";
    return text;
}

std::string PlanSettings::displayName() const {
    switch (plan) {
    case SubscriptionPlan::none: return "No plan chosen";
    case SubscriptionPlan::pro: return "Pro";
    case SubscriptionPlan::max5: return "Max 5\u00D7";
    case SubscriptionPlan::max20: return "Max 20\u00D7";
    case SubscriptionPlan::team: return "Team";
    case SubscriptionPlan::custom: return customName.empty() ? "Custom" : customName;
    }
    return "No plan chosen";
}

size_t PlanSettings::hashValue() const { return RecordHasher().add(plan, monthlyPrice, customName).value(); }

void to_json(json::Json& out, const PlanSettings& settings) {
    // The plan goes through its own `to_json`, so it is stored as a word such as "max20", and
    // reordering the enum does not change stored settings.
    out = json::Json{
        {"plan", settings.plan}, {"monthlyPrice", settings.monthlyPrice}, {"customName", settings.customName}};
}

void from_json(const json::Json& in, PlanSettings& settings) {
    settings = PlanSettings{json::require(in, "plan").get<SubscriptionPlan>(), json::requireDouble(in, "monthlyPrice"),
                            json::requireString(in, "customName")};
}

size_t PlanMonth::hashValue() const { return RecordHasher().add(monthStart, apiValue, paid, isPartial).value(); }

size_t BudgetData::hashValue() const {
    return RecordHasher().add(settings, plan, snapshot, forecast, monthDays, planMonths).value();
}

std::string BudgetAlertNotice::title() const {
    // The figure comes from the flag alone: 12.50 spent of 10.00 still gives 100 %, while the body
    // carries the real amounts.
    return std::string(budget == Budget::daily ? "Daily" : "Monthly") + " budget " +
           Fmt::percent(isExceeded ? 1.0 : 0.8, 0) + " used";
}

std::string BudgetAlertNotice::body() const {
    return std::string(budget == Budget::daily ? "Today's" : "This month's") + " estimated spend is " +
           Fmt::currency(spent) + " of " + Fmt::currency(limit) + ".";
}

size_t BudgetAlertNotice::hashValue() const {
    // The spend counts too, so two 80 % notices for the same day with 8.40 and 8.60 spent are
    // different notices.
    return RecordHasher().add(budget, isExceeded, period, spent, limit).value();
}

std::string_view toString(BudgetAlertNotice::Budget budget) {
    // Whatever is not `daily` becomes "monthly", so a third kind would need its own case here to
    // be read back as itself.
    return budget == BudgetAlertNotice::Budget::daily ? "daily" : "monthly";
}

std::optional<BudgetAlertNotice::Budget> parseNoticeBudget(std::string_view text) {
    for (BudgetAlertNotice::Budget budget : kAllNoticeBudgets)
        if (toString(budget) == text) return budget;
    return std::nullopt;
}

}  // namespace quendar::app
