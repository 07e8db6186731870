#pragma once
// The user's budgets and subscription plan, the budget screen's record, and one budget alert that
// is due, with the texts its notification shows.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/OverviewRecords.h"
#include "Data/RecordHasher.h"
#include "Data/ResolvedRange.h"
#include "Foundation/JsonFwd.h"

namespace quendar::app {

struct BudgetSettings {
    std::optional<double> dailyBudget;    // US dollars a day; absent: no daily budget
    std::optional<double> monthlyBudget;  // US dollars a calendar month
    bool alertAt80 = false;               // notify when a budget is 80 % used
    bool alertAt100 = false;              // notify when a budget is used up

    size_t hashValue() const;
    friend bool operator==(const BudgetSettings&, const BudgetSettings&) = default;
};

// Absent budgets are left out; either budget may be missing or null when read; both flags required.
void to_json(core::json::Json& out, const BudgetSettings& settings);
void from_json(const core::json::Json& in, BudgetSettings& settings);

// In the order the plan editor lists them.
enum class SubscriptionPlan { none, pro, max5, max20, team, custom };
inline constexpr std::array<SubscriptionPlan, 6> kAllSubscriptionPlans = {
    SubscriptionPlan::none, SubscriptionPlan::pro, SubscriptionPlan::max5,
    SubscriptionPlan::max20, SubscriptionPlan::team, SubscriptionPlan::custom};
std::string_view toString(SubscriptionPlan plan);
std::optional<SubscriptionPlan> parseSubscriptionPlan(std::string_view text);
void to_json(core::json::Json& out, const SubscriptionPlan& plan);
void from_json(const core::json::Json& in, SubscriptionPlan& plan);
// Shown beside the plan's price: the built-in prices are assumptions.
const std::string& subscriptionPlanPricesNote();

struct PlanSettings {
    SubscriptionPlan plan = SubscriptionPlan::none;
    double monthlyPrice = 0;  // what the user pays a month
    std::string customName;   // kept whatever the plan, shown only for `custom`

    // The plan's name as shown: a custom plan's own name unless it is the empty text.
    std::string displayName() const;

    size_t hashValue() const;
    friend bool operator==(const PlanSettings&, const PlanSettings&) = default;
};

// All three keys required.
void to_json(core::json::Json& out, const PlanSettings& settings);
void from_json(const core::json::Json& in, PlanSettings& settings);

// One month of the plan-value comparison.
struct PlanMonth {
    CalendarDay monthStart;
    double apiValue = 0;     // the month's usage at API prices
    double paid = 0;         // the plan's cost for the part of the month compared
    bool isPartial = false;  // the comparison covers only part of the month

    const CalendarDay& id() const { return monthStart; }
    size_t hashValue() const;
    friend bool operator==(const PlanMonth&, const PlanMonth&) = default;
};

struct BudgetData {
    BudgetSettings settings;
    PlanSettings plan;
    BudgetSnapshot snapshot;
    MonthForecast forecast;
    std::vector<DailyUsage> monthDays;     // the first of the month through today, oldest first
    std::vector<PlanMonth> planMonths;     // oldest first

    size_t hashValue() const;
    friend bool operator==(const BudgetData&, const BudgetData&) = default;
};

// One budget alert that is due; two notices are the same alert when every field is equal.
struct BudgetAlertNotice {
    enum class Budget { daily, monthly };

    Budget budget = Budget::daily;
    bool isExceeded = false;  // the 100 % alert; else the 80 % one
    ResolvedRange period;     // the day or the calendar month the alert belongs to
    double spent = 0;
    double limit = 0;

    // "Daily budget 80% used": names the threshold, not the share spent.
    std::string title() const;
    // "Today's estimated spend is $8.40 of $10.00."
    std::string body() const;

    size_t hashValue() const;
    friend bool operator==(const BudgetAlertNotice&, const BudgetAlertNotice&) = default;
};

inline constexpr std::array<BudgetAlertNotice::Budget, 2> kAllNoticeBudgets = {BudgetAlertNotice::Budget::daily,
                                                                               BudgetAlertNotice::Budget::monthly};
std::string_view toString(BudgetAlertNotice::Budget budget);
std::optional<BudgetAlertNotice::Budget> parseNoticeBudget(std::string_view text);

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::BudgetSettings> : quendar::app::RecordHash<quendar::app::BudgetSettings> {};
template <>
struct std::hash<quendar::app::PlanSettings> : quendar::app::RecordHash<quendar::app::PlanSettings> {};
template <>
struct std::hash<quendar::app::PlanMonth> : quendar::app::RecordHash<quendar::app::PlanMonth> {};
template <>
struct std::hash<quendar::app::BudgetData> : quendar::app::RecordHash<quendar::app::BudgetData> {};
template <>
struct std::hash<quendar::app::BudgetAlertNotice> : quendar::app::RecordHash<quendar::app::BudgetAlertNotice> {};
