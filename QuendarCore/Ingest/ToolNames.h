#pragma once
// The tool names a log line's tool calls are judged by.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quendar::core {

struct ToolNames {
    static constexpr std::string_view skillTool = "Skill";
    static constexpr std::string_view mcpPrefix = "mcp__";
    static constexpr std::string_view mcpSeparator = "__";

    // The tools that launch a subagent.
    static constexpr std::array<std::string_view, 2> agentLaunchers{"Agent", "Task"};
    static bool isAgentLauncher(std::string_view name) { return name == agentLaunchers[0] || name == agentLaunchers[1]; }

    // "mcp__server__tool" and "mcp__server" give "server"; "mcp__" alone gives the empty text;
    // "mcp____tool" and names without the prefix give nothing.
    static std::optional<std::string> mcpServer(std::string_view toolName);
};

}  // namespace quendar::core
