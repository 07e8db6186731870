#pragma once
// How a tool name from the logs is shown: an MCP tool ("mcp__<server>__<tool>") as its server and
// tool joined by a middle dot, every other name as it stands.

#include <string>
#include <string_view>

namespace quendar::app::ToolName {

// "mcp__github__create_issue" → "github · create_issue"; a name with the prefix but not exactly two
// parts after it is returned unchanged, prefix included.
std::string display(std::string_view name);

}  // namespace quendar::app::ToolName
