/*
 * Turns a session's record into the texts and figures its detail panel shows. The functions hold
 * no state: each works from its arguments alone, and the widgets call them while building or when
 * the scope changes. Missing values get a fixed wording or an empty optional, so callers needn't
 * check for them first. Tools are handled in the order the record gives them, which the bars rely
 * on.
 */
#include "Screens/SessionDetailTexts.h"

#include "Foundation/Formatting.h"
#include "Foundation/Saturating.h"
#include "Support/Fmt.h"
#include "Support/ToolName.h"

#include <QString>

#include <algorithm>
#include <map>

namespace quendar::app::SessionDetailTexts {

std::string cost(const std::optional<double>& dollars) {
    return dollars ? Fmt::currency(*dollars) : std::string(Fmt::noValue);
}

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) text += separator;
        text += parts[index];
    }
    return text;
}

}  // namespace

std::string branchLine(const std::vector<std::string>& branches) {
    return branches.empty() ? "No branch" : joined(branches, ", ");
}

std::string branchHelp(const std::vector<std::string>& branches) {
    // With one branch or none the line already says everything, so the tooltip only names what the
    // line is.
    if (branches.size() < 2) return "Branch";
    return "Branches used in this session: " + joined(branches, ", ");
}

std::string timeLine(const SessionRow& session) {
    return Fmt::dateTime(session.startedAt) + std::string(Fmt::rangeDash) + Fmt::time(session.lastActive);
}

std::vector<Figure> stats(const SessionDetail& detail) {
    const SessionRow& session = detail.session;
    // The order matters: the panel fills its grid three to a row, so Cost, Turns and Duration
    // stand above Tokens, Model and Compactions.
    return {
        {"Cost", cost(session.cost)},
        {"Turns", Fmt::integer(session.turns)},
        {"Duration", core::Formatting::duration(session.duration())},
        {"Tokens", Fmt::compact(session.totalTokens())},
        {"Model", session.model->displayName},
        {"Compactions", std::to_string(detail.compactions.size())},
    };
}

std::vector<ToolRow> toolRows(const std::vector<ToolCount>& tools) {
    std::vector<ToolRow> rows;
    if (tools.empty()) return rows;
    // The bars are measured against the first tool, so the record must list the busiest one first;
    // otherwise a fraction could pass 1. Counts of 40 and 10 give 1.0 and 0.25. The floor of 1
    // prevents a division by zero when the first count is 0.
    const double top = static_cast<double>(std::max<int64_t>(1, tools.front().count));
    for (size_t index = 0; index < tools.size() && index < kShownTools; ++index)
        rows.push_back({ToolName::display(tools[index].name), static_cast<double>(tools[index].count) / top, tools[index].count});
    return rows;
}

std::string callsDetail(const std::vector<ToolCount>& tools) {
    int64_t calls = 0;
    // Adds up all tools, not just the ones with a row, and stops at the integer limit instead of
    // overflowing.
    for (const ToolCount& tool : tools) calls = core::saturatingAdd(calls, tool.count);
    return std::to_string(calls) + " calls";
}

std::string modelName(const std::string& modelID, const Catalog& catalog) {
    const ModelInfo* model = catalog.model(modelID);
    return model ? model->displayName : modelID;
}

std::optional<std::string> toolsText(const TurnPoint& turn) {
    if (turn.tools.empty() && !turn.agentType) return std::nullopt;
    // A vector searched by name, rather than a map, keeps the tools in the order of their first
    // call: Read, Edit, Read is counted as Read 2, Edit 1. Counting uses the logged name; the
    // display name is applied only afterwards.
    std::vector<std::pair<std::string, int64_t>> counted;
    for (const std::string& name : turn.tools) {
        auto found = std::find_if(counted.begin(), counted.end(), [&](const auto& entry) { return entry.first == name; });
        if (found == counted.end()) {
            counted.emplace_back(name, 1);
        } else {
            ++found->second;
        }
    }
    std::vector<std::string> parts;
    if (turn.agentType) parts.push_back(*turn.agentType + " agent");
    for (const auto& [name, count] : counted) {
        std::string part = ToolName::display(name);
        if (count > 1) part += " \u00D7" + std::to_string(count);
        parts.push_back(std::move(part));
    }
    return joined(parts, " \u00B7 ");
}

std::string turnsDetail(const std::vector<TurnPoint>& turns, const TurnListScope& scope) {
    return std::to_string(scope.apply(turns).size()) + " of " + std::to_string(turns.size());
}

std::string runStatus(const std::optional<std::string>& status) {
    if (!status || status->empty()) return "Status unknown";
    // The first user-perceived letter in capitals, whatever its script.
    const QString text = QString::fromStdString(*status);
    // QString counts UTF-16 units, and a letter outside the basic plane takes two of them. Cutting
    // such a pair in half would spoil the letter, so both units are capitalised together:
    // "running" splits as "r" + "unning", a surrogate pair as 2 + the rest.
    const int firstLength = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return (text.left(firstLength).toUpper() + text.mid(firstLength)).toStdString();
}

std::string runSummary(const AgentRunRow& run) {
    return std::to_string(run.turns) + " turns \u00B7 " + core::Formatting::duration(run.duration);
}

TurnListScope choosing(const TurnListScope& scope, const std::string& runID) {
    // Without an agent in the scope this comparison is false for every id, so a first choice
    // always narrows.
    if (scope.agentID() == runID) return TurnListScope::all();
    return TurnListScope::agent(runID);
}

std::optional<std::string> scopeTitle(const TurnListScope& scope, const std::vector<AgentRunRow>& runs) {
    if (!scope.agentID()) return std::nullopt;
    // The scope may name a run that isn't in the list, so the loop can end without a match and the
    // general title is used.
    for (const AgentRunRow& run : runs)
        if (run.id == *scope.agentID()) return run.type + " run";
    return "Agent run";
}

}  // namespace quendar::app::SessionDetailTexts
