#pragma once
// The store reads behind one session's detail (its turns, tool calls and events) and behind the
// five-hour window (every turn of a time span), run on the store reader's connection.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Analytics/SessionDetail.h"
#include "Cube/StoreReader.h"
#include "Foundation/LogRecords.h"
#include "Foundation/TokenCounts.h"

namespace quendar::core {

// One turn of a time span: when, which model, how many tokens.
struct TurnTime {
    int64_t millis = 0;
    std::string model;  // empty for NULL
    TokenCounts tokens;

    friend bool operator==(const TurnTime&, const TurnTime&) = default;
};

// Every read throws StoreError and returns nothing of a read that failed part way.
struct SessionQueries {
    SessionQueries() = delete;

    // The session's turns by time, then row id.
    static std::vector<TurnRow> turns(StoreReader& reader, std::string_view sessionId);
    // Turn id to the turn's calls, in the order they were stored.
    static std::unordered_map<int64_t, std::vector<ToolCall>> toolCalls(StoreReader& reader, std::string_view sessionId);
    // The session's events by time; a kind other than "compaction" reads as an API error.
    static std::vector<SessionEvent> events(StoreReader& reader, std::string_view sessionId);
    // Every turn of every session with from <= ts < to, by time.
    static std::vector<TurnTime> turnTimes(StoreReader& reader, int64_t from, int64_t to);
};

}  // namespace quendar::core
