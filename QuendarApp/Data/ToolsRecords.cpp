/*
 * Orders the tool lists, cuts the error list to the newest entries, and gives the records their
 * raw values, ids and hashes. Both orderings take their list by value and return the sorted copy.
 * Each hash lists its record's fields by hand while the defaulted equality picks them up by
 * itself, so a new field has to be added to the hash separately.
 */
#include "Data/ToolsRecords.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quendar::app {

namespace {

// Descending by the number; NaN counts as the smallest, so the order stays a strict weak one.
int compareDescending(double a, double b) {
    const bool aNaN = std::isnan(a), bNaN = std::isnan(b);
    // With NaN and 3 the result is 1, which puts the NaN last; two NaNs count as equal.
    if (aNaN || bNaN) return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    return a > b ? -1 : (a < b ? 1 : 0);
}

// Compares rather than subtracts, because the difference of two 64-bit values can overflow.
int compareDescending(int64_t a, int64_t b) { return a > b ? -1 : (a < b ? 1 : 0); }

}  // namespace

std::string_view toString(ToolKind kind) {
    switch (kind) {
    case ToolKind::builtIn: return "builtIn";
    case ToolKind::mcp: return "mcp";
    case ToolKind::skill: return "skill";
    case ToolKind::plugin: return "plugin";
    }
    return "builtIn";
}

std::optional<ToolKind> parseToolKind(std::string_view text) {
    for (ToolKind kind : kAllToolKinds)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

// The kind in front keeps a skill and an MCP server of the same name apart.
std::string ToolUsage::id() const { return std::string(toString(kind)) + "|" + name; }

size_t ToolUsage::hashValue() const {
    return RecordHasher().add(name, kind, calls, turns, turnCost, exportName, detail).value();
}

std::string_view toString(ToolRanking ranking) { return ranking == ToolRanking::calls ? "calls" : "cost"; }

std::optional<ToolRanking> parseToolRanking(std::string_view text) {
    for (ToolRanking ranking : kAllToolRankings)
        if (toString(ranking) == text) return ranking;
    return std::nullopt;
}

std::vector<ToolUsage> ranked(ToolRanking ranking, std::vector<ToolUsage> tools) {
    std::stable_sort(tools.begin(), tools.end(), [ranking](const ToolUsage& a, const ToolUsage& b) {
        const int byCalls = compareDescending(a.calls, b.calls);
        const int byCost = compareDescending(a.turnCost, b.turnCost);
        // By calls, two tools with 5 calls each and costs 0.2 and 0.9 tie on the first figure, so
        // the cost decides and 0.9 comes first.
        const int first = ranking == ToolRanking::calls ? byCalls : byCost;
        if (first != 0) return first < 0;
        const int second = ranking == ToolRanking::calls ? byCost : byCalls;
        if (second != 0) return second < 0;
        return a.name < b.name;
    });
    return tools;
}

size_t ToolRef::hashValue() const { return RecordHasher().add(kind, name, detail).value(); }

size_t ToolUserEntry::hashValue() const {
    return RecordHasher().add(name, project, title, calls, turns, cost).value();
}

size_t ToolUsersData::hashValue() const { return RecordHasher().add(tool, projects, sessions).value(); }

size_t Breakdown::hashValue() const { return RecordHasher().add(label, turns, share).value(); }

size_t ApiErrorRow::hashValue() const { return RecordHasher().add(kind, count, lastSeen).value(); }

std::string ApiErrorItem::id() const {
    // A 64-bit count of milliseconds gives at most 16 digits before the point, so sign, digits and
    // fraction fit the buffer.
    char seconds[64];
    const auto written = std::to_chars(seconds, seconds + sizeof seconds, static_cast<double>(timestamp) / 1000.0,
                                       std::chars_format::fixed);
    std::string_view text(seconds, static_cast<size_t>(written.ptr - seconds));
    std::string key = sessionID + "|" + std::string(text);
    // 1700000000000 is written as "1700000000", without a point, and becomes "1700000000.0".
    if (text.find('.') == std::string_view::npos) key += ".0";
    return key + "|" + kind;
}

std::vector<ApiErrorItem> ApiErrorItem::recent(std::vector<ApiErrorItem> errors) {
    std::stable_sort(errors.begin(), errors.end(),
                     [](const ApiErrorItem& a, const ApiErrorItem& b) { return a.timestamp > b.timestamp; });
    // The size test matters: resize on a shorter list would fill it up to 8 with empty items.
    if (errors.size() > 8) errors.resize(8);
    return errors;
}

size_t ApiErrorItem::hashValue() const { return RecordHasher().add(sessionID, timestamp, kind).value(); }

size_t ToolsData::hashValue() const {
    return RecordHasher()
        .add(range, tools, mcpServers, skills, plugins, webSearches, webFetches, thinkingTokens, outputTokens, effort,
             entryPoints, apiErrors, recentErrors, totalTurns)
        .value();
}

}  // namespace quendar::app
