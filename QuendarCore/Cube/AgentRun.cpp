/*
 * Turns a cube's priced entries into one record per subagent run and a report per agent type.
 * agentRuns groups the aggregator's entries by agent id, and makeRun folds each group into a run,
 * taking type, parent, status, duration and tool count from the agent metadata where it has them.
 * AgentAggregator::types then joins those runs to per-type usage by the type's text, so both sides
 * must name types alike. The JSON functions and the hash at the end cover the run's stored fields
 * and must change along with them.
 */
#include "Cube/AgentRun.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "Cube/CubeAggregator.h"
#include "Cube/FlatIndex.h"
#include "Cube/ValueSupport.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

using Entry = CubeAggregator::Entry;

// Token totals (input + output + cache read + cache write) per interned id of one row field.
std::unordered_map<int32_t, int64_t> tokensBy(const std::vector<const Entry*>& group, const FactCube& cube,
                                              int32_t FactCube::Names::*field) {
    // Iteration order of this map is unspecified, so callers must break equal totals themselves to
    // give the same result each time.
    std::unordered_map<int32_t, int64_t> totals;
    for (const Entry* entry : group) {
        int64_t& total = totals[cube.names(entry->row()).*field];
        total = saturatingAdd(total, entry->row().measure.tokens().total());
    }
    return totals;
}

AgentRun makeRun(int32_t agent, const std::vector<const Entry*>& group, const FactCube& cube) {
    const NameInterner& interner = cube.interner();
    AgentRun run;
    run.id = interner.name(agent);
    // The view's texts lie in the cube's map, so whatever the run keeps is copied into its own
    // strings.
    const std::optional<AgentMetaMap::View> meta = cube.agents().find(run.id);

    int64_t start = 0;
    int64_t end = 0;
    if (!group.empty()) {
        start = group.front()->row().firstMillis();
        end = group.front()->row().lastMillis();
        // Takes the extremes over the whole group, because a row spans a time of its own and the
        // last to start need not be the last to end.
        for (const Entry* entry : group) {
            start = std::min(start, entry->row().firstMillis());
            end = std::max(end, entry->row().lastMillis());
        }
    } else {
        end = start;
    }
    run.start = start;
    run.end = end;

    run.agentType = meta ? meta->type : "unknown";
    // Without a recorded parent, the session of the group's first entry stands in; with no entries
    // either, the field stays unset.
    if (meta && meta->parentSession)
        run.parentSessionId = std::string(*meta->parentSession);
    else if (!group.empty())
        run.parentSessionId = std::string(interner.name(group.front()->row().session));
    if (meta && meta->status) run.status = std::string(*meta->status);

    // Models: most tokens first; equal totals by name ascending.
    std::vector<std::pair<std::string, int64_t>> models;
    for (const auto& [model, tokens] : tokensBy(group, cube, &FactCube::Names::model))
        models.emplace_back(interner.name(model), tokens);
    // For totals b 500, a 500 and c 900 the order is c, a, b.
    std::sort(models.begin(), models.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    for (auto& [name, tokens] : models) run.models.push_back(std::move(name));

    // A recorded duration wins over the span of the entries, so duration can differ from end minus
    // start. 90,500 ms becomes 90.5 s.
    const int64_t durationMs = meta && meta->durationMs ? *meta->durationMs : saturatingSubtract(end, start);
    run.duration = static_cast<double>(durationMs) / 1000.0;

    run.usage = UsageMeasure::zero();
    for (const Entry* entry : group) {
        run.usage.addPriced(entry->measure(), entry->isCosted, entry->cost);
        run.toolCalls = saturatingAdd(run.toolCalls, entry->row().toolCalls());
    }
    // Kept beside the counted toolCalls rather than replacing them; AgentRun::toolUses() chooses
    // between the two.
    if (meta) run.recordedToolUses = meta->toolUses;

    // Project: the largest total; equal totals by name ascending.
    std::optional<std::string_view> best;
    // The test of `best` below lets the first project in even with 0 tokens, so a run with entries
    // gets a project whatever its totals.
    int64_t bestTokens = 0;
    for (const auto& [project, tokens] : tokensBy(group, cube, &FactCube::Names::project)) {
        const std::string_view name = interner.name(project);
        if (!best || tokens > bestTokens || (tokens == bestTokens && name < *best)) {
            best = name;
            bestTokens = tokens;
        }
    }
    if (best) run.project = *best;
    return run;
}

}  // namespace

std::vector<AgentRun> CubeAggregator::agentRuns() const {
    IdIndex agents;  // numbered by first entry
    std::vector<std::vector<const Entry*>> groups;
    for (const Entry& entry : *entries_) {
        const int32_t agent = entry.row().agent;
        // A negative id names no agent. byAgentType still counts such subagent rows under
        // "unknown", so its usage can exceed that of the runs.
        if (agent < 0) continue;
        // A new agent's index equals the old groups.size(), which keeps groups parallel to
        // agents.keys(). Agents 7, 3, 7 give keys 7, 3 and groups of two entries and one.
        const auto [index, isNew] = agents.insert(agent);
        if (isNew) groups.emplace_back();
        groups[index].push_back(&entry);
    }
    std::vector<AgentRun> runs;
    runs.reserve(groups.size());
    for (size_t index = 0; index < groups.size(); ++index)
        runs.push_back(makeRun(agents.keys()[index], groups[index], cube_));
    // Larger totals first; equal totals by id descending, unlike the ascending ties elsewhere
    // here.
    std::stable_sort(runs.begin(), runs.end(), [](const AgentRun& a, const AgentRun& b) {
        const int64_t aTokens = a.usage.tokens.total();
        const int64_t bTokens = b.usage.tokens.total();
        if (aTokens != bTokens) return aTokens > bTokens;
        return a.id > b.id;
    });
    return runs;
}

// `byType` decides the rows: a run whose type has no pair there adds no row.
std::vector<AgentTypeUsage> AgentAggregator::types(const std::vector<NamedUsage>& byType,
                                                   const std::vector<AgentRun>& runs) {
    std::unordered_map<std::string, int64_t> runCounts;
    for (const AgentRun& run : runs) ++runCounts[run.agentType];
    int64_t grandTotal = 0;
    for (const NamedUsage& pair : byType) grandTotal = saturatingAdd(grandTotal, pair.usage.tokens.total());

    std::vector<AgentTypeUsage> rows;
    rows.reserve(byType.size());
    for (const NamedUsage& pair : byType) {
        AgentTypeUsage row;
        row.agentType = pair.name;
        // Looked up with find, since a type can have usage and no run, when its rows carry no
        // agent id; it then shows 0 runs.
        const auto count = runCounts.find(pair.name);
        row.runs = count == runCounts.end() ? 0 : count->second;
        row.usage = pair.usage;
        // The test avoids dividing by zero when no pair has tokens. Pairs of 300 and 100 tokens
        // get 0.75 and 0.25.
        row.tokenShare =
            grandTotal >= 1 ? static_cast<double>(pair.usage.tokens.total()) / static_cast<double>(grandTotal) : 0.0;
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const AgentTypeUsage& a, const AgentTypeUsage& b) {
        const int64_t aTokens = a.usage.tokens.total();
        const int64_t bTokens = b.usage.tokens.total();
        if (aTokens != bTokens) return aTokens > bTokens;
        return a.agentType < b.agentType;
    });
    return rows;
}

void to_json(json::Json& out, const AgentRun& value) {
    out = json::Json{{"id", value.id},
                     {"agentType", value.agentType},
                     {"models", value.models},
                     {"start", instantToJson(value.start)},
                     {"end", instantToJson(value.end)},
                     {"duration", value.duration},
                     {"usage", value.usage},
                     {"toolCalls", value.toolCalls},
                     {"project", value.project}};
    json::putOptional(out, "parentSessionId", value.parentSessionId);
    json::putOptional(out, "status", value.status);
    json::putOptional(out, "recordedToolUses", value.recordedToolUses);
}

// Keys must match those to_json writes. Fields are set one by one, so a read that throws leaves
// `value` partly filled.
void from_json(const json::Json& in, AgentRun& value) {
    value.id = json::requireString(in, "id");
    value.agentType = json::requireString(in, "agentType");
    value.parentSessionId = json::optionalString(in, "parentSessionId");
    value.status = json::optionalString(in, "status");
    value.models = json::requireStringList(in, "models");
    value.start = detail::instantFromJson(json::require(in, "start"), "start");
    value.end = detail::instantFromJson(json::require(in, "end"), "end");
    value.duration = json::requireDouble(in, "duration");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
    value.toolCalls = json::requireInt64(in, "toolCalls");
    value.recordedToolUses = json::optionalInt64(in, "recordedToolUses");
    value.project = json::requireString(in, "project");
}

}  // namespace quendar::core

using namespace quendar::core;
using quendar::core::detail::hashDouble;
using quendar::core::detail::hashMixValue;

// Mixes the same fields the defaulted == compares, so equal runs hash alike; a field added to
// AgentRun belongs here too.
size_t std::hash<AgentRun>::operator()(const AgentRun& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.id);
    h = hashMixValue(h, value.agentType);
    h = hashMixValue(h, value.parentSessionId.value_or("\x01"));
    h = hashMixValue(h, value.status.value_or("\x01"));
    for (const std::string& model : value.models) h = hashMixValue(h, model);
    h = hashMixValue(h, value.start);
    h = hashMixValue(h, value.end);
    h = hashDouble(h, value.duration);
    h = hashMixValue(h, value.usage);
    h = hashMixValue(h, value.toolCalls);
    // Likewise the smallest int64 stands for no record, so a recorded 0 is not mixed in as a
    // missing count.
    h = hashMixValue(h, value.recordedToolUses.value_or(std::numeric_limits<int64_t>::min()));
    return hashMixValue(h, value.project);
}
