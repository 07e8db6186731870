/*
 * Cuts the server's name out of a prefixed tool name, ending at the first separator after the
 * prefix, so "mcp__a__b__c" gives "a".
 */
#include "Ingest/ToolNames.h"

namespace quendar::core {

std::optional<std::string> ToolNames::mcpServer(std::string_view toolName) {
    if (!toolName.starts_with(mcpPrefix)) return std::nullopt;
    const std::string_view rest = toolName.substr(mcpPrefix.size());
    const size_t separator = rest.find(mcpSeparator);
    if (separator == std::string_view::npos) return std::string(rest);
    if (separator == 0) return std::nullopt;
    return std::string(rest.substr(0, separator));
}

}  // namespace quendar::core
