#pragma once
// The projects and sessions that used one tool line (a tool, an MCP server, a skill or a plugin)
// inside a date range and filter: the store's matching turns, then their calls and priced usage
// per project and per session.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Analytics/SessionFacts.h"
#include "Cube/SessionTitleMap.h"
#include "Cube/StoreReader.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/PriceBook.h"
#include "Foundation/TokenCounts.h"
#include "Foundation/UsageFilter.h"
#include "Foundation/UsageMeasure.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

// Which tool line to look for.
struct ToolSelector {
    // Calls of the tool; with a detail, only the calls with exactly that detail.
    struct Tool {
        std::string name;
        std::optional<std::string> detail;
        friend bool operator==(const Tool&, const Tool&) = default;
    };
    // Calls of the server's tools, and turns the log attributes to the server.
    struct McpServer {
        std::string name;
        friend bool operator==(const McpServer&, const McpServer&) = default;
    };
    // "Skill" calls of the skill, and turns the log attributes to it.
    struct Skill {
        std::string name;
        friend bool operator==(const Skill&, const Skill&) = default;
    };
    // Turns the log attributes to the plugin; plugins make no calls of their own.
    struct Plugin {
        std::string name;
        friend bool operator==(const Plugin&, const Plugin&) = default;
    };

    std::variant<Tool, McpServer, Skill, Plugin> value;

    static ToolSelector tool(std::string name, std::optional<std::string> detail = std::nullopt) {
        return {Tool{std::move(name), std::move(detail)}};
    }
    static ToolSelector mcpServer(std::string name) { return {McpServer{std::move(name)}}; }
    static ToolSelector skill(std::string name) { return {Skill{std::move(name)}}; }
    static ToolSelector plugin(std::string name) { return {Plugin{std::move(name)}}; }

    friend bool operator==(const ToolSelector&, const ToolSelector&) = default;
};

// One turn the tool-users query found.
struct ToolUserTurn {
    std::string sessionId;
    std::string project;
    std::string model;
    std::string branch;  // empty for NULL
    std::optional<std::string> effort;
    std::optional<std::string> entrypoint;
    TokenCounts tokens;
    int64_t calls = 0;  // matching calls; 0 when only the turn's attribution matched

    friend bool operator==(const ToolUserTurn&, const ToolUserTurn&) = default;
};

// One project (name = project) or one session (name = session id) that used the line.
struct ToolUserRow {
    std::string name;
    std::string project;               // of the line's first turn
    std::optional<std::string> title;  // sessions only
    int64_t calls = 0;
    UsageMeasure usage;

    const std::string& id() const { return name; }
    friend bool operator==(const ToolUserRow&, const ToolUserRow&) = default;
};

struct ToolUsers {
    ToolSelector selector;
    std::vector<ToolUserRow> projects;  // most calls, then most cost, then name
    std::vector<ToolUserRow> sessions;  // same order

    friend bool operator==(const ToolUsers&, const ToolUsers&) = default;
};

struct ToolUsersQuery {
    ToolUsersQuery() = delete;

    // The turns inside the half-open interval that made a matching call or that the log
    // attributes to the selected skill, plugin or server. Throws StoreError.
    static std::vector<ToolUserTurn> turns(StoreReader& reader, const ToolSelector& selector,
                                           const InstantInterval& interval);
    // The LIKE pattern of the names of a server's tools: "mcp__" + server + "__" with "\", "%"
    // and "_" escaped by "\", then "%".
    static std::string serverPattern(const std::string& server);
};

struct ToolUsersBuilder {
    ToolUsersBuilder() = delete;

    // The turns the filter admits, priced (each model resolved once), grouped per project and
    // per session, ranked and cut to max(limit, 0) rows each.
    static ToolUsers build(const ToolSelector& selector, const std::vector<ToolUserTurn>& turns,
                           const UsageFilter& filter, const SessionTitleMap& titles,
                           int64_t limit, const PriceBook& book);
};

// {"tool": {"name", "detail"?}}, {"mcpServer": {"_0"}}, {"skill": {"_0"}}, {"plugin": {"_0"}}.
void to_json(json::Json& out, const ToolSelector& value);
// Exactly one known case key, else "Invalid number of keys found, expected one."; others ignored.
void from_json(const json::Json& in, ToolSelector& value);
void to_json(json::Json& out, const ToolUserRow& value);
void from_json(const json::Json& in, ToolUserRow& value);
void to_json(json::Json& out, const ToolUsers& value);
void from_json(const json::Json& in, ToolUsers& value);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::ToolSelector> {
    size_t operator()(const quendar::core::ToolSelector& value) const noexcept;
};
template <>
struct std::hash<quendar::core::ToolUserRow> {
    size_t operator()(const quendar::core::ToolUserRow& value) const noexcept;
};
template <>
struct std::hash<quendar::core::ToolUsers> {
    size_t operator()(const quendar::core::ToolUsers& value) const noexcept;
};
