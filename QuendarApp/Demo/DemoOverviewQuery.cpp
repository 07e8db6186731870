// The overview and projects records of a demo query.

#include <algorithm>
#include <string>

#include "Demo/DemoGrouping.h"
#include "Demo/DemoQuery.h"

namespace quendar::app {

namespace {

constexpr size_t kDemoTopProjects = 5;
constexpr size_t kDemoTopInsights = 3;

// Gives every kind of headline as a double, so that counts, tokens and costs can share one metric
// type.
double headline(HeadlineKind kind, const DemoQuery& query, const DemoTurns& turns) {
    const TokenCounts sum = DemoQuery::summed(turns);
    switch (kind) {
        case HeadlineKind::cost: return query.totalCost(turns);
        case HeadlineKind::sessions: return static_cast<double>(query.sessionIndices(turns).size());
        case HeadlineKind::turns: return static_cast<double>(turns.size());
        case HeadlineKind::input: return static_cast<double>(sum.input);
        case HeadlineKind::output: return static_cast<double>(sum.output);
        case HeadlineKind::cacheRead: return static_cast<double>(sum.cacheRead);
        case HeadlineKind::cacheWrite: return static_cast<double>(sum.cacheWrite());
        // Counts all tokens of the turns that belong to an agent run, and stops at the integer
        // limit instead of overflowing.
        case HeadlineKind::subagentTokens: {
            int64_t tokens = 0;
            for (const DemoTurn* turn : turns)
                if (turn->agentRun) tokens = core::saturatingAdd(tokens, turn->tokens.total());
            return static_cast<double>(tokens);
        }
    }
    // Reached only by a value that is none of the enumerators.
    return 0;
}

// The reference points into the universe, so it must not outlive it.
const std::string& projectOf(const DemoQuery& query, const DemoTurn& turn) {
    return query.universe().sessions[turn.session].project;
}

}  // namespace

// Mixes two scopes: headlines, days, model shares and projects follow the filter's turns, while
// budget spend is taken for today and for the month to date.
OverviewData DemoQuery::overview(const BudgetSettings& settings) const {
    OverviewData data;
    data.range = range_;
    data.comparison = comparison();
    const DemoTurns current = turns();
    // The earlier turns are fetched once for all headlines. Without a comparison, each metric's
    // previous value stays as it was initialised.
    const std::optional<DemoTurns> previous =
        data.comparison ? std::optional(turns(data.comparison->previous)) : std::nullopt;

    // Tokens of models without rates are counted apart, so a reader can tell how much use the cost
    // leaves out.
    for (const DemoTurn* turn : current)
        if (!rates_[static_cast<size_t>(turn->model)])
            data.uncostedTokens = core::saturatingAdd(data.uncostedTokens, turn->tokens.total());

    for (HeadlineKind kind : kAllHeadlineKinds) {
        HeadlineMetric metric{kind, {}};
        metric.value.current = headline(kind, *this, current);
        if (previous) metric.value.previous = headline(kind, *this, *previous);
        data.headlines.push_back(metric);
    }

    data.days = daily(current);
    data.budget.todaySpend = spend(ResolvedRange{today_, today_});
    data.budget.monthSpend = spend(monthToDate());
    data.budget.dailyBudget = settings.dailyBudget;
    data.budget.monthlyBudget = settings.monthlyBudget;
    data.forecast = monthForecast();
    data.topInsights = insights();
    // insights() is already ordered by severity, so cutting the tail keeps the gravest ones.
    if (data.topInsights.size() > kDemoTopInsights) data.topInsights.resize(kDemoTopInsights);
    data.modelShare = modelShare(current);

    // One summary for each project name; two sessions with the same project fall into the same
    // group.
    for (const auto& group : demo::groupTurns<std::string>(
             current, [this](const DemoTurn& turn) { return projectOf(*this, turn); })) {
        ProjectSummary summary;
        summary.name = group.key;
        summary.sessions = static_cast<int64_t>(sessionIndices(group.turns).size());
        summary.tokens = summed(group.turns).total();
        summary.cost = totalCost(group.turns);
        data.topProjects.push_back(std::move(summary));
    }
    // Must come before the cut, or the list would keep the first five projects seen instead of the
    // five costliest. Projects of equal cost stay in order of first appearance.
    std::stable_sort(data.topProjects.begin(), data.topProjects.end(),
                     [](const ProjectSummary& a, const ProjectSummary& b) { return demo::descending(a.cost, b.cost); });
    if (data.topProjects.size() > kDemoTopProjects) data.topProjects.resize(kDemoTopProjects);
    return data;
}

// Groups the same turns twice, by project and then by project and branch. All projects are kept
// here, with no cut as in overview().
ProjectsData DemoQuery::projectsData() const {
    ProjectsData data;
    data.range = range_;
    const DemoTurns current = turns();

    for (const auto& group : demo::groupTurns<std::string>(
             current, [this](const DemoTurn& turn) { return projectOf(*this, turn); })) {
        ProjectRow row;
        row.name = group.key;
        row.sessions = static_cast<int64_t>(sessionIndices(group.turns).size());
        row.turns = static_cast<int64_t>(group.turns.size());
        row.tokens = summed(group.turns);
        row.cost = totalCost(group.turns);
        // A group is created together with its first turn, so front() exists. The loop then takes
        // the latest time whatever order the turns are in.
        row.lastActive = group.turns.front()->timestamp;
        for (const DemoTurn* turn : group.turns) row.lastActive = std::max(row.lastActive, turn->timestamp);
        data.projects.push_back(std::move(row));
    }
    std::stable_sort(data.projects.begin(), data.projects.end(),
                     [](const ProjectRow& a, const ProjectRow& b) { return demo::descending(a.cost, b.cost); });

    // The project is part of the key, so that a main branch in one project is not added to the
    // main branch of another.
    for (const auto& group : demo::groupTurns<std::string>(current, [this](const DemoTurn& turn) {
             const DemoSession& session = universe_->sessions[turn.session];
             return session.project + "|" + session.branch;
         })) {
        // Reads the names from the group's first session, which spares splitting the joined key.
        const DemoSession& session = universe_->sessions[group.turns.front()->session];
        BranchRow row;
        row.project = session.project;
        row.branch = session.branch;
        row.sessions = static_cast<int64_t>(sessionIndices(group.turns).size());
        row.turns = static_cast<int64_t>(group.turns.size());
        row.tokens = summed(group.turns);
        row.cost = totalCost(group.turns);
        data.branches.push_back(std::move(row));
    }
    // Branches of one project stand together, projects in ascending string order, and within a
    // project the costliest branch comes first.
    std::stable_sort(data.branches.begin(), data.branches.end(), [](const BranchRow& a, const BranchRow& b) {
        if (a.project != b.project) return a.project < b.project;
        return demo::descending(a.cost, b.cost);
    });
    return data;
}

}  // namespace quendar::app
