/*
 * Builds, stores and hashes the flat-rate plan, limiting the price on construction but not on
 * decoding.
 */
#include "Analyses/SubscriptionPlan.h"

#include <utility>

#include "Foundation/JsonSupport.h"

namespace quendar::core {

SubscriptionPlan::SubscriptionPlan(std::string name, double monthlyPrice)
    : name(std::move(name)), monthlyPrice(monthlyPrice > 0 ? monthlyPrice : 0) {}

void to_json(json::Json& out, const SubscriptionPlan& plan) {
    out = json::Json{{"name", plan.name}, {"monthlyPrice", plan.monthlyPrice}};
}

void from_json(const json::Json& in, SubscriptionPlan& plan) {
    SubscriptionPlan decoded;
    // Setting the fields directly bypasses the limiting constructor, so a stored price of -5 is
    // read back as -5.
    decoded.name = json::requireString(in, "name");
    decoded.monthlyPrice = json::requireDouble(in, "monthlyPrice");
    plan = std::move(decoded);
}

}  // namespace quendar::core

size_t std::hash<quendar::core::SubscriptionPlan>::operator()(const quendar::core::SubscriptionPlan& plan) const noexcept {
    // Multiplication binds tighter than ^, so the name's hash is spread before the price's hash is
    // mixed in.
    return std::hash<std::string>{}(plan.name) * 1000003u ^ std::hash<double>{}(plan.monthlyPrice);
}
