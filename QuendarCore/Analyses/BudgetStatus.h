#pragma once
// Budget progress for today and this month, the alerts a rise in level makes due, and the rules
// that decide which alerts still need delivering and which delivered ones are kept.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "Analyses/BudgetSettings.h"
#include "Foundation/DateRange.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"

namespace quendar::core {

// One budget in one period.
struct BudgetProgress {
    double limit = 0;
    double spent = 0;
    std::optional<double> projected;  // month-end projection; monthly progress only
    BudgetLevel level = BudgetLevel::ok;
    std::optional<DateRange> period;  // the day or month measured

    // spent / limit, or 0 when the limit is not above 0.
    double fraction() const;
    // limit - spent, never below 0.
    double remaining() const;

    friend bool operator==(const BudgetProgress&, const BudgetProgress&) = default;
};

void to_json(json::Json& out, const BudgetProgress& progress);
void from_json(const json::Json& in, BudgetProgress& progress);

// Absent progress = no limit of that kind.
struct BudgetStatus {
    std::optional<BudgetProgress> daily;
    std::optional<BudgetProgress> monthly;

    const std::optional<BudgetProgress>& progress(BudgetKind kind) const {
        return kind == BudgetKind::daily ? daily : monthly;
    }

    friend bool operator==(const BudgetStatus&, const BudgetStatus&) = default;
};

void to_json(json::Json& out, const BudgetStatus& status);
void from_json(const json::Json& in, BudgetStatus& status);

// A budget that reached a level: daily(level) or monthly(level).
struct BudgetAlert {
    BudgetKind kind = BudgetKind::daily;
    BudgetLevel level = BudgetLevel::ok;

    static BudgetAlert daily(BudgetLevel level) { return {BudgetKind::daily, level}; }
    static BudgetAlert monthly(BudgetLevel level) { return {BudgetKind::monthly, level}; }

    friend bool operator==(const BudgetAlert&, const BudgetAlert&) = default;
};

// {"daily":{"_0":"warning"}}. Reading looks only at the keys "daily" and "monthly" and needs
// exactly one of them.
void to_json(json::Json& out, const BudgetAlert& alert);
void from_json(const json::Json& in, BudgetAlert& alert);

// The alert a delivered record stands for.
BudgetAlert alertOf(const BudgetAlertRecord& record);

namespace BudgetEvaluator {

// How long delivered alerts are remembered: days behind the latest period end among them.
inline constexpr int64_t deliveredRetentionDays = 62;

// exceeded when spend / limit >= 1, warning when >= warningFraction, else ok; a limit not above 0
// has ratio 0.
BudgetLevel level(double spend, double limit, double warningFraction);

// The day's and the month's progress; periods are absent when today is.
BudgetStatus status(const BudgetSettings& settings, double spentToday, double spentThisMonth,
                    std::optional<double> projectedMonth, std::optional<LocalDate> today);

// The alerts whose level rose (or appeared) since `previous`, daily before monthly.
std::vector<BudgetAlert> newAlerts(const std::optional<BudgetStatus>& previous, const BudgetStatus& current);

// The records to deliver now: a level above the highest one delivered for the same kind and
// period. Progress without a period yields nothing.
std::vector<BudgetAlertRecord> undeliveredAlerts(const BudgetStatus& current,
                                                 const std::vector<BudgetAlertRecord>& delivered);

// The delivered list after adding `newlyDelivered`: repeats dropped (first kept, in place), and
// records ending more than deliveredRetentionDays before the latest period end among them pruned.
std::vector<BudgetAlertRecord> recordingDelivered(const std::vector<BudgetAlertRecord>& delivered,
                                                  const std::vector<BudgetAlertRecord>& newlyDelivered);

}  // namespace BudgetEvaluator

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::BudgetAlert> {
    size_t operator()(const quendar::core::BudgetAlert& alert) const noexcept {
        return static_cast<size_t>(alert.kind) * 3u + static_cast<size_t>(alert.level);
    }
};
