#pragma once
// Small helpers the demo queries share: saturating token sums, and grouping that keeps groups in
// the order their first member appears, so equal sort keys never depend on hashing.

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Data/TokenCounts.h"
#include "Demo/DemoQuery.h"
#include "Foundation/Saturating.h"
#include "Foundation/TokenCounts.h"

namespace quendar::app::demo {

inline void add(TokenCounts& sum, const TokenCounts& counts) {
    sum.input = core::saturatingAdd(sum.input, counts.input);
    sum.output = core::saturatingAdd(sum.output, counts.output);
    sum.cacheRead = core::saturatingAdd(sum.cacheRead, counts.cacheRead);
    sum.cacheWrite5m = core::saturatingAdd(sum.cacheWrite5m, counts.cacheWrite5m);
    sum.cacheWrite1h = core::saturatingAdd(sum.cacheWrite1h, counts.cacheWrite1h);
}

// The core's counts of a turn: both cache writes together and apart.
inline core::TokenCounts coreTokens(const TokenCounts& counts) {
    core::TokenCounts tokens;
    tokens.input = counts.input;
    tokens.output = counts.output;
    tokens.cacheRead = counts.cacheRead;
    tokens.cacheWrite5m = counts.cacheWrite5m;
    tokens.cacheWrite1h = counts.cacheWrite1h;
    tokens.cacheWrite = counts.cacheWrite();
    return tokens;
}

// Larger first, for stable sorts of costs; a NaN (from a price someone typed) goes last, so the
// order stays a strict weak ordering.
inline bool descending(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

// The same order as three-way: negative when a comes first, 0 when neither does.
inline int compareDescending(double a, double b) {
    if (descending(a, b)) return -1;
    if (descending(b, a)) return 1;
    return 0;
}

inline int64_t inputOutput(const TokenCounts& counts) { return core::saturatingAdd(counts.input, counts.output); }

template <typename Key>
struct Group {
    Key key;
    DemoTurns turns;
};

// The turns grouped by key, groups in order of first appearance, turns in their given order.
template <typename Key, typename KeyOf, typename Hash = std::hash<Key>>
std::vector<Group<Key>> groupTurns(const DemoTurns& turns, KeyOf keyOf) {
    std::vector<Group<Key>> groups;
    std::unordered_map<Key, size_t, Hash> position;
    for (const DemoTurn* turn : turns) {
        Key key = keyOf(*turn);
        auto [it, inserted] = position.try_emplace(key, groups.size());
        if (inserted) groups.push_back(Group<Key>{std::move(key), {}});
        groups[it->second].turns.push_back(turn);
    }
    return groups;
}

}  // namespace quendar::app::demo
