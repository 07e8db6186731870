#pragma once
// The priced, zoned view of the fact cube for one query (a usage filter, a time zone and a price
// book), from which the usage reports are folded: totals, days, models, agent types, the average
// day by hour, peak-time shares and the weekday-by-hour grid.

#include <cstdint>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Analytics/SessionFacts.h"
#include "Cube/AgentRun.h"
#include "Cube/DailyReports.h"
#include "Cube/FactCube.h"
#include "Cube/FlatIndex.h"
#include "Cube/PeakHours.h"
#include "Cube/UsageRows.h"
#include "Foundation/DateRange.h"
#include "Foundation/LocalDate.h"
#include "Foundation/PriceBook.h"
#include "Foundation/UsageFilter.h"
#include "Foundation/UsageMeasure.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

class CubeAggregator {
public:
    // One selected cube row, priced and placed on its local day and hour (those of the start of
    // its quarter hour). Kept small: the priced measure is rebuilt from the row and its cost.
    struct Entry {
        const FactCube::Row* rowPointer = nullptr;  // into the aggregator's cube
        double cost = 0;                            // at the rates of the row's model, when it has them
        int64_t day = 0;                            // days since 1970-01-01 of the local date
        int hour = 0;                               // 0 to 23
        bool isCosted = false;                      // the row's model has rates

        const FactCube::Row& row() const { return *rowPointer; }
        LocalDate date() const { return LocalDate::fromDaysSinceEpoch(day); }
        // The row's priced measure: its cost and no uncosted turns, or cost 0 and every turn uncosted.
        UsageMeasure usage() const { return UsageMeasure::withCost(rowPointer->measure, isCosted, cost); }
    };

    struct PeakSplit {
        double turnShare = 0;
        double costShare = 0;

        friend bool operator==(const PeakSplit&, const PeakSplit&) = default;
    };

    // The filter's range and name sets, local to the clock. Keeps its own copy of the cube (whose
    // parts are shared), so a later refresh leaves it as it was.
    CubeAggregator(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    // Every row of one session, subagent rows included, local to UTC; the range runs from its
    // first to its last day (1970-01-01 alone when the cube holds no such session).
    CubeAggregator(const FactCube& cube, std::string_view sessionId, const PriceBook& book);

    const FactCube& cube() const { return cube_; }
    const DateRange& range() const { return range_; }
    const ZoneClock& clock() const { return clock_; }
    const std::vector<Entry>& entries() const { return entries_; }

    UsageMeasure total() const;
    UsageMeasure subagentTotal() const;
    // The local days with at least one turn.
    std::set<LocalDate> activeDates() const;
    // One record per day of the range, oldest first, zero on days without entries.
    std::vector<DailyUsage> daily() const;

    // Usage summed per interned id that `keyOf(row)` gives (std::optional<int32_t>; entries without
    // a key are skipped), named by the interner. In no particular order.
    template <typename KeyOf>
    std::vector<NamedUsage> grouped(KeyOf&& keyOf) const {
        IdSums sums;
        for (const Entry& entry : entries_)
            if (const std::optional<int32_t> key = keyOf(entry.row())) sums.add(*key, entry.usage());
        return sums.named(cube_.interner());
    }
    std::vector<NamedUsage> byModel() const;
    // Subagent usage per agent type ("unknown" without an agent or its metadata). In no particular order.
    std::vector<NamedUsage> byAgentType() const;

    // The average day by local hour; `elapsed` (default: the range) gives the calendar days and
    // the peak shares.
    HourlyProfile hourly(HourlyAveraging averaging, const std::optional<DateRange>& elapsed, const PeakHours& peak) const;
    // The share of turns and of cost whose quarter hour starts in peak time.
    PeakSplit peakSplit(const PeakHours& peak) const;
    // All 168 cells, Monday hour 0 first.
    std::vector<WeekdayHourCell> weekdayHourGrid() const;

    // One run per agent id among the entries; most tokens first, ties by id descending.
    std::vector<AgentRun> agentRuns() const;

    // The entries folded per session, model, project, branch and subagent flag; in no defined order.
    std::vector<PricedSessionFact> sessionFacts() const;
    // Distinct sessions among the entries.
    int64_t sessionCount() const;
    // Session id to the number of distinct subagents among its entries; sessions without any are absent.
    std::unordered_map<std::string, int64_t> agentRunCounts() const;

private:
    // Running sums keyed by interned id.
    class IdSums {
    public:
        void add(int32_t id, const UsageMeasure& usage);
        std::vector<NamedUsage> named(const NameInterner& interner) const;

    private:
        IdIndex ids_;
        std::vector<UsageMeasure> sums_;
        int32_t lastId_ = 0;
        size_t last_ = SIZE_MAX;
    };

    template <typename Admits>
    void addEntries(const PriceBook& book, Admits&& admits);
    // The distinct local days of entries with turns, ascending.
    std::vector<int64_t> activeDays() const;

    FactCube cube_;
    DateRange range_;
    ZoneClock clock_;
    std::vector<Entry> entries_;
};

}  // namespace quendar::core
