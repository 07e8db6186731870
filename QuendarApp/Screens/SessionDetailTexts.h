#pragma once
// The texts and figures of the session detail panel, as pure rules over its record: the header's
// branch line, the six headline figures, the tools section's rows and bars, the turn list's model
// names and tools line, the agent runs' status and summary, and the turn list's scope.

#include "Data/ModelCatalog.h"
#include "Data/SessionRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quendar::app::SessionDetailTexts {

// "$1.25", or "—" without a price.
std::string cost(const std::optional<double>& dollars);

// The branch names joined with ", ", or "No branch".
std::string branchLine(const std::vector<std::string>& branches);
// "Branch" for fewer than two, else "Branches used in this session: a, b, c".
std::string branchHelp(const std::vector<std::string>& branches);
// "Jan 5, 3:07 PM – 4:12 PM": the start's day and time, the end's time alone.
std::string timeLine(const SessionRow& session);

struct Figure {
    std::string title;
    std::string value;
    friend bool operator==(const Figure&, const Figure&) = default;
};
// Cost, Turns, Duration, then Tokens, Model, Compactions: the whole session, whatever the scope.
std::vector<Figure> stats(const SessionDetail& detail);

struct ToolRow {
    std::string name;      // as shown
    double fraction = 0;   // of the first (busiest) tool's calls
    int64_t count = 0;
    friend bool operator==(const ToolRow&, const ToolRow&) = default;
};
inline constexpr size_t kShownTools = 8;
// The first eight tools in the record's order, each with its bar against the first one.
std::vector<ToolRow> toolRows(const std::vector<ToolCount>& tools);
// "<n> calls", counting every tool, listed or not.
std::string callsDetail(const std::vector<ToolCount>& tools);

// The catalog's label of the model, else the id as logged.
std::string modelName(const std::string& modelID, const Catalog& catalog);
// "<agent> agent · Read ×2 · github · create_issue · Edit"; none for a main-session turn that
// called no tool.
std::optional<std::string> toolsText(const TurnPoint& turn);
// "<shown> of <total>".
std::string turnsDetail(const std::vector<TurnPoint>& turns, const TurnListScope& scope);

// The status with its first letter in capitals, or "Status unknown".
std::string runStatus(const std::optional<std::string>& status);
// "<turns> turns · <duration>".
std::string runSummary(const AgentRunRow& run);
// Choosing a run narrows to it; choosing the narrowed run again shows all turns.
TurnListScope choosing(const TurnListScope& scope, const std::string& runID);
// "<type> run" for the run the scope names, "Agent run" when it names none of these; none for all.
std::optional<std::string> scopeTitle(const TurnListScope& scope, const std::vector<AgentRunRow>& runs);

}  // namespace quendar::app::SessionDetailTexts
