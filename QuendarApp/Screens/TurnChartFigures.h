#pragma once
// What the session detail's three turn charts show, computed once from a session's turns and
// compaction events: the bars (at most 360), the context points, where each compaction is marked,
// the header and accessibility texts, which bar or point the pointer's turn number selects, and
// the hover boxes.

#include "Screens/TurnBuckets.h"
#include "Style/ChartTooltip.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendar::app {

class TurnChartFigures {
public:
    static constexpr int64_t kLimit = 360;

    TurnChartFigures(const std::vector<TurnPoint>& turns, const std::vector<CompactionEvent>& compactions);

    const std::vector<TurnBucket>& buckets() const { return buckets_; }
    const std::vector<ContextPoint>& context() const { return context_; }
    // The turn at which each compaction is marked, in event order: the first main-session turn at
    // or after the event's time. An event after every such turn has no mark.
    const std::vector<int64_t>& compactionTurns() const { return compactionTurns_; }
    int64_t turnCount() const { return turnCount_; }
    int64_t compactionCount() const { return compactionCount_; }
    // The dearest single turn, 0 when none has a price.
    double highestCost() const { return highestCost_; }

    // "Each bar is <n> turns" when a bar holds more than one turn.
    std::optional<std::string> grouping() const;
    // The last bucket starting at or before the turn number (the last one past the end); none
    // before the first bucket or without a turn number.
    const TurnBucket* bucket(std::optional<int64_t> turn) const;
    // The context point whose first turn is nearest the turn number, the earlier one on a tie.
    const ContextPoint* hoveredContextPoint(std::optional<int64_t> contextTurn) const;

    std::string costHeaderDetail() const;
    std::optional<std::string> tokenHeaderDetail() const { return grouping(); }
    std::string contextHeaderDetail() const;
    // "<t> turns, highest <cost>".
    std::string costAccessibilityValue() const;
    // "Peak <tokens> tokens".
    std::string contextAccessibilityValue() const;

    ChartTooltip costTooltip(const TurnBucket& bucket) const;
    ChartTooltip contextTooltip(const ContextPoint& point) const;

    // The turn numbers the x axis of all three charts spans, so they line up: half a bar's width
    // beyond the first and the last mark. [0, 1] without turns.
    std::pair<double, double> turnDomain() const;

private:
    std::vector<TurnBucket> buckets_;
    std::vector<ContextPoint> context_;
    std::vector<int64_t> compactionTurns_;
    int64_t turnCount_ = 0;
    int64_t compactionCount_ = 0;
    double highestCost_ = 0;
};

}  // namespace quendar::app
