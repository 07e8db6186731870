#pragma once
// The tools screen's record (built-in tools, MCP servers, skills and plugins with their calls and
// cost; thinking, web, effort and entry-point figures; API errors) and the tool inspector's record
// of the projects and sessions that used one tool.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Data/RecordHasher.h"
#include "Data/ResolvedRange.h"

namespace quendar::app {

enum class ToolKind { builtIn, mcp, skill, plugin };
inline constexpr std::array<ToolKind, 4> kAllToolKinds = {ToolKind::builtIn, ToolKind::mcp, ToolKind::skill,
                                                          ToolKind::plugin};
std::string_view toString(ToolKind kind);
std::optional<ToolKind> parseToolKind(std::string_view text);

struct ToolUsage {
    std::string name;  // the label shown; a built-in tool's may carry a detail after its name
    ToolKind kind = ToolKind::builtIn;
    int64_t calls = 0;
    int64_t turns = 0;
    double turnCost = 0;  // a turn that used several entries counts toward each
    std::optional<std::string> exportName;  // the plain name the exported table writes
    std::optional<std::string> detail;      // the detail a built-in tool's label adds

    // "builtIn|Bash".
    std::string id() const;
    size_t hashValue() const;
    friend bool operator==(const ToolUsage&, const ToolUsage&) = default;
};

// The user's choice of order for the tool lists.
enum class ToolRanking { calls, cost };
inline constexpr std::array<ToolRanking, 2> kAllToolRankings = {ToolRanking::calls, ToolRanking::cost};
std::string_view toString(ToolRanking ranking);
std::optional<ToolRanking> parseToolRanking(std::string_view text);
// Most calls (or cost) first, then the other figure, then the name in plain text order; entries
// equal in all three keep their order.
std::vector<ToolUsage> ranked(ToolRanking ranking, std::vector<ToolUsage> tools);

// Which tool the inspector asks about.
struct ToolRef {
    ToolKind kind = ToolKind::builtIn;
    std::string name;                   // a built-in tool's export name when it has one
    std::optional<std::string> detail;  // built-in tools only

    size_t hashValue() const;
    friend bool operator==(const ToolRef&, const ToolRef&) = default;
};

// One project or session that used a tool.
struct ToolUserEntry {
    std::string name;  // the project name, or the session id
    std::string project;
    std::optional<std::string> title;  // the session's title, when known
    int64_t calls = 0;
    int64_t turns = 0;
    std::optional<double> cost;  // absent when there are such turns and none has a price

    const std::string& id() const { return name; }
    size_t hashValue() const;
    friend bool operator==(const ToolUserEntry&, const ToolUserEntry&) = default;
};

struct ToolUsersData {
    ToolRef tool;
    std::vector<ToolUserEntry> projects;
    std::vector<ToolUserEntry> sessions;

    size_t hashValue() const;
    friend bool operator==(const ToolUsersData&, const ToolUsersData&) = default;
};

// One label of a breakdown of turns (an effort level, an entry point).
struct Breakdown {
    std::string label;
    int64_t turns = 0;
    double share = 0;  // of the breakdown's turns, 0 to 1

    const std::string& id() const { return label; }
    size_t hashValue() const;
    friend bool operator==(const Breakdown&, const Breakdown&) = default;
};

// The API errors that carry one label.
struct ApiErrorRow {
    std::string kind;
    int64_t count = 0;
    std::optional<int64_t> lastSeen;  // milliseconds since 1970

    const std::string& id() const { return kind; }
    size_t hashValue() const;
    friend bool operator==(const ApiErrorRow&, const ApiErrorRow&) = default;
};

struct ApiErrorItem {
    std::string sessionID;
    int64_t timestamp = 0;  // milliseconds since 1970
    std::string kind;

    // "session|1700000000.5|kind": the seconds in their shortest exact form, never in exponent
    // form, with ".0" when whole.
    std::string id() const;

    // The 8 newest, newest first; equal times keep their order.
    static std::vector<ApiErrorItem> recent(std::vector<ApiErrorItem> errors);

    size_t hashValue() const;
    friend bool operator==(const ApiErrorItem&, const ApiErrorItem&) = default;
};

struct ToolsData {
    ResolvedRange range;
    std::vector<ToolUsage> tools;  // built-in tools
    std::vector<ToolUsage> mcpServers;
    std::vector<ToolUsage> skills;
    std::vector<ToolUsage> plugins;
    std::optional<int64_t> webSearches;     // absent when no turn recorded the figure
    std::optional<int64_t> webFetches;
    std::optional<int64_t> thinkingTokens;  // absent when no turn recorded thinking
    int64_t outputTokens = 0;
    std::vector<Breakdown> effort;
    std::vector<Breakdown> entryPoints;
    std::vector<ApiErrorRow> apiErrors;
    std::vector<ApiErrorItem> recentErrors;  // at most 8, newest first
    int64_t totalTurns = 0;

    size_t hashValue() const;
    friend bool operator==(const ToolsData&, const ToolsData&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::ToolUsage> : quendar::app::RecordHash<quendar::app::ToolUsage> {};
template <>
struct std::hash<quendar::app::ToolRef> : quendar::app::RecordHash<quendar::app::ToolRef> {};
template <>
struct std::hash<quendar::app::ToolUserEntry> : quendar::app::RecordHash<quendar::app::ToolUserEntry> {};
template <>
struct std::hash<quendar::app::ToolUsersData> : quendar::app::RecordHash<quendar::app::ToolUsersData> {};
template <>
struct std::hash<quendar::app::Breakdown> : quendar::app::RecordHash<quendar::app::Breakdown> {};
template <>
struct std::hash<quendar::app::ApiErrorRow> : quendar::app::RecordHash<quendar::app::ApiErrorRow> {};
template <>
struct std::hash<quendar::app::ApiErrorItem> : quendar::app::RecordHash<quendar::app::ApiErrorItem> {};
template <>
struct std::hash<quendar::app::ToolsData> : quendar::app::RecordHash<quendar::app::ToolsData> {};
