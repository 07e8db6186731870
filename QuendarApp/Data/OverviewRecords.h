#pragma once
// The overview screen's record, and the day, budget, forecast, model-share and project values that
// other screens' records share with it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/ComparedValue.h"
#include "Data/InsightRecords.h"
#include "Data/ModelCatalog.h"
#include "Data/RecordHasher.h"
#include "Data/ResolvedRange.h"
#include "Data/TokenCounts.h"

namespace quendar::app {

// One local day's usage, in the time zone of the filter that produced it.
struct DailyUsage {
    CalendarDay day;
    TokenCounts tokens;
    double cost = 0;
    int64_t turns = 0;

    const CalendarDay& id() const { return day; }
    size_t hashValue() const;
    friend bool operator==(const DailyUsage&, const DailyUsage&) = default;
};

enum class HeadlineKind { cost, sessions, turns, input, output, cacheRead, cacheWrite, subagentTokens };
inline constexpr std::array<HeadlineKind, 8> kAllHeadlineKinds = {
    HeadlineKind::cost,   HeadlineKind::sessions,  HeadlineKind::turns,      HeadlineKind::input,
    HeadlineKind::output, HeadlineKind::cacheRead, HeadlineKind::cacheWrite, HeadlineKind::subagentTokens};
std::string_view toString(HeadlineKind kind);
std::optional<HeadlineKind> parseHeadlineKind(std::string_view text);

// One headline figure; counts are held as doubles too. `previous` is absent without a comparison.
struct HeadlineMetric {
    HeadlineKind kind = HeadlineKind::cost;
    ComparedValue value;

    HeadlineKind id() const { return kind; }
    size_t hashValue() const;
    friend bool operator==(const HeadlineMetric&, const HeadlineMetric&) = default;
};

// The month-end projection of the current calendar month (today's month in the filter's zone).
struct MonthForecast {
    struct CumulativePoint {
        CalendarDay day;
        double amount = 0;  // the month's spend from its first day through `day`

        const CalendarDay& id() const { return day; }
        size_t hashValue() const;
        friend bool operator==(const CumulativePoint&, const CumulativePoint&) = default;
    };

    double monthToDate = 0;
    double projected = 0;
    double low = 0;   // the likely range of the month's spend
    double high = 0;
    int64_t daysElapsed = 0;  // today included
    int64_t daysInMonth = 0;
    std::vector<CumulativePoint> cumulative;  // one per day of the month so far, oldest first
    int64_t daysWithData = 0;
    bool isReliable = false;  // enough days have data (the core's forecast rule)

    // How the forecast is made.
    static const std::string& method();
    // Shown in place of a projection that is not reliable: "Not enough data yet (needs 3 days)".
    static const std::string& notEnoughData();

    size_t hashValue() const;
    friend bool operator==(const MonthForecast&, const MonthForecast&) = default;
};

// Today's and this month's spend against the budgets, over all of the data whatever the filter.
struct BudgetSnapshot {
    double todaySpend = 0;
    std::optional<double> dailyBudget;  // absent: no daily budget
    double monthSpend = 0;
    std::optional<double> monthlyBudget;

    size_t hashValue() const;
    friend bool operator==(const BudgetSnapshot&, const BudgetSnapshot&) = default;
};

// One model's share of the range's input and output tokens (cache tokens not counted).
struct ModelShareSlice {
    ModelInfo model;
    int64_t tokens = 0;
    double share = 0;             // 0 to 1
    std::optional<double> cost;   // absent when the model has no price

    const std::string& id() const { return model.id; }
    size_t hashValue() const;
    friend bool operator==(const ModelShareSlice&, const ModelShareSlice&) = default;
};

struct ProjectSummary {
    std::string name;
    int64_t sessions = 0;
    int64_t tokens = 0;  // all kinds
    double cost = 0;

    const std::string& id() const { return name; }
    size_t hashValue() const;
    friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

struct OverviewData {
    ResolvedRange range;
    std::optional<RangeComparison> comparison;  // absent when there is no earlier period
    std::vector<HeadlineMetric> headlines;      // one per kind, in the kinds' order
    std::vector<DailyUsage> days;               // every day of the range, oldest first
    BudgetSnapshot budget;
    MonthForecast forecast;
    std::vector<Insight> topInsights;
    std::vector<ModelShareSlice> modelShare;
    std::vector<ProjectSummary> topProjects;
    int64_t uncostedTokens = 0;  // tokens of all kinds used by models without a price

    size_t hashValue() const;
    friend bool operator==(const OverviewData&, const OverviewData&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::DailyUsage> : quendar::app::RecordHash<quendar::app::DailyUsage> {};
template <>
struct std::hash<quendar::app::HeadlineMetric> : quendar::app::RecordHash<quendar::app::HeadlineMetric> {};
template <>
struct std::hash<quendar::app::MonthForecast::CumulativePoint>
    : quendar::app::RecordHash<quendar::app::MonthForecast::CumulativePoint> {};
template <>
struct std::hash<quendar::app::MonthForecast> : quendar::app::RecordHash<quendar::app::MonthForecast> {};
template <>
struct std::hash<quendar::app::BudgetSnapshot> : quendar::app::RecordHash<quendar::app::BudgetSnapshot> {};
template <>
struct std::hash<quendar::app::ModelShareSlice> : quendar::app::RecordHash<quendar::app::ModelShareSlice> {};
template <>
struct std::hash<quendar::app::ProjectSummary> : quendar::app::RecordHash<quendar::app::ProjectSummary> {};
template <>
struct std::hash<quendar::app::OverviewData> : quendar::app::RecordHash<quendar::app::OverviewData> {};
