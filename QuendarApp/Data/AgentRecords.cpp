/*
 * Hashes the agent records over all their stored fields and supplies the run table's starting
 * order, which is built once and shared by reference.
 */
#include "Data/AgentRecords.h"

namespace quendar::app {

size_t AgentTypeUsage::hashValue() const { return RecordHasher().add(type, runs, turns, tokens, cost).value(); }

const std::vector<RowComparator<AgentRunRow>>& AgentRunRow::defaultSort() {
    // The lambda ranks 100 tokens below 200; the flag beside it turns that into most tokens first.
    static const std::vector<RowComparator<AgentRunRow>> order = {
        {"totalTokens", true,
         [](const AgentRunRow& a, const AgentRunRow& b) { return a.totalTokens() <=> b.totalTokens(); }}};
    return order;
}

size_t AgentRunRow::hashValue() const {
    return RecordHasher()
        .add(id, type, sessionID, project, startedAt, model, turns, toolUses, duration, tokens, cost, status)
        .value();
}

size_t AgentsData::hashValue() const {
    return RecordHasher().add(range, byType, runs, tokenShare, costShare, totalTokens, subagentTokens).value();
}

}  // namespace quendar::app
