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
// The width of a tool card's name column for a row of a width: every row of the card has it, so the
// bars start together. The name and the bar share what the calls, cost, chevron, spacing and
// padding leave, the name taking half, or as much as the widest name needs while the bar keeps 24
// points, held between 72 and 220 points.
int nameColumnWidth(int rowWidth, int widestName = 0);
// The name, calls and cost columns of a tool card's rows at a row width, given the widest name,
// calls and cost texts of the card. Where the calls (52), the cost (76) and a name of 72 points do
// not fit beside one another (three cards side by side in a narrow window), the figure columns give
// up their spare room first and the name then gives way, down to 24 points; the figures stay whole.
struct ToolRowWidths {
    int name = 72;
    int calls = 52;
    int cost = 76;
    bool operator==(const ToolRowWidths&) const = default;
};
ToolRowWidths rowWidths(int rowWidth, int widestName, int widestCalls, int widestCost);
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
