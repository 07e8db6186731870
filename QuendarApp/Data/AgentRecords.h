#pragma once
// The agents screen's record: usage by sub-agent type, the individual sub-agent runs (also the
// session detail's run list), and the share of tokens and cost that sub-agents caused.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Data/ModelCatalog.h"
#include "Data/RecordHasher.h"
#include "Data/ResolvedRange.h"
#include "Data/RowOrder.h"
#include "Data/TokenCounts.h"

namespace quendar::app {

struct AgentTypeUsage {
    std::string type;  // as the logs name it
    int64_t runs = 0;
    int64_t turns = 0;
    TokenCounts tokens;
    double cost = 0;  // turns without a price add nothing

    const std::string& id() const { return type; }
    size_t hashValue() const;
    friend bool operator==(const AgentTypeUsage&, const AgentTypeUsage&) = default;
};

struct AgentRunRow {
    std::string id;
    std::string type;
    std::string sessionID;  // the session that started it; empty when the log names none
    std::string project;
    int64_t startedAt = 0;  // milliseconds since 1970
    ModelInfo model;        // the run's first model
    int64_t turns = 0;
    int64_t toolUses = 0;
    double duration = 0;  // seconds
    TokenCounts tokens;
    std::optional<double> cost;  // absent when the run has turns and none has a price
    std::optional<std::string> status;

    const std::string& modelName() const { return model.displayName; }
    int64_t totalTokens() const { return tokens.total(); }
    int64_t input() const { return tokens.input; }
    int64_t output() const { return tokens.output; }
    int64_t cacheRead() const { return tokens.cacheRead; }
    // Unpriced runs sort below every priced one, free ones included.
    double costSortKey() const { return cost.value_or(-1); }

    // The run table's first order: most tokens first.
    static const std::vector<RowComparator<AgentRunRow>>& defaultSort();

    size_t hashValue() const;
    friend bool operator==(const AgentRunRow&, const AgentRunRow&) = default;
};

struct AgentsData {
    ResolvedRange range;
    std::vector<AgentTypeUsage> byType;
    std::vector<AgentRunRow> runs;  // runs with turns in the range
    double tokenShare = 0;          // subagentTokens / totalTokens; 0 without tokens
    double costShare = 0;           // the sub-agents' share of the cost; 0 without cost
    int64_t totalTokens = 0;
    int64_t subagentTokens = 0;

    size_t hashValue() const;
    friend bool operator==(const AgentsData&, const AgentsData&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::AgentTypeUsage> : quendar::app::RecordHash<quendar::app::AgentTypeUsage> {};
template <>
struct std::hash<quendar::app::AgentRunRow> : quendar::app::RecordHash<quendar::app::AgentRunRow> {};
template <>
struct std::hash<quendar::app::AgentsData> : quendar::app::RecordHash<quendar::app::AgentsData> {};
