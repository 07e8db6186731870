#pragma once
// Cuts a session's turns into at most `limit` consecutive groups of equal size, so a chart of a
// session of any length draws a bounded number of marks: one TurnBucket per group of all turns
// (cost and tokens), one ContextPoint per group of the main session's turns (context size).

#include "Data/SessionRecords.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quendar::app {

struct TurnBucket {
    int64_t first = 0;      // index of the group's first turn
    int64_t last = 0;       // index of its last turn
    int64_t timestamp = 0;  // of the first turn, milliseconds since 1970
    TokenCounts tokens;
    std::optional<double> cost;  // absent when no turn of the group has a price
    bool isMostlySubagent = false;
    std::optional<std::string> agentType;  // only for a group of one turn

    int64_t id() const { return first; }
    // "Turn 4", or "Turns 4–6".
    std::string title() const;
    friend bool operator==(const TurnBucket&, const TurnBucket&) = default;
};

// The main-session turns of one group, told by the one with the largest context.
struct ContextPoint {
    int64_t first = 0;
    int64_t last = 0;
    int64_t timestamp = 0;  // of the turn with the largest context
    int64_t contextTokens = 0;

    int64_t id() const { return first; }
    std::string title() const;
    friend bool operator==(const ContextPoint&, const ContextPoint&) = default;
};

namespace TurnBuckets {

// "Turn <first>" or "Turns <first>–<last>".
std::string title(int64_t first, int64_t last);

// Consecutive slices of ceil(count / max(limit, 1)) elements (the last may be shorter); never more
// slices than the limit, none for an empty array. The slices view the given array.
template <typename Element>
std::vector<std::span<const Element>> chunks(const std::vector<Element>& elements, int64_t limit) {
    std::vector<std::span<const Element>> slices;
    if (elements.empty()) return slices;
    const double effective = static_cast<double>(limit < 1 ? 1 : limit);
    const size_t count = elements.size();
    size_t size = static_cast<size_t>(std::ceil(static_cast<double>(count) / effective));
    if (size < 1) size = 1;
    slices.reserve((count + size - 1) / size);
    for (size_t start = 0; start < count; start += size) {
        const size_t end = start + size < count ? start + size : count;
        slices.emplace_back(elements.data() + start, end - start);
    }
    return slices;
}

std::vector<TurnBucket> make(const std::vector<TurnPoint>& turns, int64_t limit);
std::vector<ContextPoint> context(const std::vector<TurnPoint>& turns, int64_t limit);

}  // namespace TurnBuckets

}  // namespace quendar::app
