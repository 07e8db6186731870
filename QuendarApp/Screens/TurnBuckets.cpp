/*
 * Condenses a session's turns into a bounded number of chart marks. Both make and context cut
 * their input with chunks and turn each slice into one record, whose first and last turn index
 * also give its title. The former sums all turns of a slice, while the latter drops subagent turns
 * before cutting and keeps the largest context, so the groups of the two need not cover the same
 * turns.
 */
#include "Screens/TurnBuckets.h"

#include "Foundation/Saturating.h"

namespace quendar::app {

namespace TurnBuckets {

std::string title(int64_t first, int64_t last) {
    if (first == last) return "Turn " + std::to_string(first);
    return "Turns " + std::to_string(first) + "\u2013" + std::to_string(last);
}

std::vector<TurnBucket> make(const std::vector<TurnPoint>& turns, int64_t limit) {
    std::vector<TurnBucket> buckets;
    // Ten turns with a limit of 4 give slices of 3, 3, 3 and 1. No slice is ever empty, so front
    // and back are valid below.
    for (const std::span<const TurnPoint> slice : chunks(turns, limit)) {
        TurnBucket bucket;
        bucket.first = slice.front().index;
        bucket.last = slice.back().index;
        bucket.timestamp = slice.front().timestamp;
        size_t subagentTurns = 0;
        for (const TurnPoint& turn : slice) {
            bucket.tokens.input = core::saturatingAdd(bucket.tokens.input, turn.tokens.input);
            bucket.tokens.output = core::saturatingAdd(bucket.tokens.output, turn.tokens.output);
            bucket.tokens.cacheRead = core::saturatingAdd(bucket.tokens.cacheRead, turn.tokens.cacheRead);
            bucket.tokens.cacheWrite5m = core::saturatingAdd(bucket.tokens.cacheWrite5m, turn.tokens.cacheWrite5m);
            bucket.tokens.cacheWrite1h = core::saturatingAdd(bucket.tokens.cacheWrite1h, turn.tokens.cacheWrite1h);
            // The cost stays absent until a priced turn arrives, which keeps an unpriced group
            // apart from one that cost 0.
            if (turn.cost) bucket.cost = bucket.cost.value_or(0.0) + *turn.cost;
            if (turn.agentType) ++subagentTurns;
        }
        // A strict majority: 2 subagent turns of 4 do not count, 3 of 4 do.
        bucket.isMostlySubagent = 2 * subagentTurns > slice.size();
        if (slice.size() == 1) bucket.agentType = slice.front().agentType;
        buckets.push_back(std::move(bucket));
    }
    return buckets;
}

std::vector<ContextPoint> context(const std::vector<TurnPoint>& turns, int64_t limit) {
    std::vector<TurnPoint> main;
    for (const TurnPoint& turn : turns)
        if (!turn.agentType) main.push_back(turn);
    std::vector<ContextPoint> points;
    // The slices and peak point into main, which therefore must stay alive and unchanged
    // throughout the loop.
    for (const std::span<const TurnPoint> slice : chunks(main, limit)) {
        const TurnPoint* peak = &slice.front();
        // On a tie the earliest turn stays the peak, and its time goes into the point.
        for (const TurnPoint& turn : slice)
            if (turn.contextTokens > peak->contextTokens) peak = &turn;
        points.push_back({slice.front().index, slice.back().index, peak->timestamp, peak->contextTokens});
    }
    return points;
}

}  // namespace TurnBuckets

std::string TurnBucket::title() const { return TurnBuckets::title(first, last); }
std::string ContextPoint::title() const { return TurnBuckets::title(first, last); }

}  // namespace quendar::app
