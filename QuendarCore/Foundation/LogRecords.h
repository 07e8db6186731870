#pragma once
// The values one Claude Code log line decodes into: turns with their tool calls, titles,
// subagent results and session events.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Foundation/TokenCounts.h"

namespace quendar::core {

struct ToolCall {
    std::string id;
    std::string name;  // MCP tools begin with "mcp__"
    // Subagent type for "Agent"/"Task", skill name for "Skill", otherwise absent.
    std::optional<std::string> detail;

    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

void to_json(json::Json& out, const ToolCall& call);
void from_json(const json::Json& in, ToolCall& call);

struct TurnRecord {
    std::string key;  // message id, or the line's uuid when the message has none
    std::string sessionId;
    int64_t timestamp = 0;  // epoch milliseconds
    std::string model = "unknown";
    TokenCounts tokens;
    std::optional<int64_t> thinkingTokens;
    std::optional<int64_t> webSearches;
    std::optional<int64_t> webFetches;
    std::optional<std::string> serviceTier;
    std::string project = "unknown";
    std::optional<std::string> branch;
    bool isSubagent = false;
    std::optional<std::string> agentId;
    std::optional<std::string> agentAttribution;
    std::optional<std::string> stopReason;
    std::optional<std::string> effort;
    std::optional<std::string> entrypoint;
    std::optional<std::string> version;
    std::optional<std::string> skill;
    std::optional<std::string> plugin;
    std::optional<std::string> mcpServer;
    bool isApiError = false;
    std::vector<ToolCall> tools;

    // Called on a later line of the same key with the earlier record: this record's fields win;
    // the earlier calls whose ids this record lacks come first, then this record's own calls.
    TurnRecord mergingTools(const TurnRecord& earlier) const;
    // The same in place, called on the earlier record: it becomes `later` merged with it, and
    // nothing is copied.
    void takeLater(TurnRecord&& later);

    friend bool operator==(const TurnRecord&, const TurnRecord&) = default;
};

enum class TitleKind { custom, generated };
std::string_view toString(TitleKind kind);
std::optional<TitleKind> parseTitleKind(std::string_view text);

struct TitleRecord {
    std::string sessionId;
    TitleKind kind = TitleKind::generated;
    std::string title;  // never empty, trimmed

    friend bool operator==(const TitleRecord&, const TitleRecord&) = default;
};

struct AgentResultRecord {
    std::string agentId;
    std::string parentSessionId;
    std::optional<std::string> toolUseId;
    std::optional<std::string> agentType;
    std::optional<std::string> status;
    std::optional<int64_t> totalTokens;
    std::optional<int64_t> durationMs;
    std::optional<int64_t> toolUseCount;
    std::optional<int64_t> timestamp;

    friend bool operator==(const AgentResultRecord&, const AgentResultRecord&) = default;
};

enum class SessionEventKind { compaction, apiError };
std::string_view toString(SessionEventKind kind);
std::optional<SessionEventKind> parseSessionEventKind(std::string_view text);

struct EventRecord {
    std::string key;  // the line's uuid
    std::string sessionId;
    int64_t timestamp = 0;
    SessionEventKind kind = SessionEventKind::compaction;
    // Compaction: the trigger; API error: "retry" (system line) or "failed" (assistant line).
    std::optional<std::string> detail;
    std::optional<int64_t> value;           // tokens before, or the retry's error status
    std::optional<int64_t> secondaryValue;  // tokens after a compaction

    friend bool operator==(const EventRecord&, const EventRecord&) = default;
};

// An assistant line that had to be rejected; only counted.
struct InvalidTurn {
    friend bool operator==(const InvalidTurn&, const InvalidTurn&) = default;
};

using LogRecord = std::variant<TurnRecord, TitleRecord, AgentResultRecord, EventRecord, InvalidTurn>;

void to_json(json::Json& out, const TitleKind& kind);
void from_json(const json::Json& in, TitleKind& kind);
void to_json(json::Json& out, const SessionEventKind& kind);
void from_json(const json::Json& in, SessionEventKind& kind);

}  // namespace quendar::core
