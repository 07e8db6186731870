/*
 * Holds the computed parts of the session records: short ids, durations, hashes, the branch list
 * and the filter on one sub-agent run. Each hashValue lists its record's fields by hand, whereas
 * the defaulted equality picks up a new field by itself, so the two must be kept in step.
 */
#include "Data/SessionRecords.h"

#include <algorithm>
#include <set>

#include "Foundation/Unicode.h"

namespace quendar::app {

std::string SessionRow::shortID() const { return core::unicode::graphemePrefix(id, 8); }

// Milliseconds become seconds with the fraction kept: 1000 to 2500 gives 1.5.
double SessionRow::duration() const {
    // In doubles: the difference of two far-apart instants must not overflow.
    return (static_cast<double>(lastActive) - static_cast<double>(startedAt)) / 1000.0;
}

size_t SessionRow::hashValue() const {
    return RecordHasher()
        .add(id, project, branch, title, startedAt, lastActive, model, turns, tokens, cost)
        .value();
}

size_t TurnPoint::hashValue() const {
    return RecordHasher()
        .add(index, timestamp, modelID, tokens, cost, contextTokens, tools, agentType, agentID, branch)
        .value();
}

size_t ToolCount::hashValue() const { return RecordHasher().add(name, count).value(); }

size_t CompactionEvent::hashValue() const { return RecordHasher().add(turnIndex, timestamp, tokensBefore).value(); }

std::vector<std::string> SessionDetail::branches(const std::vector<TurnPoint>& turns) {
    std::vector<std::string> found;
    // The views point into the strings of turns, which stay put during the loop; views into found
    // would dangle once it grew and moved its short strings.
    std::set<std::string_view> seen;
    // insert reports true only for a branch not seen before: "main", "", "dev", "main" gives
    // "main", "dev".
    for (const TurnPoint& turn : turns)
        if (!turn.branch.empty() && seen.insert(turn.branch).second) found.push_back(turn.branch);
    return found;
}

size_t SessionDetail::hashValue() const {
    return RecordHasher().add(session, turns, tools, compactions, agentRuns).value();
}

std::vector<TurnPoint> TurnListScope::apply(const std::vector<TurnPoint>& turns) const {
    if (!agentID_) return turns;
    std::vector<TurnPoint> inScope;
    // Compares two optionals; agentID_ holds a value here, so a turn without an id never matches
    // and needs no check of its own.
    std::copy_if(turns.begin(), turns.end(), std::back_inserter(inScope),
                 [&](const TurnPoint& turn) { return turn.agentID == agentID_; });
    return inScope;
}

// The presence marker keeps the scope of all turns distinct from an agent whose id is empty.
size_t TurnListScope::hashValue() const { return RecordHasher().add(agentID_).value(); }

}  // namespace quendar::app
