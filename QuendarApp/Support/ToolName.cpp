/*
 * Splits what follows the prefix at each double underscore and joins the pieces only when there
 * are two.
 */
#include "Support/ToolName.h"

#include <vector>

namespace quendar::app::ToolName {

std::string display(std::string_view name) {
    constexpr std::string_view prefix = "mcp__";
    constexpr std::string_view separator = "__";
    if (!name.starts_with(prefix)) return std::string(name);
    const std::string_view rest = name.substr(prefix.size());
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        // Single underscores stay inside a part: create_issue is one part, while a__b__c gives
        // three and the name comes back whole.
        const size_t found = rest.find(separator, start);
        if (found == std::string_view::npos) {
            parts.push_back(rest.substr(start));
            break;
        }
        parts.push_back(rest.substr(start, found - start));
        start = found + separator.size();
    }
    if (parts.size() != 2) return std::string(name);
    return std::string(parts[0]) + " \u00B7 " + std::string(parts[1]);
}

}  // namespace quendar::app::ToolName
