#pragma once
// What the tools screen shows for a filter: calls and the usage of the calling turns per tool and
// per MCP server, the calls of each skill, and the usage the logs attribute to skills, plugins and
// MCP servers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Cube/CubeAggregator.h"
#include "Cube/FactCube.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/PriceBook.h"
#include "Foundation/UsageFilter.h"
#include "Foundation/UsageMeasure.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

// One line of any of the tool lists.
struct ToolUsage {
    std::string name;                      // tool, server, skill or plugin name
    std::optional<std::string> detail;     // tool lines: a launcher's agent type, a "Skill" call's skill
    std::optional<std::string> mcpServer;  // tool lines: the server named in the tool name
    int64_t calls = 0;                     // 0 on attribution lines
    int64_t turns = 0;                     // usage.turns
    UsageMeasure usage;                    // of the turns counted, each once per line

    // The name, or the name, U+001F and the detail.
    std::string id() const;

    friend bool operator==(const ToolUsage&, const ToolUsage&) = default;
};

struct ToolAnalytics {
    std::vector<ToolUsage> tools;              // most calls, then most turns, then id
    std::vector<ToolUsage> mcpServers;         // same order
    std::vector<ToolUsage> skillCalls;         // the "Skill" lines of `tools` that name a skill
    std::vector<ToolUsage> skillAttribution;   // most turns, then name
    std::vector<ToolUsage> pluginAttribution;  // most turns, then name
    std::vector<ToolUsage> mcpAttribution;     // most turns, then name
    int64_t totalCalls = 0;                    // of `tools`; server lines would count MCP calls twice

    friend bool operator==(const ToolAnalytics&, const ToolAnalytics&) = default;
};

struct ToolAggregator {
    ToolAggregator() = delete;

    // `view` is the aggregator of the same cube, filter, clock and book; it gives the attribution
    // and keeps the sums for the next call with the same arguments.
    static ToolAnalytics analytics(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock,
                                   const CubeAggregator& view, const PriceBook& book);
};

void to_json(json::Json& out, const ToolUsage& value);
void from_json(const json::Json& in, ToolUsage& value);
void to_json(json::Json& out, const ToolAnalytics& value);
void from_json(const json::Json& in, ToolAnalytics& value);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::ToolUsage> {
    size_t operator()(const quendar::core::ToolUsage& value) const noexcept;
};
template <>
struct std::hash<quendar::core::ToolAnalytics> {
    size_t operator()(const quendar::core::ToolAnalytics& value) const noexcept;
};
