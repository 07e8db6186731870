#pragma once
// The cache screen's record: the prompt-cache hit rate against the previous period, what cache
// reads saved and cache writes cost, a daily trend, and breakdowns by model and by project.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/ComparedValue.h"
#include "Data/RecordHasher.h"
#include "Data/ResolvedRange.h"

namespace quendar::app {

struct CacheDayPoint {
    CalendarDay day;
    std::optional<double> hitRate;  // 0 to 1; absent on a day without usage
    double saved = 0;               // US dollars cache reads saved that day

    const CalendarDay& id() const { return day; }
    size_t hashValue() const;
    friend bool operator==(const CacheDayPoint&, const CacheDayPoint&) = default;
};

// One model or project of a cache breakdown.
struct CacheBreakdownRow {
    std::string id;    // the model id, or the project name
    std::string name;  // the model's display name, or the project name
    double hitRate = 0;
    int64_t inputTokens = 0;
    int64_t readTokens = 0;
    int64_t writeTokens = 0;  // both lifetimes
    double saved = 0;
    double writeSpend = 0;
    bool isCosted = false;  // the dollar figures rest on a price (always for projects)

    // Unpriced rows sort below every priced one, even one that saved nothing.
    double savedSortKey() const { return isCosted ? saved : -1; }
    double writeSpendSortKey() const { return isCosted ? writeSpend : -1; }

    size_t hashValue() const;
    friend bool operator==(const CacheBreakdownRow&, const CacheBreakdownRow&) = default;
};

struct CacheData {
    ResolvedRange range;
    ComparedValue hitRate;  // previous: the previous period's rate, when there is one
    double savedByReads = 0;   // against paying the plain input price
    double spentOnWrites = 0;  // above the plain input price
    double writeSpend = 0;     // all cache writes
    int64_t readTokens = 0;
    int64_t write5mTokens = 0;
    int64_t write1hTokens = 0;
    double write5mCost = 0;
    double write1hCost = 0;
    std::vector<CacheDayPoint> trend;  // every day of the range, in date order
    std::vector<CacheBreakdownRow> byModel;
    std::vector<CacheBreakdownRow> byProject;

    size_t hashValue() const;
    friend bool operator==(const CacheData&, const CacheData&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::CacheDayPoint> : quendar::app::RecordHash<quendar::app::CacheDayPoint> {};
template <>
struct std::hash<quendar::app::CacheBreakdownRow> : quendar::app::RecordHash<quendar::app::CacheBreakdownRow> {};
template <>
struct std::hash<quendar::app::CacheData> : quendar::app::RecordHash<quendar::app::CacheData> {};
