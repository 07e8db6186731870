// The sessions table and the detail of one session.

#include <algorithm>
#include <unordered_map>

#include "Cube/AgentRun.h"
#include "Foundation/Cancellation.h"
#include "Foundation/Unicode.h"
#include "Live/ActivityMapping.h"
#include "Live/LiveProvider.h"
#include "Live/SessionsMapping.h"

namespace quendar::app {

namespace {

const std::string kNoBranch = "\u2014";
const std::string kUnknownAgentType = "unknown";

}  // namespace

// Searching before emplacing means a SharedText is built only for a name not met yet; later rows
// receive a copy of the stored one.
SharedText SessionsMapping::Names::text(const std::string& name) {
    auto found = texts_.find(name);
    if (found == texts_.end()) found = texts_.emplace(name, SharedText(name)).first;
    return found->second;
}

// The label and the priced flag are settled the first time a name is met and reused for each later
// row, so one Names fits one list with one costed set.
SharedValue<ModelInfo> SessionsMapping::Names::model(const std::string& name) {
    auto found = models_.find(name);
    if (found == models_.end())
        found = models_.emplace(name, LiveConvert::model(name, costed_.contains(name), labels_)).first;
    return found->second;
}

// Builds a Names for this one row, so nothing is shared between calls. A loop over many rows
// should keep one Names and call the other overload, as sessions does.
SessionRow SessionsMapping::row(const core::SessionSummary& summary, const std::set<std::string>& costed,
                                const ModelNames& labels) {
    Names names(costed, labels);
    return row(summary, names);
}

SessionRow SessionsMapping::row(const core::SessionSummary& summary, Names& names) {
    SessionRow row;
    row.id = summary.id;
    row.project = names.text(summary.project);
    // Searched from the back, skipping empty names: branches "main", "", "fix", "" give "fix".
    const auto branch = std::find_if(summary.branches.rbegin(), summary.branches.rend(),
                                     [](const std::string& name) { return !name.empty(); });
    row.branch = names.text(branch == summary.branches.rend() ? kNoBranch : *branch);
    row.title = summary.title;
    row.startedAt = summary.firstActivity;
    row.lastActive = summary.lastActivity;
    row.model = names.model(summary.primaryModel);
    row.turns = summary.usage.turns;
    row.tokens = LiveConvert::tokens(summary.usage.tokens);
    row.cost = LiveConvert::cost(summary.usage);
    return row;
}

// The indexes handed out are unique and can run past the last turn. With turns 1 and 2 at times 10
// and 20 and compactions at 5, 12, 25 and 30: 5 precedes both turns and takes 1; 12 belongs to
// turn 1, which is taken, so it gets 2; 25 belongs to turn 2 and gets 3; 30 gets 4. An index is
// therefore not a valid position in `turns` by itself.
std::vector<CompactionEvent> SessionsMapping::compactions(const std::vector<core::SessionEvent>& events,
                                                          const std::vector<TurnPoint>& turns) {
    std::vector<core::SessionEvent> kept;
    std::copy_if(events.begin(), events.end(), std::back_inserter(kept), [](const core::SessionEvent& event) {
        return event.kind == core::SessionEventKind::compaction;
    });
    // Time order decides who claims a turn first; the stable sort keeps events of the same instant
    // in the core's order.
    std::stable_sort(kept.begin(), kept.end(), [](const core::SessionEvent& a, const core::SessionEvent& b) {
        return a.timestamp < b.timestamp;
    });

    std::set<int64_t> used;
    std::vector<CompactionEvent> placed;
    placed.reserve(kept.size());
    for (const core::SessionEvent& event : kept) {
        // The first match from the back is the latest turn only as long as `turns` is in time
        // order. With no turns at all the index falls back to 1.
        const auto turn = std::find_if(turns.rbegin(), turns.rend(),
                                       [&](const TurnPoint& point) { return point.timestamp <= event.timestamp; });
        int64_t index = turn == turns.rend() ? 1 : turn->index;
        while (used.contains(index)) ++index;
        used.insert(index);
        placed.push_back(CompactionEvent{index, event.timestamp, event.value.value_or(0)});
    }
    return placed;
}

SessionDetail SessionsMapping::detail(const core::SessionDetail& detail, const std::set<std::string>& costed,
                                      const ModelNames& labels) {
    std::unordered_map<std::string, std::string> agentTypes;
    // A run id that repeats keeps the agent type of its first run.
    for (const core::AgentRun& run : detail.agentRuns) agentTypes.try_emplace(run.id, run.agentType);

    SessionDetail result;
    result.turns.reserve(detail.turns.size());
    for (size_t position = 0; position < detail.turns.size(); ++position) {
        const core::SessionTurn& turn = detail.turns[position];
        TurnPoint point;
        point.index = static_cast<int64_t>(position) + 1;
        point.timestamp = turn.timestamp;
        point.modelID = turn.model;
        point.tokens = LiveConvert::tokens(turn.usage.tokens);
        point.cost = LiveConvert::cost(turn.usage);
        point.contextTokens = turn.contextTokens;
        point.tools.reserve(turn.tools.size());
        for (const core::ToolCall& call : turn.tools) point.tools.push_back(call.name);
        // Only subagent turns get an agent id and type; the others keep the defaults. A missing
        // agent id and an id without a run both end in the unknown type.
        if (turn.isSubagent) {
            point.agentID = turn.agentId;
            const auto type = turn.agentId ? agentTypes.find(*turn.agentId) : agentTypes.end();
            point.agentType = type == agentTypes.end() ? kUnknownAgentType : type->second;
        }
        point.branch = turn.branch;
        result.turns.push_back(std::move(point));
    }
    result.session = row(detail.summary, costed, labels);
    result.tools.reserve(detail.toolCounts.size());
    for (const core::ToolCount& count : detail.toolCounts) result.tools.push_back(ToolCount{count.name, count.calls});
    // Placed after the turn loop because it reads the index and timestamp of the finished points.
    result.compactions = compactions(detail.events, result.turns);
    result.agentRuns.reserve(detail.agentRuns.size());
    for (const core::AgentRun& run : detail.agentRuns) result.agentRuns.push_back(AgentsMapping::run(run, costed, labels));
    return result;
}

// The stop is checked before the first row and again each time the row count reaches a multiple of
// rowsBetweenChecks. Giving up throws, so a partial list is never returned.
std::vector<SessionRow> LiveProvider::sessions(const UsageFilter& filter, const std::string& search,
                                               std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const std::string searched = core::unicode::trimmedWhiteSpace(search);
    const core::SessionList summaries = ask(stop, [&](core::UsageService& usage) {
        return usage.sessions(query.core, searched, std::nullopt, query.timeZone);
    });
    // A named local because Names keeps a reference to the set and reads it throughout the loop.
    const std::set<std::string> costed = costedModels(stop);
    SessionsMapping::Names names(costed, *modelNames());
    std::vector<SessionRow> rows;
    rows.reserve(summaries.size());
    for (const core::SessionSummary& summary : summaries) {
        // Hundreds of thousands of rows take a while: a caller that gave up is not kept waiting.
        if (rows.size() % core::CallerStop::rowsBetweenChecks == 0 && stop.stop_requested()) throw core::OperationCancelled();
        rows.push_back(SessionsMapping::row(summary, names));
    }
    return rows;
}

SessionDetail LiveProvider::sessionDetail(const std::string& sessionId, std::stop_token stop) {
    const std::optional<core::SessionDetail> detail =
        ask(stop, [&](core::UsageService& usage) { return usage.sessionDetail(sessionId); });
    // Thrown before the costed models are asked for, so an unknown id costs one query.
    if (!detail) throw ProviderError::sessionNotFound(sessionId);
    return SessionsMapping::detail(*detail, costedModels(stop), *modelNames());
}

}  // namespace quendar::app
