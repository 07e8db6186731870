#pragma once
// The agents screen's pure rules: search narrowing of the run table, the four tiles, the run
// table's texts and the run a double-click opens, and the tokens-by-type chart as a scene (stacked
// bars by token kind, a label after each stack, a rule and hover box on the band under the pointer).

#include "Components/StatTile.h"
#include "Data/AgentRecords.h"
#include "Style/ChartScene.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quendar::app::AgentRules {

// The runs whose type, project, session id or run id contains the search text; in record order.
std::vector<AgentRunRow> narrowedRuns(const std::vector<AgentRunRow>& runs, const std::string& search);

// Agent runs, subagent tokens, share of tokens, share of cost: always over the whole record.
std::array<StatTileContent, 4> tiles(const AgentsData& data);

// "9 runs · largest first".
QString runsSubtitle(size_t count);
inline constexpr int runTableRows = 14;
// The first run of `runs` (the given order, not the shown one) whose id is among `ids`.
std::optional<AgentRunRow> runToOpen(const std::vector<AgentRunRow>& runs, const std::set<std::string>& ids);

}  // namespace quendar::app::AgentRules

namespace quendar::app::AgentTypeChart {

inline constexpr int rowHeight = 40;
inline constexpr int axisHeight = 20;

// (max(n, 1) × 40 + 20) points.
int height(size_t typeCount);
// The x domain's end: the largest total × 6 ÷ 5, truncated (1 when there is no type); worked out
// in 128 bits, so a saturated total still gives its fifth of headroom.
double domainEnd(const std::vector<AgentTypeUsage>& types);
// "1.20M · $31.20 · 14 runs"; "1 run" for exactly one.
QString label(const AgentTypeUsage& type);
ChartTooltip tooltip(const AgentTypeUsage& type);
// "Explore 9.70M, general-purpose 6.97M".
QString accessibilityValue(const std::vector<AgentTypeUsage>& types);

struct SceneInput {
    const std::vector<AgentTypeUsage>* types = nullptr;
    std::optional<std::string> selectedType;
};
// Regions: the type's position (its band, across the whole width).
ChartScene scene(const SceneInput& input, const QSizeF& size);

}  // namespace quendar::app::AgentTypeChart
