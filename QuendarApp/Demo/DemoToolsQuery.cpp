// The tools screen's record and the tool inspector's users of one tool, of a demo query.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Demo/DemoGrouping.h"
#include "Demo/DemoQuery.h"
#include "Demo/DemoVocabulary.h"

namespace quendar::app {

namespace {

constexpr std::string_view kMcpPrefix = "mcp__";

using NamesOf = std::function<std::vector<std::string>(const DemoTurn&)>;

// Splits the tools in two: names with the prefix count under their server, the rest as built-in,
// so no call lands in both lists.
bool isMcp(std::string_view name) { return name.starts_with(kMcpPrefix); }

// "mcp__tracker__search_issues" -> "tracker"; the whole rest when it has no "__".
std::string serverOf(std::string_view name) {
    // Needs a name that passed isMcp; substr would throw on one shorter than the prefix.
    const std::string_view rest = name.substr(kMcpPrefix.size());
    return std::string(rest.substr(0, rest.find("__")));
}

// Gives one entry per call and keeps repeats, because the callers count calls by counting names.
std::vector<std::string> servers(const DemoTurn& turn) {
    std::vector<std::string> names;
    for (const std::string& tool : turn.tools)
        if (isMcp(tool)) names.push_back(serverOf(tool));
    return names;
}

// The skill's plugin first, then the servers' plugins in call order.
std::vector<std::string> plugins(const DemoTurn& turn) {
    // Skill and servers are separate routes to a plugin, so a turn whose skill and one server call
    // belong to the same plugin lists it twice: two calls, but one turn. Skills and servers
    // without a plugin add nothing.
    std::vector<std::string> names;
    if (turn.skill)
        if (const auto plugin = DemoVocabulary::pluginForSkill(*turn.skill)) names.emplace_back(*plugin);
    for (const std::string& server : servers(turn))
        if (const auto plugin = DemoVocabulary::pluginForServer(server)) names.emplace_back(*plugin);
    return names;
}

// The one place that says what a kind counts. Both the tools screen and the tool inspector take
// their names from here, which keeps a tool's calls equal in the two under the same filter.
NamesOf namesFor(ToolKind kind) {
    switch (kind) {
        case ToolKind::builtIn:
            return [](const DemoTurn& turn) {
                std::vector<std::string> names;
                for (const std::string& tool : turn.tools)
                    if (!isMcp(tool)) names.push_back(tool);
                return names;
            };
        case ToolKind::mcp: return servers;
        case ToolKind::skill:
            return [](const DemoTurn& turn) {
                return turn.skill ? std::vector<std::string>{*turn.skill} : std::vector<std::string>{};
            };
        case ToolKind::plugin: return plugins;
    }
    // Reached only by a value outside the enumerators, which is then treated as an MCP kind.
    return servers;
}

// A turn that costs 0.30 and calls one tool twice and another once gives the first 2 calls and the
// second 1, yet each gets 1 turn and the full 0.30. Turn costs therefore overlap between rows and
// must not be added up to a total.
std::vector<ToolUsage> toolUsageOf(const DemoQuery& query, const DemoTurns& turns, ToolKind kind, const NamesOf& namesOf) {
    std::vector<ToolUsage> rows;
    std::unordered_map<std::string, size_t> position;
    for (const DemoTurn* turn : turns) {
        const double cost = query.cost(*turn).value_or(0);
        // Rows already met in this turn, so that repeated calls raise the turn count and cost just
        // once. Indexes are held rather than pointers because rows can reallocate as it grows.
        std::vector<size_t> used;
        for (const std::string& name : namesOf(*turn)) {
            auto [it, inserted] = position.try_emplace(name, rows.size());
            if (inserted) rows.push_back(ToolUsage{name, kind, 0, 0, 0, std::nullopt, std::nullopt});
            ++rows[it->second].calls;
            if (std::find(used.begin(), used.end(), it->second) == used.end()) used.push_back(it->second);
        }
        for (size_t index : used) {
            ++rows[index].turns;
            rows[index].turnCost += cost;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ToolUsage& a, const ToolUsage& b) { return a.calls > b.calls; });
    return rows;
}

// Shares are of turns: 3 turns out of 4 give 0.75. The total is at least 1, so the division stays
// defined without turns.
template <typename LabelOf>
std::vector<Breakdown> demoBreakdown(const DemoTurns& turns, LabelOf labelOf) {
    std::vector<Breakdown> rows;
    const double total = static_cast<double>(std::max<size_t>(turns.size(), 1));
    for (const auto& group : demo::groupTurns<std::string>(turns, labelOf)) {
        const auto count = static_cast<int64_t>(group.turns.size());
        rows.push_back(Breakdown{group.key, count, static_cast<double>(count) / total});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Breakdown& a, const Breakdown& b) { return a.turns > b.turns; });
    return rows;
}

// The comparison is exact, case included. A label outside the list ranks 5, after "Max".
int demoEffortRank(std::string_view label) {
    static constexpr std::string_view ranked[] = {"Low", "Medium", "High", "Extra high", "Max"};
    for (int rank = 0; rank < 5; ++rank)
        if (ranked[rank] == label) return rank;
    return 5;
}

// Missing costs compare as 0. The name settles the remaining ties, and since names are unique
// within one list, the order is fully determined before toolUsers cuts it.
void sortUsers(std::vector<ToolUserEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const ToolUserEntry& a, const ToolUserEntry& b) {
        if (a.calls != b.calls) return a.calls > b.calls;
        if (const int byCost = demo::compareDescending(a.cost.value_or(0), b.cost.value_or(0))) return byCost < 0;
        return a.name < b.name;
    });
}

}  // namespace

ToolsData DemoQuery::toolsData() const {
    ToolsData data;
    data.range = range_;
    const DemoTurns current = turns();
    // Errors are events of their own and not part of the selected turns, so they need the same
    // half-open bounds that turnsBetween applies.
    const int64_t start = range_.start.start(clock_);
    const int64_t end = range_.end.adding(1, clock_).start(clock_);
    const std::set<size_t> sessions = sessionIndices(current);

    data.tools = toolUsageOf(*this, current, ToolKind::builtIn, namesFor(ToolKind::builtIn));
    data.mcpServers = toolUsageOf(*this, current, ToolKind::mcp, namesFor(ToolKind::mcp));
    data.skills = toolUsageOf(*this, current, ToolKind::skill, namesFor(ToolKind::skill));
    data.plugins = toolUsageOf(*this, current, ToolKind::plugin, namesFor(ToolKind::plugin));

    int64_t searches = 0, fetches = 0, thinking = 0;
    for (const DemoTurn* turn : current) {
        searches = core::saturatingAdd(searches, turn->webSearches);
        fetches = core::saturatingAdd(fetches, turn->webFetches);
        thinking = core::saturatingAdd(thinking, turn->thinking);
        data.outputTokens = core::saturatingAdd(data.outputTokens, turn->tokens.output);
    }
    data.webSearches = searches;
    data.webFetches = fetches;
    data.thinkingTokens = thinking;
    data.totalTurns = static_cast<int64_t>(current.size());

    data.effort = demoBreakdown(current, [](const DemoTurn& turn) { return turn.effort; });
    // Sorts a second time, by rank. Because the sort is stable, labels that share rank 5 keep the
    // most-turns-first order from demoBreakdown.
    std::stable_sort(data.effort.begin(), data.effort.end(),
                     [](const Breakdown& a, const Breakdown& b) { return demoEffortRank(a.label) < demoEffortRank(b.label); });
    data.entryPoints = demoBreakdown(current, [this](const DemoTurn& turn) {
        return universe_->sessions[turn.session].entryPoint;
    });

    std::vector<ApiErrorItem> items;
    for (const DemoErrorEvent& error : universe_->errors) {
        // An error carries no model or project to test, so its session stands in: it counts only
        // when that session has at least one turn left after filtering.
        if (error.timestamp < start || error.timestamp >= end || !sessions.contains(error.session)) continue;
        items.push_back(ApiErrorItem{universe_->sessions[error.session].id, error.timestamp, error.kind});
        auto row = std::find_if(data.apiErrors.begin(), data.apiErrors.end(),
                                [&error](const ApiErrorRow& r) { return r.kind == error.kind; });
        if (row == data.apiErrors.end()) {
            data.apiErrors.push_back(ApiErrorRow{error.kind, 1, error.timestamp});
        } else {
            ++row->count;
            // The value is present because the row was created with a timestamp. Taking the
            // maximum makes the result independent of the order of the errors.
            row->lastSeen = std::max(*row->lastSeen, error.timestamp);
        }
    }
    std::stable_sort(data.apiErrors.begin(), data.apiErrors.end(), [](const ApiErrorRow& a, const ApiErrorRow& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.kind < b.kind;
    });
    data.recentErrors = ApiErrorItem::recent(std::move(items));
    return data;
}

// Keeps the filtered turns that used the tool, matched by exact name, and groups them twice, by
// project and by session. The limit applies to each list on its own.
ToolUsersData DemoQuery::toolUsers(const ToolRef& tool, size_t limit) const {
    const NamesOf namesOf = namesFor(tool.kind);
    struct Kept {
        const DemoTurn* turn;
        int64_t calls;
    };
    std::vector<Kept> kept;
    for (const DemoTurn* turn : turns()) {
        const std::vector<std::string> names = namesOf(*turn);
        const auto calls = static_cast<int64_t>(std::count(names.begin(), names.end(), tool.name));
        if (calls >= 1) kept.push_back(Kept{turn, calls});
    }

    // Builds one list, keyed by what keyOf returns. The list and turnsOf grow together, so one
    // index serves both, and an entry's project comes from the first session met under its key.
    auto entries = [&](auto keyOf, bool perSession) {
        std::vector<ToolUserEntry> list;
        std::vector<DemoTurns> turnsOf;
        std::unordered_map<std::string, size_t> position;
        for (const Kept& k : kept) {
            const DemoSession& session = universe_->sessions[k.turn->session];
            auto [it, inserted] = position.try_emplace(keyOf(session), list.size());
            if (inserted) {
                ToolUserEntry entry;
                entry.name = it->first;
                entry.project = session.project;
                if (perSession) entry.title = session.title;
                list.push_back(std::move(entry));
                turnsOf.emplace_back();
            }
            list[it->second].calls += k.calls;
            ++list[it->second].turns;
            turnsOf[it->second].push_back(k.turn);
        }
        // Costs must be set before sorting, which compares them, and the cut must come last so
        // that it drops the lowest entries. Sorting earlier would also break the index shared with
        // turnsOf.
        for (size_t i = 0; i < list.size(); ++i) list[i].cost = optionalCost(turnsOf[i]);
        sortUsers(list);
        if (list.size() > limit) list.resize(limit);
        return list;
    };

    ToolUsersData data;
    data.tool = tool;
    data.projects = entries([](const DemoSession& session) { return session.project; }, false);
    // Session entries are named by id, so sessions with the same title stay apart; the title is
    // carried separately.
    data.sessions = entries([](const DemoSession& session) { return session.id; }, true);
    return data;
}

}  // namespace quendar::app
