/*
 * Measures spending against the daily and monthly limits, grades it into a level, and works out
 * which alerts that level makes due. For alerts there are two routes: newAlerts compares two
 * successive statuses, while undeliveredAlerts compares one status with the records already
 * delivered, a list that recordingDelivered extends and prunes. Nothing is kept between calls, so
 * the caller holds the previous status or the delivered list and passes it back in.
 */
#include "Analyses/BudgetStatus.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "Foundation/JsonSupport.h"

namespace quendar::core {

// The test is also false for a NaN limit, so such a limit gives 0 too.
double BudgetProgress::fraction() const { return limit > 0 ? spent / limit : 0; }

double BudgetProgress::remaining() const {
    double difference = limit - spent;
    // Written as a comparison so that a NaN difference also gives 0.
    return difference > 0 ? difference : 0;
}

void to_json(json::Json& out, const BudgetProgress& progress) {
    out = json::Json{{"limit", progress.limit}, {"spent", progress.spent}, {"level", progress.level}};
    json::putOptional(out, "projected", progress.projected);
    json::putOptional(out, "period", progress.period);
}

void from_json(const json::Json& in, BudgetProgress& progress) {
    BudgetProgress decoded;
    decoded.limit = json::requireDouble(in, "limit");
    decoded.spent = json::requireDouble(in, "spent");
    decoded.projected = json::optionalDouble(in, "projected");
    decoded.level = json::require(in, "level").get<BudgetLevel>();
    // An explicit null counts as an absent period.
    if (auto it = in.find("period"); it != in.end() && !it->is_null()) decoded.period = it->get<DateRange>();
    progress = decoded;
}

void to_json(json::Json& out, const BudgetStatus& status) {
    out = json::Json::object();
    json::putOptional(out, "daily", status.daily);
    json::putOptional(out, "monthly", status.monthly);
}

void from_json(const json::Json& in, BudgetStatus& status) {
    // On a non-object, find just returns end, so without this test an array or a number would
    // decode as a status with no budgets.
    if (!in.is_object()) throw json::DecodeError("a budget status must be an object");
    BudgetStatus decoded;
    if (auto it = in.find("daily"); it != in.end() && !it->is_null()) decoded.daily = it->get<BudgetProgress>();
    if (auto it = in.find("monthly"); it != in.end() && !it->is_null()) decoded.monthly = it->get<BudgetProgress>();
    status = decoded;
}

void to_json(json::Json& out, const BudgetAlert& alert) {
    out = json::Json::object();
    out[std::string(toString(alert.kind))] = json::Json{{"_0", alert.level}};
}

void from_json(const json::Json& in, BudgetAlert& alert) {
    if (!in.is_object()) throw json::DecodeError("a budget alert must be an object");
    const bool hasDaily = in.contains("daily");
    const bool hasMonthly = in.contains("monthly");
    // Equal flags cover both bad cases at once: neither key present, or both.
    if (hasDaily == hasMonthly) throw json::DecodeError("Invalid number of keys found, expected one.");
    const BudgetKind kind = hasDaily ? BudgetKind::daily : BudgetKind::monthly;
    const json::Json& payload = in.at(std::string(toString(kind)));
    if (!payload.is_object()) throw json::DecodeError("a budget alert's payload must be an object");
    alert = BudgetAlert{kind, json::require(payload, "_0").get<BudgetLevel>()};
}

BudgetAlert alertOf(const BudgetAlertRecord& record) { return BudgetAlert{record.kind, record.level}; }

namespace BudgetEvaluator {

// The limit is tested before the warning share, so a warningFraction of 1 never yields a warning.
// With limit 50 and fraction 0.8, spending 39 has ratio 0.78 and is ok, 40 is a warning and 50 is
// exceeded. With fraction 0, even no spending is a warning.
BudgetLevel level(double spend, double limit, double warningFraction) {
    const double ratio = limit > 0 ? spend / limit : 0;
    if (ratio >= 1) return BudgetLevel::exceeded;
    if (ratio >= warningFraction) return BudgetLevel::warning;
    return BudgetLevel::ok;
}

BudgetStatus status(const BudgetSettings& settings, double spentToday, double spentThisMonth,
                    std::optional<double> projectedMonth, std::optional<LocalDate> today) {
    BudgetStatus result;
    if (settings.dailyLimit) {
        BudgetProgress daily;
        daily.limit = *settings.dailyLimit;
        daily.spent = spentToday;
        daily.level = level(spentToday, daily.limit, settings.warningFraction);
        if (today) daily.period = DateRange(*today);
        result.daily = daily;
    }
    if (settings.monthlyLimit) {
        BudgetProgress monthly;
        monthly.limit = *settings.monthlyLimit;
        monthly.spent = spentThisMonth;
        monthly.projected = projectedMonth;
        // The level follows what was spent, never the projection.
        monthly.level = level(spentThisMonth, monthly.limit, settings.warningFraction);
        if (today) monthly.period = DateRange::monthContaining(*today);
        result.monthly = monthly;
    }
    return result;
}

std::vector<BudgetAlert> newAlerts(const std::optional<BudgetStatus>& previous, const BudgetStatus& current) {
    std::vector<BudgetAlert> alerts;
    for (BudgetKind kind : kAllBudgetKinds) {
        const auto& now = current.progress(kind);
        if (!now || now->level == BudgetLevel::ok) continue;
        // Stays empty when there is no earlier level to compare with, and then any level above ok
        // raises an alert. A warning that was already there this morning is silent, but a warning
        // on the next day alerts again because the old level is not carried over.
        std::optional<BudgetLevel> before;
        if (previous) {
            const auto& then = previous->progress(kind);
            // A new day or month starts afresh; a missing period cannot tell, so it counts as the same.
            const bool samePeriod = !then || !then->period || !now->period || *then->period == *now->period;
            if (then && samePeriod) before = then->level;
        }
        // Only the previous status counts here: a budget going warning, ok, warning within one
        // period alerts twice.
        if (!before || *before < now->level) alerts.push_back(BudgetAlert{kind, now->level});
    }
    return alerts;
}

std::vector<BudgetAlertRecord> undeliveredAlerts(const BudgetStatus& current,
                                                 const std::vector<BudgetAlertRecord>& delivered) {
    std::vector<BudgetAlertRecord> due;
    for (BudgetKind kind : kAllBudgetKinds) {
        const auto& progress = current.progress(kind);
        if (!progress || !progress->period || progress->level == BudgetLevel::ok) continue;
        // The scan covers the whole list because the records may come in any order. Once exceeded
        // has been delivered for a month, falling back to warning yields nothing, whatever was
        // delivered before or after it.
        std::optional<BudgetLevel> highest;
        for (const BudgetAlertRecord& record : delivered) {
            if (record.kind != kind || record.period != *progress->period) continue;
            if (!highest || *highest < record.level) highest = record.level;
        }
        if (!highest || *highest < progress->level) due.push_back(BudgetAlertRecord{kind, *progress->period, progress->level});
    }
    return due;
}

std::vector<BudgetAlertRecord> recordingDelivered(const std::vector<BudgetAlertRecord>& delivered,
                                                  const std::vector<BudgetAlertRecord>& newlyDelivered) {
    std::vector<BudgetAlertRecord> unique;
    std::unordered_set<BudgetAlertRecord> seen;
    for (const auto* list : {&delivered, &newlyDelivered})
        for (const BudgetAlertRecord& record : *list)
            if (seen.insert(record).second) unique.push_back(record);
    // The front() below needs at least one record.
    if (unique.empty()) return unique;

    LocalDate latest = unique.front().period.end();
    for (const BudgetAlertRecord& record : unique) latest = std::max(latest, record.period.end());
    // The cutoff follows the newest record and not the clock, so the result depends on the
    // arguments alone. With a latest end of 31 March in a non-leap year, going back 62 days gives
    // 28 January: a record ending that day is kept, one ending on 27 January is dropped.
    const LocalDate cutoff = latest.adding(-deliveredRetentionDays);
    std::erase_if(unique, [&](const BudgetAlertRecord& record) { return record.period.end() < cutoff; });
    return unique;
}

}  // namespace BudgetEvaluator

}  // namespace quendar::core
