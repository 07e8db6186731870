// The tools screen and the tool inspector.

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

#include <unicode/uchar.h>

#include "Foundation/Saturating.h"
#include "Foundation/Unicode.h"
#include "Live/LiveProvider.h"
#include "Live/ToolsMapping.h"

namespace quendar::app {

namespace {

constexpr int64_t kToolUsersLimit = 10;
// Also compared by effortRank, so the label and its place at the end of the list hang on this one
// constant.
const std::string kNotRecorded = "Not recorded";

// By lower-cased effort level, in rank order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEffortTitles = {
    {{"low", "Low"}, {"medium", "Medium"}, {"high", "High"}, {"xhigh", "Extra high"}, {"max", "Max"}}};

// Tried in this order against the lower-cased entry point.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kEntryTitles = {
    {{"cli", "Terminal"},
     {"claude-desktop", "Desktop app"},
     {"desktop", "Desktop app"},
     {"sdk", "SDK"},
     {"claude-vscode", "IDE extension"},
     {"vscode", "IDE extension"},
     {"jetbrains", "IDE extension"},
     {"xcode", "Xcode"}}};

// Decodes a whole code point, so a first letter of several bytes such as "é" is raised intact, and
// `end` marks where the untouched rest begins. The mapping is one to one: "ß", which has no single
// capital in it, stays as it is. The one caller, effortLabel, has already returned for empty text.
std::string capitalisedFirst(const std::string& text) {
    size_t end = 0;
    const char32_t first = core::unicode::decodeScalar(text, end);
    std::string result;
    core::unicode::appendUtf8(result, static_cast<char32_t>(u_toupper(static_cast<UChar32>(first))));
    return result + text.substr(end);
}

// Works from the finished label, not the raw level. The known titles rank 0 to 4, an unknown one
// such as "Turbo" ranks 5, and turns without a level come last.
int effortRank(const std::string& label) {
    if (label == kNotRecorded) return std::numeric_limits<int>::max();
    for (size_t rank = 0; rank < kEffortTitles.size(); ++rank)
        if (label == kEffortTitles[rank].second) return static_cast<int>(rank);
    return static_cast<int>(kEffortTitles.size());
}

// Turns per label, labels in the order first met.
std::vector<Breakdown> breakdown(const std::vector<core::DimensionUsage>& groups,
                                 std::string (*label)(const std::string&), int64_t total) {
    // `positions` holds indexes into `rows` and not pointers, since push_back may move the rows.
    std::vector<Breakdown> rows;
    std::map<std::string, size_t> positions;
    for (const core::DimensionUsage& group : groups) {
        const std::string name = label(group.name);
        // Different names can share a label: "sdk-ts" with 3 turns and "sdk-py" with 4 become one
        // "SDK" row of 7. The size passed here is the index the new row gets from the push_back
        // that follows.
        const auto [found, added] = positions.try_emplace(name, rows.size());
        if (added) rows.push_back(Breakdown{name, 0, 0});
        Breakdown& row = rows[found->second];
        row.turns = core::saturatingAdd(row.turns, group.usage.turns);
    }
    // Shares wait until the turns are fully summed. They are taken of the caller's total, not of
    // the rows' own sum, so 7 turns of 28 give 0.25 and the shares need not add up to 1; a total
    // of 0 gives 0.
    for (Breakdown& row : rows)
        row.share = total > 0 ? static_cast<double>(row.turns) / static_cast<double>(total) : 0;
    return rows;
}

ToolUsage toolRow(const core::ToolUsage& usage, ToolKind kind) {
    ToolUsage row;
    row.kind = kind;
    // A row without a recorded call count shows its turns instead: 0 calls and 12 turns read as 12
    // calls.
    row.calls = usage.calls >= 1 ? usage.calls : usage.turns;
    row.turns = usage.turns;
    row.turnCost = usage.usage.cost;
    // The plain name is kept apart from the display name, which the switch below may join with the
    // detail or replace by it.
    row.exportName = usage.name;
    switch (kind) {
    case ToolKind::builtIn:
        row.name = usage.detail ? usage.name + " \u00B7 " + *usage.detail : usage.name;
        row.detail = usage.detail;
        break;
    // For a skill the detail is the name to show; the tool's own name stands in when there is
    // none.
    case ToolKind::skill: row.name = usage.detail.value_or(usage.name); break;
    case ToolKind::mcp:
    case ToolKind::plugin: row.name = usage.name; break;
    }
    return row;
}

std::vector<ToolUsage> toolRows(const std::vector<core::ToolUsage>& rows, ToolKind kind) {
    std::vector<ToolUsage> result;
    result.reserve(rows.size());
    for (const core::ToolUsage& row : rows) result.push_back(toolRow(row, kind));
    return result;
}

ToolUserEntry userEntry(const core::ToolUserRow& row) {
    return ToolUserEntry{row.name, row.project, row.title, row.calls, row.usage.turns, LiveConvert::cost(row.usage)};
}

}  // namespace

// The whole level must match, whatever its case: "HIGH" gives "High". An unknown level keeps its
// own spelling apart from the first letter, so "turboX" gives "TurboX".
std::string ToolsMapping::effortLabel(const std::string& effort) {
    if (effort.empty()) return kNotRecorded;
    const std::string lowered = core::unicode::lowercased(effort);
    for (const auto& [key, title] : kEffortTitles)
        if (lowered == key) return std::string(title);
    return capitalisedFirst(effort);
}

// Matches by prefix, so "sdk-ts" gives "SDK", and the first hit wins: a new prefix that begins
// with a shorter one in the table has to stand before it. An unknown entry point is returned
// unchanged.
std::string ToolsMapping::entryPointLabel(const std::string& entryPoint) {
    if (entryPoint.empty()) return kNotRecorded;
    const std::string lowered = core::unicode::lowercased(entryPoint);
    for (const auto& [prefix, title] : kEntryTitles)
        if (lowered.starts_with(prefix)) return std::string(title);
    return entryPoint;
}

// The text doubles as the grouping key in apiErrors: the same kind with another status, or with
// none, forms a row of its own. A kind other than failedResponse reads as a retried request.
std::string ToolsMapping::errorLabel(const core::APIErrorEvent& event) {
    std::string label = event.kind == core::APIErrorKind::failedResponse ? "Failed response" : "Retried request";
    if (event.status) label += " (HTTP " + std::to_string(*event.status) + ")";
    return label;
}

std::vector<ApiErrorRow> ToolsMapping::apiErrors(const std::vector<core::APIErrorEvent>& events) {
    std::vector<ApiErrorRow> rows;
    std::map<std::string, size_t> positions;
    for (const core::APIErrorEvent& event : events) {
        const std::string label = errorLabel(event);
        const auto [found, added] = positions.try_emplace(label, rows.size());
        // Starting with this event's time gives lastSeen a value before it is dereferenced below;
        // the count starts at 0 because the event is added next.
        if (added) rows.push_back(ApiErrorRow{label, 0, event.timestamp});
        ApiErrorRow& row = rows[found->second];
        row.count += 1;
        // The maximum makes the result independent of the order of the events.
        row.lastSeen = std::max(*row.lastSeen, event.timestamp);
    }
    // Most frequent first, ties by label. Labels are unique among the rows, so the order is fully
    // determined.
    std::stable_sort(rows.begin(), rows.end(), [](const ApiErrorRow& a, const ApiErrorRow& b) {
        return a.count != b.count ? a.count > b.count : a.kind < b.kind;
    });
    return rows;
}

ToolsData ToolsMapping::make(const ResolvedRange& range, const core::ToolAnalytics& tools,
                             const core::DepthMetrics& depth, const core::UsageTotals& totals,
                             const std::vector<core::APIErrorEvent>& errors) {
    ToolsData data;
    data.range = range;
    // Tools that belong to an MCP server stay out of the built-in list; servers have a list of
    // their own.
    for (const core::ToolUsage& tool : tools.tools)
        if (!tool.mcpServer) data.tools.push_back(toolRow(tool, ToolKind::builtIn));
    data.mcpServers = toolRows(tools.mcpServers, ToolKind::mcp);
    data.skills = toolRows(tools.skillCalls, ToolKind::skill);
    data.plugins = toolRows(tools.pluginAttribution, ToolKind::plugin);
    data.webSearches = depth.webSearches;
    data.webFetches = depth.webFetches;
    data.thinkingTokens = depth.thinkingTokens;
    data.outputTokens = totals.usage.tokens.output;

    const int64_t total = totals.usage.turns;
    data.effort = breakdown(depth.byEffort, &ToolsMapping::effortLabel, total);
    // Stable, so several unknown levels, which share one rank, stay in the order first met.
    std::stable_sort(data.effort.begin(), data.effort.end(),
                     [](const Breakdown& a, const Breakdown& b) { return effortRank(a.label) < effortRank(b.label); });
    data.entryPoints = breakdown(depth.byEntrypoint, &ToolsMapping::entryPointLabel, total);
    std::stable_sort(data.entryPoints.begin(), data.entryPoints.end(),
                     [](const Breakdown& a, const Breakdown& b) { return a.turns > b.turns; });

    data.apiErrors = apiErrors(errors);
    std::vector<ApiErrorItem> items;
    items.reserve(errors.size());
    // One item per event, ungrouped, with the same wording as the grouped rows.
    for (const core::APIErrorEvent& event : errors) items.push_back(ApiErrorItem{event.sessionId, event.timestamp, errorLabel(event)});
    data.recentErrors = ApiErrorItem::recent(std::move(items));
    data.totalTurns = total;
    return data;
}

// The detail narrows only a built-in tool; the other kinds are selected by name alone.
core::ToolSelector ToolsMapping::selector(const ToolRef& tool) {
    switch (tool.kind) {
    case ToolKind::builtIn: return core::ToolSelector::tool(tool.name, tool.detail);
    case ToolKind::mcp: return core::ToolSelector::mcpServer(tool.name);
    case ToolKind::skill: return core::ToolSelector::skill(tool.name);
    case ToolKind::plugin: return core::ToolSelector::plugin(tool.name);
    }
    // Reached only by a kind that no case handles; it is then treated like a built-in tool.
    return core::ToolSelector::tool(tool.name, tool.detail);
}

ToolUsersData ToolsMapping::users(const ToolRef& tool, const core::ToolUsers& users) {
    ToolUsersData data;
    data.tool = tool;
    for (const core::ToolUserRow& row : users.projects) data.projects.push_back(userEntry(row));
    for (const core::ToolUserRow& row : users.sessions) data.sessions.push_back(userEntry(row));
    return data;
}

ToolsData LiveProvider::tools(const UsageFilter& filter, std::stop_token stop) {
    // Resolved once for all four reports, so they share the same days and zone and the turn total
    // fits the groups it divides.
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const core::ToolAnalytics analytics =
        ask(stop, [&](core::UsageService& usage) { return usage.tools(query.core, query.timeZone); });
    const core::DepthMetrics depth =
        ask(stop, [&](core::UsageService& usage) { return usage.depth(query.core, query.timeZone); });
    const core::UsageTotals totals =
        ask(stop, [&](core::UsageService& usage) { return usage.totals(query.core, query.timeZone); });
    const std::vector<core::APIErrorEvent> errors = ask(stop, [&](core::UsageService& usage) {
        return usage.apiErrors(query.core, std::nullopt, std::nullopt, query.timeZone);
    });
    return ToolsMapping::make(query.range, analytics, depth, totals, errors);
}

ToolUsersData LiveProvider::toolUsers(const ToolRef& tool, const UsageFilter& filter, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const core::ToolUsers users = ask(stop, [&](core::UsageService& usage) {
        return usage.toolUsers(ToolsMapping::selector(tool), query.core, kToolUsersLimit, query.timeZone);
    });
    return ToolsMapping::users(tool, users);
}

}  // namespace quendar::app
