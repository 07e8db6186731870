// The sessions table, one session opened turn by turn, and the sub-agent run rows of a demo query.

#include <algorithm>
#include <string>

#include "Data/ProviderError.h"
#include "Demo/DemoGrouping.h"
#include "Demo/DemoQuery.h"
#include "Foundation/Unicode.h"

namespace quendar::app {

namespace {

// Run indexes 16, 33, 50 and so on are shown as failed. The status hangs on the run's place in the
// universe, so it stays the same for every filter.
constexpr size_t kFailedRunPeriod = 17;

// The needle must already be lowercased, since only the row's texts are folded here. A missing
// title is searched as empty text.
bool matches(const SessionRow& row, const std::string& needle) {
    auto has = [&needle](const std::string& text) {
        return core::unicode::lowercased(text).find(needle) != std::string::npos;
    };
    return has(row.id) || has(row.title.value_or("")) || has(row.project) || has(row.branch);
}

// The range is half-open and indexes the universe's turn list directly, so one session or run must
// occupy a contiguous stretch of it.
DemoTurns slice(const DemoUniverse& universe, const TurnRange& range) {
    DemoTurns turns;
    turns.reserve(range.size());
    for (size_t index = range.begin; index < range.end; ++index) turns.push_back(&universe.turns[index]);
    return turns;
}

}  // namespace

// Rows are built from filtered turns, so a session without any is not listed, and one partly
// inside the range shows only that part's figures. A search of white space alone trims to nothing
// and keeps every row.
std::vector<SessionRow> DemoQuery::sessionRows(const std::string& search) const {
    const std::string needle = core::unicode::lowercased(core::unicode::trimmedWhiteSpace(search));
    std::vector<SessionRow> rows;
    for (const auto& group : demo::groupTurns<size_t>(turns(), [](const DemoTurn& turn) { return turn.session; })) {
        SessionRow row = sessionRow(group.key, group.turns);
        if (needle.empty() || matches(row, needle)) rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SessionRow& a, const SessionRow& b) { return a.lastActive > b.lastActive; });
    return rows;
}

SessionRow DemoQuery::sessionRow(size_t session, const DemoTurns& turns) const {
    const DemoSession& source = universe_->sessions[session];
    SessionRow row;
    row.id = source.id;
    row.project = source.project;
    row.branch = source.branch;
    row.title = source.title;
    // Front and back serve as the earliest and latest turn, so the list must be in time order. The
    // session's own times stand in when the list is empty.
    row.startedAt = turns.empty() ? source.startedAt : turns.front()->timestamp;
    row.lastActive = turns.empty() ? source.lastActive : turns.back()->timestamp;
    // This is the session's own model, even when the turns passed in ran on others.
    row.model = models_[static_cast<size_t>(source.model)];
    row.turns = static_cast<int64_t>(turns.size());
    row.tokens = summed(turns);
    row.cost = optionalCost(turns);
    return row;
}

// Opens the whole session: range, model, project and branch choices are not applied, so its totals
// can exceed those of the same session in the table. The filter still counts for nothing but the
// zone, and prices come from the query's price list.
SessionDetail DemoQuery::sessionDetail(const std::string& id) const {
    const auto& sessions = universe_->sessions;
    const auto found =
        std::find_if(sessions.begin(), sessions.end(), [&id](const DemoSession& session) { return session.id == id; });
    if (found == sessions.end()) throw ProviderError::sessionNotFound(id);
    const size_t index = static_cast<size_t>(found - sessions.begin());
    const DemoTurns all = slice(*universe_, found->turns);

    SessionDetail detail;
    std::vector<ToolCount> tools;
    for (const DemoTurn* turn : all) {
        TurnPoint point;
        // Numbered from 1: the size is read before the point is appended.
        point.index = static_cast<int64_t>(detail.turns.size()) + 1;
        point.timestamp = turn->timestamp;
        point.modelID = models_[static_cast<size_t>(turn->model)].id;
        point.tokens = turn->tokens;
        point.cost = cost(*turn);
        point.contextTokens = turn->contextTokens;
        point.tools = turn->tools;
        if (turn->agentRun) {
            const DemoAgentRun& run = universe_->agentRuns[*turn->agentRun];
            point.agentType = run.type;
            point.agentID = run.id;
        }
        point.branch = found->branch;
        detail.turns.push_back(std::move(point));

        // Each call counts, so a tool listed twice in one turn adds 2. Tools enter in order of
        // first use, and the stable sort below keeps that order between equal counts.
        for (const std::string& name : turn->tools) {
            auto counted = std::find_if(tools.begin(), tools.end(), [&name](const ToolCount& c) { return c.name == name; });
            if (counted == tools.end()) tools.push_back(ToolCount{name, 1});
            else ++counted->count;
        }
    }
    std::stable_sort(tools.begin(), tools.end(), [](const ToolCount& a, const ToolCount& b) { return a.count > b.count; });
    detail.tools = std::move(tools);

    // Runs name their session by position in the universe, hence the comparison with the index and
    // not the id.
    for (size_t run = 0; run < universe_->agentRuns.size(); ++run)
        if (universe_->agentRuns[run].session == index) detail.agentRuns.push_back(agentRunRow(run));
    detail.compactions = found->compactions;
    detail.session = sessionRow(index, all);
    return detail;
}

AgentRunRow DemoQuery::agentRunRow(size_t run) const {
    const DemoAgentRun& source = universe_->agentRuns[run];
    const DemoSession& session = universe_->sessions[source.session];
    const DemoTurns runTurns = slice(*universe_, source.turns);
    AgentRunRow row;
    row.id = source.id;
    row.type = source.type;
    row.sessionID = session.id;
    row.project = session.project;
    row.startedAt = source.startedAt;
    row.model = models_[static_cast<size_t>(source.model)];
    row.turns = static_cast<int64_t>(runTurns.size());
    row.toolUses = source.toolUses;
    // Timestamps are in milliseconds and the duration in seconds: 90500 apart gives 90.5.
    row.duration = static_cast<double>(source.endedAt - source.startedAt) / 1000.0;
    row.tokens = summed(runTurns);
    row.cost = optionalCost(runTurns);
    row.status = run % kFailedRunPeriod == kFailedRunPeriod - 1 ? "failed" : "completed";
    return row;
}

}  // namespace quendar::app
