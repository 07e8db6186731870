/*
 * Builds one made-up session: the constructor draws what stays fixed for it, and each addMainTurn
 * call appends a turn with its tool calls. A main turn may also start a sub-agent run, whose turns
 * and result are added at once, and may leave retry or compaction events. The context size carries
 * over from one main turn to the next and decides when a compaction happens. Every choice comes
 * from the member random source, so moving, adding or dropping a draw changes all that follows for
 * the same seed.
 */
#include "Demo/DemoSessionBuilder.h"

#include <algorithm>

#include "Demo/DemoCatalog.h"
#include "Foundation/Saturating.h"
#include "Ingest/ToolNames.h"

namespace quendar::core {
namespace {

constexpr std::string_view toolIdPrefix = "toolu_";
constexpr std::string_view agentLaunchTool = "Agent";
constexpr size_t agentIdLength = 17;

// One even draw over the list. The upper bound is included, hence size minus 1, and the list must
// not be empty. The view returned points at the list's own text.
template <typename List>
std::string_view pick(SeededRandom& random, const List& list) {
    return list[static_cast<size_t>(random.integer(0, static_cast<int64_t>(list.size()) - 1))];
}

// The cache write is given twice: as the total and as its five-minute part, with the one-hour part
// 0. addMainTurn swaps those two parts for sessions that use the one-hour cache.
TokenCounts fiveMinuteWrite(int64_t input, int64_t output, int64_t cacheRead, int64_t cacheWrite) {
    return TokenCounts{input, output, cacheRead, cacheWrite, cacheWrite, 0};
}

// Every word's first letter upper-cased, the rest lower-cased (the subjects are ASCII).
std::string capitalizedWords(std::string_view text) {
    std::string result(text);
    bool wordStart = true;
    for (char& c : result) {
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        // Only ASCII letters change, but any character other than a space ends the word's start:
        // "api RETRY" becomes "Api Retry", and "3d" stays "3d".
        if (c >= 'a' && c <= 'z' && wordStart) c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z' && !wordStart) c = static_cast<char>(c - 'A' + 'a');
        wordStart = false;
    }
    return result;
}

}  // namespace

// The parameter hides the member of the same name, so each draw says this->random. Drawing from
// the parameter would leave the member behind, and later turns would repeat the same numbers.
DemoSessionBuilder::DemoSessionBuilder(SeededRandom random, int64_t start) : random(random), start(start) {
    sessionId = this->random.identifier();
    project = this->random.weighted(DemoCatalog::projects);
    // The first branch gets half of the sessions outright plus its even share of the rest; with
    // five branches that would be 60 percent.
    branch = this->random.chance(0.5) ? std::string(DemoCatalog::branches[0])
                                      : std::string(pick(this->random, DemoCatalog::branches));
    model = this->random.weighted(DemoCatalog::mainModels);
    effort = this->random.weighted(DemoCatalog::efforts);
    entrypoint = this->random.weighted(DemoCatalog::entrypoints);
    usesOneHourCache = this->random.chance(0.3);
    context = this->random.integer(15000, 30000);
}

ToolCall DemoSessionBuilder::makeToolCall(std::string_view name) {
    ToolCall call;
    call.name = std::string(name);
    // Only a skill call carries a detail here; turn() later copies it into the record's skill.
    if (name == ToolNames::skillTool) call.detail = std::string(pick(random, DemoCatalog::skills));
    call.id = std::string(toolIdPrefix) + random.identifier();
    return call;
}

void DemoSessionBuilder::addMainTurn(int64_t at) {
    std::vector<ToolCall> tools;
    int64_t toolCount = random.integer(0, 3);
    for (int64_t i = 0; i < toolCount; ++i) tools.push_back(makeToolCall(random.weighted(DemoCatalog::tools)));

    // agentResults grows by one with each run, so its size is the count of runs so far. Once the
    // limit is reached, the chance is no longer drawn.
    if (agentResults.size() < maxAgentRuns && random.chance(0.05)) {
        ToolCall launch;
        launch.detail = std::string(random.weighted(DemoCatalog::agentTypes));
        launch.id = std::string(toolIdPrefix) + random.identifier();
        launch.name = std::string(agentLaunchTool);
        tools.push_back(launch);
        // The run is added before this main turn is, so turns is not in time order: the
        // sub-agent's later turns stand ahead of the turn that launched them.
        addAgentRun(at, launch);
    }

    int64_t cacheWrite = random.integer(500, 6000);
    bool longAnswer = random.chance(0.1);
    int64_t output = longAnswer ? random.integer(2500, 8000) : random.integer(80, 2500);
    int64_t input = random.integer(1, 300);
    TokenCounts tokens = usesOneHourCache ? TokenCounts{input, output, context, cacheWrite, 0, cacheWrite}
                                          : fiveMinuteWrite(input, output, context, cacheWrite);
    turns.push_back(turn(at, model, tokens, std::move(tools), std::nullopt));
    // The next main turn reads back what this one wrote: a context of 20000 with 1000 output and
    // 3000 cache write becomes 24000. Plain input is not counted.
    context = saturatingAdd(context, saturatingAdd(output, cacheWrite));

    if (random.chance(0.01)) {
        EventRecord retry;
        retry.key = "evt_" + random.identifier();
        retry.sessionId = sessionId;
        retry.timestamp = saturatingAdd(at, 1000);
        retry.kind = SessionEventKind::apiError;
        retry.detail = "retry";
        retry.value = 529;
        events.push_back(std::move(retry));
    }

    // Tested after the growth above, so the event records the size that crossed the threshold. The
    // reset below then makes the next main turn read the smaller context.
    if (context > compactionThreshold) {
        EventRecord compaction;
        compaction.key = "evt_" + random.identifier();
        compaction.sessionId = sessionId;
        compaction.timestamp = saturatingAdd(at, 2000);
        compaction.kind = SessionEventKind::compaction;
        compaction.detail = "auto";
        compaction.value = context;
        compaction.secondaryValue = contextAfterCompaction;
        events.push_back(std::move(compaction));
        context = contextAfterCompaction;
    }
}

TurnRecord DemoSessionBuilder::turn(int64_t at, std::string_view turnModel, const TokenCounts& tokens,
                                    std::vector<ToolCall> tools, const std::optional<std::string>& agentId) {
    TurnRecord record;
    // The first call that names a non-empty server decides the turn's server; later ones are
    // ignored.
    for (const ToolCall& call : tools) {
        if (auto server = ToolNames::mcpServer(call.name); server && !server->empty()) {
            record.mcpServer = std::move(server);
            break;
        }
    }
    record.key = "msg_" + random.identifier();
    // Zero to four tenths of the output, multiplied before dividing so that little is lost: 3 with
    // 250 output gives 75.
    record.thinkingTokens = random.integer(0, 4) * tokens.output / 10;
    auto named = [&](std::string_view name) {
        return std::find_if(tools.begin(), tools.end(), [&](const ToolCall& call) { return call.name == name; });
    };
    // A flag rather than a count: two searches in one turn still give 1.
    record.webSearches = named("WebSearch") != tools.end() ? 1 : 0;
    record.webFetches = named("WebFetch") != tools.end() ? 1 : 0;
    if (auto skillCall = named(ToolNames::skillTool); skillCall != tools.end()) record.skill = skillCall->detail;
    if (random.chance(0.05)) record.plugin = std::string(pick(random, DemoCatalog::plugins));

    record.sessionId = sessionId;
    record.timestamp = at;
    record.model = std::string(turnModel);
    record.tokens = tokens;
    record.serviceTier = std::string(DemoCatalog::serviceTier);
    record.project = project;
    record.branch = branch;
    record.isSubagent = agentId.has_value();
    record.agentId = agentId;
    record.stopReason = tools.empty() ? "end_turn" : "tool_use";
    record.effort = effort;
    record.entrypoint = entrypoint;
    record.version = std::string(DemoCatalog::version);
    record.isApiError = false;
    // The move comes last because the server, search, skill and stop reason above all read the
    // list.
    record.tools = std::move(tools);
    return record;
}

void DemoSessionBuilder::addAgentRun(int64_t after, const ToolCall& launch) {
    std::string agentId = random.identifier();
    // Dashes go before the cut, so the 17 characters kept hold none.
    std::erase(agentId, '-');
    agentId.resize(agentIdLength);
    std::string agentModel(random.weighted(DemoCatalog::agentModels));
    int64_t agentContext = random.integer(5000, 12000);
    int64_t turnCount = random.integer(4, 18);

    int64_t t = after;
    int64_t total = 0;
    int64_t toolUses = 0;
    for (int64_t i = 0; i < turnCount; ++i) {
        t = saturatingAdd(t, random.integer(8000, 60000));
        std::vector<ToolCall> tools;
        int64_t toolCount = random.integer(1, 2);
        for (int64_t k = 0; k < toolCount; ++k) tools.push_back(makeToolCall(pick(random, DemoCatalog::agentTools)));
        int64_t cacheWrite = random.integer(300, 3000);
        int64_t input = random.integer(1, 80);
        int64_t output = random.integer(60, 1500);
        TokenCounts tokens = fiveMinuteWrite(input, output, agentContext, cacheWrite);
        turns.push_back(turn(t, agentModel, tokens, std::move(tools), agentId));
        // Unlike in a main turn, the output is not added to the context here.
        agentContext = saturatingAdd(agentContext, cacheWrite);
        total = saturatingAdd(total, tokens.total());
        toolUses += toolCount;
    }

    AgentResultRecord result;
    result.agentId = agentId;
    result.parentSessionId = sessionId;
    result.toolUseId = launch.id;
    result.status = std::string(DemoCatalog::agentStatus);
    result.totalTokens = total;
    // The duration is the sum of the gaps drawn: four gaps of 10000 give 40000. The result itself
    // is stamped one second after the last turn.
    result.durationMs = saturatingSubtract(t, after);
    result.toolUseCount = toolUses;
    result.timestamp = saturatingAdd(t, 1000);
    agentResults.push_back(std::move(result));
}

// Draws from the random source, so a second call would give other titles and shift later draws.
// The custom title picks its own subject, which need not match the generated one.
std::vector<TitleRecord> DemoSessionBuilder::titles() {
    std::string_view verb = pick(random, DemoCatalog::titleVerbs);
    std::string_view subject = pick(random, DemoCatalog::titleSubjects);
    std::vector<TitleRecord> result;
    result.push_back(TitleRecord{sessionId, TitleKind::generated, std::string(verb) + " " + std::string(subject)});
    if (random.chance(0.3)) {
        std::string custom = capitalizedWords(pick(random, DemoCatalog::titleSubjects)) + " work";
        result.push_back(TitleRecord{sessionId, TitleKind::custom, std::move(custom)});
    }
    return result;
}

}  // namespace quendar::core
