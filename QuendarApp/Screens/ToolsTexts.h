#pragma once
// The pure rules of the tools screen, its tool cards and the tool inspector: the search narrowing
// and the export keys it leaves, the depth tiles, the ranked rows and their bars, the reference a
// tool is asked about by, the key of the inspector's load, and the small texts.

#include "Components/StatTile.h"
#include "Data/ToolsRecords.h"
#include "Loading/LoadKey.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendar::app::ToolsTexts {

// The search text without the spaces and tabs at either end (line breaks stay).
std::string trimmedSearch(const std::string& search);
// The rows whose lower-cased name contains the trimmed, lower-cased search, in order; all rows
// when the search is blank.
std::vector<ToolUsage> narrowed(const std::vector<ToolUsage>& rows, const std::string& search);
// None (every row) when the search is blank, else the kept rows' export name, or their name.
std::optional<std::vector<std::string>> exportKeys(const std::vector<ToolUsage>& kept, const std::string& search);

// "By calls", "By cost".
std::string rankingTitle(ToolRanking ranking);
inline constexpr const char* kRankingHelp =
    "Rank tools by number of calls or by the estimated cost of the turns that called them";
// "Costliest tools" or "Most-used tools".
std::string builtInTitle(ToolRanking ranking);

inline constexpr const char* kNotRecorded =
    "Not recorded by this version of Claude Code: its logs don't include this figure, so it shows as \u201C\u2014\u201D "
    "rather than zero.";
// thinking ÷ output, 0 when the output is below 1.
double thinkingShare(int64_t thinkingTokens, int64_t outputTokens);
// Web searches, web fetches, thinking share, API errors.
std::vector<StatTileContent> depthTiles(const ToolsData& data);

// Ranked, then the first `limit`.
std::vector<ToolUsage> shownRows(const std::vector<ToolUsage>& items, ToolRanking ranking, int64_t limit);
// Each row's cost (or calls) against the largest among them; 0 throughout when that is not above 0.
std::vector<double> barFractions(const std::vector<ToolUsage>& rows, ToolRanking ranking);
// The columns of a tool card's rows at a row width, whatever the names and figures: the cards of one
// width lay out their columns alike, so the three side by side line up. The calls (52) and cost (76)
// keep their frames and the name takes half of what they, the chevron, gaps and padding leave, held
// between 72 and 220 points, the bar the rest. Where that leaves the bar under 24 points it goes, and
// the name takes its room and gap; then the figures narrow to 28 and 44 (cost first), room for
// three-digit calls and costs under $100; then the name, down to 24. (A card whose figures are wider
// than their columns widens those, so its figures show whole.)
struct ToolRowWidths {
    int name = 72;
    int calls = 52;
    int cost = 76;
    bool bar = true;
    bool operator==(const ToolRowWidths&) const = default;
};
ToolRowWidths rowWidths(int rowWidth);
// "Estimated cost of the <turns> turns that called it".
std::string costHelp(const ToolUsage& tool);

// What the inspector asks about: a built-in tool by its export name (else its name) with its
// detail, any other kind by its name alone.
ToolRef reference(const ToolUsage& tool);
// "Built-in", "MCP", "Skill", "Plugin".
std::string kindTitle(ToolKind kind);

// One load of the inspector's lists: the tool, the tools screen's key (never a search text) and
// the data version.
struct UsersKey {
    ToolRef tool;
    LoadKey query;
    int64_t version = 0;
    friend bool operator==(const UsersKey&, const UsersKey&) = default;
};
UsersKey usersKey(const ToolUsage& tool, const LoadKey& toolsKey, int64_t dataVersion);

// "Last seen 2 hours ago" against the catalog's moment; none without a time.
std::optional<std::string> lastSeen(const std::optional<int64_t>& lastSeen, int64_t now);
// "<kind>, <date and time>, open session".
std::string recentErrorAccessibility(const ApiErrorItem& item);

}  // namespace quendar::app::ToolsTexts
