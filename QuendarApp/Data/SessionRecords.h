#pragma once
// Sessions as the sessions screen lists them and as the detail panel opens one turn by turn, with
// the scope that narrows the turn list to one sub-agent run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Data/AgentRecords.h"
#include "Data/ModelCatalog.h"
#include "Data/RecordHasher.h"
#include "Data/SharedValue.h"
#include "Data/TokenCounts.h"

namespace quendar::app {

// A table may list every session there is, so the names that many rows repeat are shared.
struct SessionRow {
    std::string id;
    SharedText project;
    SharedText branch;  // the provider puts a placeholder here when the session recorded none
    std::optional<std::string> title;
    int64_t startedAt = 0;   // milliseconds since 1970
    int64_t lastActive = 0;
    SharedValue<ModelInfo> model;  // the primary model
    int64_t turns = 0;
    TokenCounts tokens;
    std::optional<double> cost;  // absent when the session has turns and none has a price

    // The title even when it is empty; "Untitled" only when there is none.
    std::string displayTitle() const { return title.value_or("Untitled"); }
    // The first 8 user-perceived characters of the id.
    std::string shortID() const;
    // Seconds; negative when the last activity lies before the start.
    double duration() const;
    int64_t totalTokens() const { return tokens.total(); }
    int64_t input() const { return tokens.input; }
    int64_t output() const { return tokens.output; }
    const std::string& modelName() const { return model->displayName; }
    // Unpriced sessions sort below every priced one, free ones included.
    double costSortKey() const { return cost.value_or(-1); }

    size_t hashValue() const;
    friend bool operator==(const SessionRow&, const SessionRow&) = default;
};

struct TurnPoint {
    int64_t index = 0;      // from 1, in time order
    int64_t timestamp = 0;  // milliseconds since 1970
    std::string modelID;    // as logged; the catalog gives its label
    TokenCounts tokens;
    std::optional<double> cost;  // absent when the turn has no price
    int64_t contextTokens = 0;
    std::vector<std::string> tools;  // names of the tools called, repeats kept
    std::optional<std::string> agentType;  // only for a sub-agent's turn
    std::optional<std::string> agentID;    // the sub-agent run it belongs to, when named
    std::string branch;                    // may be empty

    int64_t id() const { return index; }
    size_t hashValue() const;
    friend bool operator==(const TurnPoint&, const TurnPoint&) = default;
};

struct ToolCount {
    std::string name;
    int64_t count = 0;

    const std::string& id() const { return name; }
    size_t hashValue() const;
    friend bool operator==(const ToolCount&, const ToolCount&) = default;
};

struct CompactionEvent {
    int64_t turnIndex = 0;  // the turn it follows; unique within a detail, may lie past the last turn
    int64_t timestamp = 0;  // milliseconds since 1970
    int64_t tokensBefore = 0;  // 0 when the log did not say

    int64_t id() const { return turnIndex; }
    size_t hashValue() const;
    friend bool operator==(const CompactionEvent&, const CompactionEvent&) = default;
};

// One session opened turn by turn, whatever the filter.
struct SessionDetail {
    SessionRow session;
    std::vector<TurnPoint> turns;  // in index order
    std::vector<ToolCount> tools;
    std::vector<CompactionEvent> compactions;  // in time order
    std::vector<AgentRunRow> agentRuns;

    // Each non-empty branch once, in the order it first appears.
    static std::vector<std::string> branches(const std::vector<TurnPoint>& turns);

    size_t hashValue() const;
    friend bool operator==(const SessionDetail&, const SessionDetail&) = default;
};

// Which turns the detail's turn list shows: all of them, or those of one sub-agent run.
class TurnListScope {
public:
    static TurnListScope all() { return TurnListScope(std::nullopt); }
    static TurnListScope agent(std::string runID) { return TurnListScope(std::move(runID)); }

    // Absent for `all`.
    const std::optional<std::string>& agentID() const { return agentID_; }

    // The turns in scope, in the given order; a turn without an agent id is in no agent's scope.
    std::vector<TurnPoint> apply(const std::vector<TurnPoint>& turns) const;

    size_t hashValue() const;
    friend bool operator==(const TurnListScope&, const TurnListScope&) = default;

private:
    explicit TurnListScope(std::optional<std::string> agentID) : agentID_(std::move(agentID)) {}

    std::optional<std::string> agentID_;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::SessionRow> : quendar::app::RecordHash<quendar::app::SessionRow> {};
template <>
struct std::hash<quendar::app::TurnPoint> : quendar::app::RecordHash<quendar::app::TurnPoint> {};
template <>
struct std::hash<quendar::app::ToolCount> : quendar::app::RecordHash<quendar::app::ToolCount> {};
template <>
struct std::hash<quendar::app::CompactionEvent> : quendar::app::RecordHash<quendar::app::CompactionEvent> {};
template <>
struct std::hash<quendar::app::SessionDetail> : quendar::app::RecordHash<quendar::app::SessionDetail> {};
template <>
struct std::hash<quendar::app::TurnListScope> : quendar::app::RecordHash<quendar::app::TurnListScope> {};
