#pragma once
// Subagent runs: the work of one agent id within an aggregator's entries, completed from the
// cube's agent metadata, and the agent-type report built from per-type usage and the runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Cube/UsageRows.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/UsageMeasure.h"

namespace quendar::core {

struct AgentRun {
    std::string id;  // the agent id
    std::string agentType;  // "unknown" without metadata
    std::optional<std::string> parentSessionId;
    std::optional<std::string> status;
    std::vector<std::string> models;  // most tokens first, ties by name
    int64_t start = 0;                // epoch milliseconds of the first turn
    int64_t end = 0;                  // epoch milliseconds of the last turn
    double duration = 0;              // seconds
    UsageMeasure usage;
    int64_t toolCalls = 0;
    std::optional<int64_t> recordedToolUses;
    std::string project;  // the project with the most tokens

    // The recorded count when the metadata has one, else the counted tool calls.
    int64_t toolUses() const { return recordedToolUses.value_or(toolCalls); }

    friend bool operator==(const AgentRun&, const AgentRun&) = default;
};

struct AgentAggregator {
    AgentAggregator() = delete;

    // One row per pair of `byType`, with the number of runs of that type and its share of all the
    // pairs' tokens; larger token totals first, then agent type ascending.
    static std::vector<AgentTypeUsage> types(const std::vector<NamedUsage>& byType, const std::vector<AgentRun>& runs);
};

void to_json(json::Json& out, const AgentRun& value);
void from_json(const json::Json& in, AgentRun& value);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::AgentRun> {
    size_t operator()(const quendar::core::AgentRun& value) const noexcept;
};
