#pragma once
// Writes the lines of one session file, and of the subagent files its Task calls launch, in the
// shapes Claude Code uses.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "loggen/JsonLine.h"
#include "loggen/LogGenerator.h"
#include "loggen/OutputFile.h"
#include "loggen/SplitMix64.h"
#include "loggen/TextPool.h"

namespace quendar::loggen {

struct Project {
    std::string name;
    std::string cwd;
    std::string folder;  // the cwd encoded as Claude Code names project folders
    std::vector<std::string> branches;
};

struct SessionShape {
    const Project* project = nullptr;
    std::string sessionId;
    int64_t startMillis = 0;
    uint64_t seed = 0;
    int prompts = 1;
    bool small = false;  // short tool results and no subagents
};

// A short id kept from one line to the next (uuids, message, tool and request ids).
struct ShortId {
    char text[40] = {};
    unsigned size = 0;
    std::string_view view() const { return {text, size}; }
    bool empty() const { return size == 0; }
};

class SessionWriter {
public:
    SessionWriter(const TextPool& pool, GenerationStats& stats, std::filesystem::path root);

    // Writes the session file and its subagent files. After each prompt, stops when the total
    // written has reached `stopAtBytes`; the first prompt is always written.
    void writeSession(const SessionShape& shape, uint64_t stopAtBytes);

    // One assistant message of one text line, appended to `out`.
    void writeLoneAssistantLine(OutputFile& out, uint64_t seed, std::string_view sessionId,
                                std::string_view cwd, std::string_view branch,
                                int64_t timestampMillis);

private:
    enum class Tool { read, bash, edit, write, grep, glob, todo, task, mcp, skill, search, fetch };

    struct PendingTool {
        Tool kind;
        ShortId id;
        std::string_view name;
        std::string_view text;      // what the result echoes: written content, Task prompt
        std::string_view agentType; // Task: subagent type; Skill: skill name
        ShortId agentId;            // Task: the subagent it launched
        std::string path;
    };

    struct Conversation {
        OutputFile* out = nullptr;
        SplitMix64 rng{0};
        std::string_view sessionId;
        std::string_view cwd;
        std::string_view branch;
        std::string_view version;
        std::string_view model;
        std::string_view entrypoint;
        std::string_view effort;       // empty: not written
        std::string_view activeSkill;  // set after a Skill call, for the rest of the prompt
        ShortId agentId;               // set in subagent files
        const Project* project = nullptr;
        bool small = false;
        bool hooks = false;
        bool oneHourCache = true;
        int64_t clock = 0;
        ShortId parentUuid;
        int64_t context = 0;
        int64_t totalTokens = 0;
        int toolUses = 0;
    };

    struct Usage {
        int64_t input = 0;
        int64_t cacheCreation = 0;
        int64_t cacheRead = 0;
        int64_t cache5m = 0;
        int64_t cache1h = 0;
        int64_t output = 0;
        int64_t thinking = -1;  // below 0: not written
        int64_t webSearches = -1;
        int64_t webFetches = 0;
    };

    void writePrompt(Conversation& c, bool first);
    // An assistant message, one line per content block; `tools` receives the tools it called
    // (none ends the prompt's loop).
    void writeAssistantMessage(Conversation& c, bool mayCallTools, bool mayThink,
                               std::vector<PendingTool>& tools);
    void runToolLoop(Conversation& c, int maxMessages);
    void writeToolResult(Conversation& c, PendingTool& tool);
    struct AgentOutcome {
        int64_t durationMs = 0;
        int64_t tokens = 0;
        int toolUses = 0;
    };
    AgentOutcome writeSubagent(Conversation& parent, PendingTool& tool);
    void writeHookProgress(Conversation& c, const PendingTool& tool, std::string_view event);
    void writeSnapshot(Conversation& c);
    void writeTitle(Conversation& c, bool custom);
    void writeCompaction(Conversation& c);
    void writeApiErrorSystemLine(Conversation& c);
    void writeSyntheticErrorLine(Conversation& c);
    void writeLocalCommand(Conversation& c);

    void beginLine(Conversation& c);
    void stamp(Conversation& c, std::string_view type);
    void emit(Conversation& c, bool assistant = false);
    void tick(Conversation& c, int64_t lowMillis, int64_t highMillis);

    Usage drawUsage(Conversation& c, bool thinking, bool web);
    void writeUsage(const Usage& usage);
    void writeToolInput(Conversation& c, PendingTool& tool);
    std::size_t resultSize(Conversation& c);
    void makePath(Conversation& c, std::string& out);
    static ShortId randomId(SplitMix64& rng, std::string_view prefix, int count);
    static ShortId newUuid(SplitMix64& rng);

    const TextPool& pool_;
    GenerationStats& stats_;
    std::filesystem::path root_;
    JsonLine line_;
};

}  // namespace quendar::loggen
