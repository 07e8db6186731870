#pragma once
// One session turn by turn, read from the store rather than the cube: every turn priced on its
// own with its tool calls, the session's compactions and API errors, its subagent runs, a summary
// like a row of the sessions list, and the calls per tool.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Analytics/SessionAggregator.h"
#include "Analytics/SessionFacts.h"
#include "Cube/AgentRun.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LogRecords.h"
#include "Foundation/PriceBook.h"
#include "Foundation/UsageMeasure.h"

namespace quendar::core {

// One row of the turns table as the detail reads it.
struct TurnRow {
    int64_t id = 0;
    int64_t timestamp = 0;  // epoch milliseconds
    std::string model;
    std::string project;
    std::string branch;
    bool isSubagent = false;
    std::optional<std::string> agentId;
    std::optional<std::string> stopReason;
    std::optional<std::string> effort;
    RawMeasure measure;  // one turn

    friend bool operator==(const TurnRow&, const TurnRow&) = default;
};

struct SessionTurn {
    int64_t id = 0;
    int64_t timestamp = 0;  // epoch milliseconds
    std::string model;
    UsageMeasure usage;  // this turn alone
    bool isSubagent = false;
    std::optional<std::string> agentId;
    std::string branch;
    std::optional<std::string> stopReason;
    std::optional<std::string> effort;
    std::vector<ToolCall> tools;  // as stored
    int64_t contextTokens = 0;    // input + cache read + cache write: the prompt's size

    friend bool operator==(const SessionTurn&, const SessionTurn&) = default;
};

// A compaction or an API error of the session.
struct SessionEvent {
    SessionEventKind kind = SessionEventKind::apiError;
    int64_t timestamp = 0;               // epoch milliseconds
    std::optional<std::string> detail;   // compaction trigger; "retry" or "failed"
    std::optional<int64_t> value;        // tokens before compacting; an error's status
    std::optional<int64_t> secondaryValue;  // tokens after compacting

    friend bool operator==(const SessionEvent&, const SessionEvent&) = default;
};

struct ToolCount {
    std::string name;
    int64_t calls = 0;

    friend bool operator==(const ToolCount&, const ToolCount&) = default;
};

struct SessionDetail {
    SessionSummary summary;
    std::vector<SessionTurn> turns;     // by time, then row id
    std::vector<SessionEvent> events;   // by time
    std::vector<AgentRun> agentRuns;
    std::vector<ToolCount> toolCounts;  // most calls first, then name

    friend bool operator==(const SessionDetail&, const SessionDetail&) = default;
};

struct SessionDetailBuilder {
    SessionDetailBuilder() = delete;

    // Nothing for a session without turns, whatever events it has. Each model is priced once.
    static std::optional<SessionDetail> build(const std::string& sessionId, const std::vector<TurnRow>& rows,
                                              const std::unordered_map<int64_t, std::vector<ToolCall>>& tools,
                                              const std::vector<SessionEvent>& events,
                                              const std::optional<SessionTitles>& titles,
                                              const std::vector<AgentRun>& agentRuns, const PriceBook& book);
};

void to_json(json::Json& out, const SessionTurn& value);
void from_json(const json::Json& in, SessionTurn& value);
void to_json(json::Json& out, const SessionEvent& value);
void from_json(const json::Json& in, SessionEvent& value);
void to_json(json::Json& out, const ToolCount& value);
void from_json(const json::Json& in, ToolCount& value);
void to_json(json::Json& out, const SessionDetail& value);
void from_json(const json::Json& in, SessionDetail& value);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::SessionTurn> {
    size_t operator()(const quendar::core::SessionTurn& value) const noexcept;
};
template <>
struct std::hash<quendar::core::SessionEvent> {
    size_t operator()(const quendar::core::SessionEvent& value) const noexcept;
};
template <>
struct std::hash<quendar::core::ToolCount> {
    size_t operator()(const quendar::core::ToolCount& value) const noexcept;
};
template <>
struct std::hash<quendar::core::SessionDetail> {
    size_t operator()(const quendar::core::SessionDetail& value) const noexcept;
};
