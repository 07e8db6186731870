#pragma once
// The user's flat-rate subscription: a name and a monthly price in USD, kept in the settings table.

#include <cstddef>
#include <functional>
#include <string>

#include "Foundation/JsonFwd.h"

namespace quendar::core {

struct SubscriptionPlan {
    std::string name;
    double monthlyPrice = 0;  // USD per calendar month

    SubscriptionPlan() = default;
    // A price that is not above 0 (not-a-number included) becomes 0.
    SubscriptionPlan(std::string name, double monthlyPrice);

    friend bool operator==(const SubscriptionPlan&, const SubscriptionPlan&) = default;
};

// Both keys required; the stored price is kept as it stands.
void to_json(json::Json& out, const SubscriptionPlan& plan);
void from_json(const json::Json& in, SubscriptionPlan& plan);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::SubscriptionPlan> {
    size_t operator()(const quendar::core::SubscriptionPlan& plan) const noexcept;
};
