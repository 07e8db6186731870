#pragma once
// Builds one sample session of the demo database: its identity, main turns with tool calls, the
// sub-agent runs some turns launch, retry and compaction events, and its titles. Every choice is
// drawn from the random source handed in, in a fixed order, so a seed fixes the records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Demo/SeededRandom.h"
#include "Foundation/LogRecords.h"

namespace quendar::core {

class DemoSessionBuilder {
public:
    static constexpr size_t maxAgentRuns = 3;
    static constexpr int64_t compactionThreshold = 170000;  // a context above this is compacted
    static constexpr int64_t contextAfterCompaction = 25000;

    // Draws the session's identity from `random`, which the builder then owns until handed back.
    DemoSessionBuilder(SeededRandom random, int64_t start);

    // Adds one main turn at `at` (epoch ms), and possibly a sub-agent run and events before it
    // returns. Main turns are expected in time order.
    void addMainTurn(int64_t at);

    // Draws the session's titles: the generated one, then sometimes a custom one.
    std::vector<TitleRecord> titles();

    SeededRandom random;
    int64_t start = 0;
    std::string sessionId;
    std::string project;
    std::string branch;
    std::string model;
    std::string effort;
    std::string entrypoint;
    bool usesOneHourCache = false;
    std::vector<TurnRecord> turns;  // main and sub-agent turns, in the order made
    std::vector<AgentResultRecord> agentResults;
    std::vector<EventRecord> events;
    int64_t context = 0;  // the main conversation's size, read back by its next turn

private:
    ToolCall makeToolCall(std::string_view name);
    TurnRecord turn(int64_t at, std::string_view turnModel, const TokenCounts& tokens, std::vector<ToolCall> tools,
                    const std::optional<std::string>& agentId);
    void addAgentRun(int64_t after, const ToolCall& launch);
};

}  // namespace quendar::core
